#pragma once
// Numbers shared by every Kestrel window: the user-message base, message-box styles and answers.
#include <cstdint>

using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;

constexpr UINT WM_USER = 0x0400;

// Message-box styles (the low nibble is the button set, the next one the icon).
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_TYPEMASK = 0x0F;
constexpr UINT MB_ICONMASK = 0xF0;

// Message-box answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Mode of every file Kestrel creates with personal data in it (recordings, history, settings):
// readable and writable by its owner only.
constexpr unsigned kPrivateFileMode = 0600;

// The desktop's file manager on the session bus (show a file in its folder).
inline constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
inline constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerShowItems = "ShowItems";
constexpr int kFileManagerTimeoutMs = 3000;

// The folder name Kestrel keeps its settings, history and recordings under.
inline constexpr const char* kProductFolder = "Morvex";
inline constexpr const char* kProductName = "Kestrel";
