#pragma once
// Numbers shared by every part of Kestrel: file modes, the file manager's bus names and the
// product folder.
#include <cstdint>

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
