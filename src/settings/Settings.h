#pragma once
// Kestrel's one settings record. Windows and engines read the fields directly at the moment of
// use; whoever changes a field calls SetChanged() and Save(). User-interface thread only.
//
// The name each field is kept under, its stored form and its default are in the table of
// SettingsTable.h (its rows are in Settings.cpp); the constructor sets every field to its default.
#include <QString>

#include "audio/AudioConstants.h"
#include "settings/ProfileBase.h"
#include "settings/SettingsTable.h"

class Settings : public ProfileBase {
public:
    // Writes every row, in table order, when the changed flag is set; otherwise nothing.
    bool Save() override;
    // Reads every row with the field's content as the default; a value missing from the
    // registry (or too large for its buffer) is written back with that content.
    bool Load() override;
    bool SetDefaults() override;

    bool startAtLogon{};
    QString mainWindowGeometry;    // main window "%d,%d,%d,%d" (left, top, right, bottom)
    QString historyWindowGeometry; // history window, same format
    bool showOnCallStart{};        // bring the main window forward when a call starts
    bool showOnCallEnd{};          // the same when the recorded call ends
    bool showHistoryOnCallEnd{};   // show the history when the recorded call ends
    bool startHidden{};
    bool recordAutomatically{};
    RecordSide recordSide{};
    QString recordingFolder; // folder for new recordings
    ChannelMode channelMode{};
    int bitRateIndex{};     // index into 32, 64, 96, 128, 192, 256 kbps
    int sampleRateIndex{};  // index into 16000, 32000, 44100, 48000 Hz
    bool autoReply{};       // answer chat messages (when, the next two say)
    bool replyWhenOnline{}; // while the user is online
    bool replyWhenAway{};   // while away, not available or busy
    QString replyText;
    bool alwaysOnTop{};
    bool stickToSkype{}; // dock the main window to Skype's window
    // Desktop calls: calls of any voice program, recorded through the desktop's sound server.
    bool desktopCalls{};
    bool desktopAutoStart{}; // record when another program opens a microphone
    QString desktopInput;    // the own side's device; empty: the server's default
    QString desktopOutput;   // the device whose monitor is the remote side
    // The remote side is everything the speakers play, not only the call program's own playback.
    bool desktopWholeOutput{};
    // An automatic recording with less microphone use than this many seconds is discarded.
    int desktopMinimumSeconds{};
    // The programs seen capturing a microphone and whether each starts a recording (the text
    // form of DesktopProgramChoices).
    QString desktopPrograms;

    Settings();

private:
    void LoadRow(const SettingRow& row);
    void SaveRow(const SettingRow& row);
};
