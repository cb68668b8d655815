#pragma once
// Kestrel's one settings record. Windows and engines read the fields directly at the moment of
// use; whoever changes a field calls SetChanged() and Save(). User-interface thread only.
#include <QString>

#include "audio/AudioConstants.h"
#include "settings/ProfileBase.h"

class Settings : public ProfileBase {
public:
    // Writes every value, in a fixed order, when the changed flag is set; otherwise nothing.
    bool Save() override;
    // Reads every value with the field's content as the default; a value missing from the
    // registry (or too large for its buffer) is written back with that content.
    bool Load() override;
    bool SetDefaults() override;

    // Each comment begins with the name the value is kept under in the registry file.
    bool startAtLogon = false;                     // autostart
    QString mainWindowGeometry;                    // position: main window "%d,%d,%d,%d" (left, top, right, bottom)
    QString historyWindowGeometry;                 // hispos: history window, same format
    bool showOnCallStart = true;                   // notifycov: bring the main window forward when a call starts
    bool showOnCallEnd = true;                     // notifyfinish: the same when the recorded call ends
    bool showHistoryOnCallEnd = true;              // notifyhistory: show the history when the recorded call ends
    bool startHidden = false;                      // starthide
    bool recordAutomatically = true;               // rectype
    RecordSide recordSide = RecordSide::Both;      // recside
    QString recordingFolder;                       // sfolder: folder for new recordings
    ChannelMode channelMode = ChannelMode::Stereo; // amode
    int bitRateIndex = 1;                          // abitrate: index into 32, 64, 96, 128, 192, 256 kbps
    int sampleRateIndex = 1;                       // asample: index into 16000, 32000, 44100, 48000 Hz
    bool autoReply = true;                         // chatreply: answer chat messages (when, the next two say)
    bool replyWhenOnline = false;                  // onlinereply: while the user is online
    bool replyWhenAway = true;                     // notonlinereply: while away, not available or busy
    QString replyText;                             // replytxt
    bool alwaysOnTop = false;                      // topmost
    bool stickToSkype = false;                     // sticksky: dock the main window to Skype's window
    // Desktop calls: calls of any voice program, recorded through the desktop's sound server.
    bool desktopCalls = false;     // desktopcalls: on/off
    bool desktopAutoStart = false; // desktopautostart: record when another program opens a microphone
    QString desktopInput;          // desktopinput: the own side's device; empty: the server's default
    QString desktopOutput;         // desktopoutput: the device whose monitor is the remote side

    Settings();

private:
    bool ReadFlag(const char* name, bool current);
};
