#include "settings/Settings.h"

#include "platform/Folders.h"
#include "settings/SettingsConstants.h"

Settings::Settings() : ProfileBase(kRootKeyPath) { SetDefaults(); }

bool Settings::SetDefaults()
{
    startAtLogon = kDefAutostart;
    showOnCallStart = kDefNotifyCov;
    showOnCallEnd = kDefNotifyFinish;
    showHistoryOnCallEnd = kDefNotifyHistory;
    mainWindowGeometry.clear();
    historyWindowGeometry.clear();
    startHidden = kDefStartHide;
    recordAutomatically = kDefRecType;
    recordSide = kDefRecSide;
    const QString documents = Folders::Documents();
    recordingFolder = documents.isEmpty() ? QString() : Folders::DefaultRecordings();
    channelMode = kDefAMode;
    bitRateIndex = kDefABitrate;
    sampleRateIndex = kDefASample;
    autoReply = kDefChatReply;
    replyWhenOnline = kDefOnlineReply;
    replyWhenAway = kDefNotOnlineReply;
    replyText = kDefReplyTxt;
    alwaysOnTop = kDefTopmost;
    stickToSkype = kDefStickSky;
    desktopCalls = kDefDesktopCalls;
    desktopAutoStart = kDefDesktopAutoStart;
    desktopInput.clear();
    desktopOutput.clear();
    return true;
}

bool Settings::ReadFlag(const char* name, bool current) { return ReadByte(kConfigKey, name, current ? 1 : 0) != 0; }

bool Settings::Load()
{
    Batch batch(*this);
    startAtLogon = ReadFlag(kValAutostart, startAtLogon);
    showOnCallStart = ReadFlag(kValNotifyCov, showOnCallStart);
    showOnCallEnd = ReadFlag(kValNotifyFinish, showOnCallEnd);
    showHistoryOnCallEnd = ReadFlag(kValNotifyHistory, showHistoryOnCallEnd);
    mainWindowGeometry = ReadString(kConfigKey, kValPosition, mainWindowGeometry);
    historyWindowGeometry = ReadString(kConfigKey, kValHispos, historyWindowGeometry);
    startHidden = ReadFlag(kValStartHide, startHidden);
    alwaysOnTop = ReadFlag(kValTopmost, alwaysOnTop);
    stickToSkype = ReadFlag(kValStickSky, stickToSkype);
    recordAutomatically = ReadFlag(kValRecType, recordAutomatically);
    recordSide = static_cast<RecordSide>(ReadDword(kConfigKey, kValRecSide, static_cast<DWORD>(recordSide)));
    recordingFolder = ReadString(kConfigKey, kValSFolder, recordingFolder);
    channelMode = static_cast<ChannelMode>(ReadDword(kConfigKey, kValAMode, static_cast<DWORD>(channelMode)));
    bitRateIndex = static_cast<int>(ReadDword(kConfigKey, kValABitrate, static_cast<DWORD>(bitRateIndex)));
    sampleRateIndex = static_cast<int>(ReadDword(kConfigKey, kValASample, static_cast<DWORD>(sampleRateIndex)));
    autoReply = ReadFlag(kValChatReply, autoReply);
    replyWhenOnline = ReadFlag(kValOnlineReply, replyWhenOnline);
    replyWhenAway = ReadFlag(kValNotOnlineReply, replyWhenAway);
    replyText = ReadString(kConfigKey, kValReplyTxt, replyText, kReplyTextBufferBytes);
    desktopCalls = ReadFlag(kValDesktopCalls, desktopCalls);
    desktopAutoStart = ReadFlag(kValDesktopAutoStart, desktopAutoStart);
    desktopInput = ReadString(kConfigKey, kValDesktopInput, desktopInput);
    desktopOutput = ReadString(kConfigKey, kValDesktopOutput, desktopOutput);
    return true;
}

bool Settings::Save()
{
    if (!IsChanged())
        return true;
    Batch batch(*this);
    WriteByte(kConfigKey, kValAutostart, startAtLogon);
    WriteByte(kConfigKey, kValNotifyCov, showOnCallStart);
    WriteByte(kConfigKey, kValNotifyFinish, showOnCallEnd);
    WriteByte(kConfigKey, kValNotifyHistory, showHistoryOnCallEnd);
    WriteString(kConfigKey, kValPosition, mainWindowGeometry);
    WriteString(kConfigKey, kValHispos, historyWindowGeometry);
    WriteByte(kConfigKey, kValStartHide, startHidden);
    WriteByte(kConfigKey, kValTopmost, alwaysOnTop);
    WriteByte(kConfigKey, kValRecType, recordAutomatically);
    WriteDword(kConfigKey, kValRecSide, static_cast<DWORD>(recordSide));
    WriteString(kConfigKey, kValSFolder, recordingFolder);
    WriteDword(kConfigKey, kValAMode, static_cast<DWORD>(channelMode));
    WriteDword(kConfigKey, kValABitrate, static_cast<DWORD>(bitRateIndex));
    WriteDword(kConfigKey, kValASample, static_cast<DWORD>(sampleRateIndex));
    WriteByte(kConfigKey, kValChatReply, autoReply);
    WriteByte(kConfigKey, kValOnlineReply, replyWhenOnline);
    WriteByte(kConfigKey, kValNotOnlineReply, replyWhenAway);
    WriteString(kConfigKey, kValReplyTxt, replyText);
    WriteByte(kConfigKey, kValStickSky, stickToSkype);
    WriteByte(kConfigKey, kValDesktopCalls, desktopCalls);
    WriteByte(kConfigKey, kValDesktopAutoStart, desktopAutoStart);
    WriteString(kConfigKey, kValDesktopInput, desktopInput);
    WriteString(kConfigKey, kValDesktopOutput, desktopOutput);
    return true;
}
