#pragma once
// Where and how Kestrel's settings are kept in the per-user registry file. The settings
// themselves (names, fields, defaults) are the table of SettingsTable.h.
#include <cstdint>

// Value types of the registry file.
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

// The settings live in the key kRootKeyPath + kConfigKey.
inline constexpr const char* kRootKeyPath = "software\\Morvex\\";
inline constexpr const char* kConfigKey = "config";
// The registry file inside Folders::AppConfig().
inline constexpr const char* kRegistryFileName = "registry.reg";

// Query buffers: a text value of more than kTextBufferBytes (259 characters and a terminator)
// cannot be read, nor a number of more than 4 bytes, nor a flag of more than 1 byte.
constexpr int kTextBufferBytes = 520;
// The reply text may be as long as the options dialog lets it be (512 characters): its buffer is
// sized for that, so a long reply the user typed is read back instead of being lost to the
// default at the next start.
constexpr int kReplyTextMaxChars = 512;
constexpr int kReplyTextBufferBytes = (kReplyTextMaxChars + 1) * 2;
// The programs seen capturing a microphone: room for a good many names.
constexpr int kDesktopProgramsBufferBytes = 16384;
// An automatic desktop recording needs this much microphone use to be kept.
constexpr int kDesktopMinimumSeconds = 5;
// The most the options page offers for that minimum.
constexpr int kDesktopMinimumLimitSeconds = 600;
constexpr int kUInt32Bytes = 4;
constexpr int kByteBytes = 1;

// Start at logon: the XDG autostart entry kAutoStartName + ".desktop". Kestrel once named its
// entry kOldAutoStartName + ".desktop"; one left by such an install is replaced, never kept beside.
inline constexpr const char* kAutoStartName = "kestrel";
inline constexpr const char* kOldAutoStartName = "Morvex";
// The icon the autostart entry and the menu entry show (share/icons/hicolor/*/apps/kestrel.*).
inline constexpr const char* kAutoStartIcon = "kestrel";
// The longest executable path the autostart entry takes.
constexpr int kMaxExecutablePath = 520;

// Options page "Desktop Calls".
inline constexpr const char* kTextDesktopGroup = "Desktop calls";
inline constexpr const char* kTextDesktopLooking = "Looking for the sound server ...";
inline constexpr const char* kTextDesktopAbout =
    "Calls of other voice programs (browser, meeting and chat apps), recorded from the microphone "
    "and the speakers of the sound server.";
inline constexpr const char* kTextDesktopNoServer = "No sound server was found, so desktop calls cannot be recorded.";
inline constexpr const char* kTextDesktopEnable = "Record desktop calls";
inline constexpr const char* kTextDesktopAutoStart = "Start when a program opens the microphone";
inline constexpr const char* kTextDesktopInput = "Microphone:";
inline constexpr const char* kTextDesktopOutput = "Speakers:";
inline constexpr const char* kTextDesktopWholeOutput = "Record everything the speakers play";
inline constexpr const char* kTextDesktopMinimum = "Keep automatic recordings of at least:";
inline constexpr const char* kTextDesktopMinimumSuffix = " s of microphone use";
inline constexpr const char* kTextDesktopPrograms =
    "Programs seen using the microphone (ticked: record automatically):";
inline constexpr const char* kTextDesktopNoPrograms = "No program has used the microphone yet.";

// Told when the settings file is something other than a regular file (%1 the path, %2 what it is).
inline constexpr const char* kTextSettingsNotRegular =
    "The settings file %1 cannot be read: it is %2, not a regular file. Kestrel starts with the default "
    "settings and moves %1 aside when it first saves them.";
