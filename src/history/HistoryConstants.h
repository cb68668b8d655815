#pragma once
// Names of Kestrel's history file and of its XML elements.

// The history file inside Folders::AppData().
inline constexpr const char* kHistoryFileName = "record.xml";
// Entries the history file could not take, kept for the next start (in the state folder).
inline constexpr const char* kHistoryPendingFileName = "history-pending.json";

// Element names.
inline constexpr const char* kXmlRoot = "morvex";
inline constexpr const char* kXmlList = "list";
inline constexpr const char* kXmlEntryPrefix = "rec"; // + the UTC time "%Y%m%d%H%M%S" of the Add
inline constexpr const char* kXmlName = "name";
inline constexpr const char* kXmlTime = "time";
inline constexpr const char* kXmlFile = "file";
inline constexpr const char* kXmlType = "type";
inline constexpr const char* kXmlDuration = "duration";
inline constexpr const char* kXmlNew = "new";
inline constexpr const char* kXmlNote = "note";

// Line breaks in a note are stored as this token.
inline constexpr const char* kNoteLineBreakToken = "alinedd";

// The declaration a new history file begins with.
inline constexpr const char* kXmlDeclVersion = "1.0";
inline constexpr const char* kXmlDeclEncoding = "UTF-8";
inline constexpr const char* kXmlDeclStandalone = "no";

// Direction of a recorded call.
enum RecordType : int {
    RecordIncoming = 1,
    RecordOutgoing = 2,
    RecordUnspecified = 3,
    RecordDesktopCall = 3, // a call of another program, through the desktop's sound server
};

// Told when the history file is something other than a regular file (%1 the path, %2 what it is).
inline constexpr const char* kTextHistoryNotRegular =
    "The history file %1 cannot be read: it is %2, not a regular file. Kestrel starts a new history "
    "and moves %1 aside when it first saves.";
