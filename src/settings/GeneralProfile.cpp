/*
 * Holds the process-wide settings record, creates it with its defaults and maps its fields to
 * values under the config key of the registry file. Instance creates the record on first call and
 * Release destroys it. Load and Save each open one Batch, so their reads share a single load of
 * the file and their writes become at most one save. On Load, a missing value is written back with
 * the field's current content, which is why the constructor sets the defaults first.
 */
#include "settings/GeneralProfile.h"

#include <memory>
#include <mutex>

#include "platform/Folders.h"
#include "settings/SettingsConstants.h"

namespace {
std::mutex g_instanceLock;
// Owned here; pointers handed out by Instance become invalid after Release.
std::unique_ptr<CGeneralProfile> g_instance;
} // namespace

CGeneralProfile* CGeneralProfile::Instance()
{
    // The lock makes concurrent first calls build a single record.
    std::lock_guard lock(g_instanceLock);
    if (!g_instance)
        g_instance = std::make_unique<CGeneralProfile>();
    return g_instance.get();
}

void CGeneralProfile::Release()
{
    std::lock_guard lock(g_instanceLock);
    g_instance.reset();
}

CGeneralProfile::CGeneralProfile() : CProfileBase(kRootKeyPath)
{
    // The fields start at their defaults so that a later Load uses them as the fallback for every
    // missing value.
    SetDefaults();
}

bool CGeneralProfile::SetDefaults()
{
    autostart = kDefAutostart;
    notifycov = kDefNotifyCov;
    notifyfinish = kDefNotifyFinish;
    notifyhistory = kDefNotifyHistory;
    position.clear();
    hispos.clear();
    starthide = kDefStartHide;
    rectype = kDefRecType;
    recside = kDefRecSide;
    const QString documents = Folders::Documents();
    // With no documents folder, the recordings folder is left empty instead of getting a default.
    sfolder = documents.isEmpty() ? QString() : Folders::DefaultRecordings();
    amode = kDefAMode;
    abitrate = kDefABitrate;
    asample = kDefASample;
    chatreply = kDefChatReply;
    onlinereply = kDefOnlineReply;
    notonlinereply = kDefNotOnlineReply;
    replytxt = kDefReplyTxt;
    topmost = kDefTopmost;
    sticksky = kDefStickSky;
    desktopcalls = kDefDesktopCalls;
    desktopautostart = kDefDesktopAutoStart;
    desktopinput.clear();
    desktopoutput.clear();
    return true;
}

bool CGeneralProfile::ReadFlag(const char* name, bool current)
{
    // Any nonzero byte reads as true, so a stored 0x02 gives true; the current value is the
    // default stored when the byte is missing.
    return ReadByte(kConfigKey, name, current ? 1 : 0) != 0;
}

bool CGeneralProfile::Load()
{
    // Keeps the file loaded for all the reads below; defaults written back for missing entries are
    // saved once, when the batch ends.
    Batch batch(*this);
    autostart = ReadFlag(kValAutostart, autostart);
    notifycov = ReadFlag(kValNotifyCov, notifycov);
    notifyfinish = ReadFlag(kValNotifyFinish, notifyfinish);
    notifyhistory = ReadFlag(kValNotifyHistory, notifyhistory);
    position = ReadString(kConfigKey, kValPosition, position);
    hispos = ReadString(kConfigKey, kValHispos, hispos);
    starthide = ReadFlag(kValStartHide, starthide);
    topmost = ReadFlag(kValTopmost, topmost);
    sticksky = ReadFlag(kValStickSky, sticksky);
    rectype = ReadFlag(kValRecType, rectype);
    recside = static_cast<int>(ReadDword(kConfigKey, kValRecSide, static_cast<DWORD>(recside)));
    sfolder = ReadString(kConfigKey, kValSFolder, sfolder);
    amode = static_cast<int>(ReadDword(kConfigKey, kValAMode, static_cast<DWORD>(amode)));
    abitrate = static_cast<int>(ReadDword(kConfigKey, kValABitrate, static_cast<DWORD>(abitrate)));
    asample = static_cast<int>(ReadDword(kConfigKey, kValASample, static_cast<DWORD>(asample)));
    chatreply = ReadFlag(kValChatReply, chatreply);
    onlinereply = ReadFlag(kValOnlineReply, onlinereply);
    notonlinereply = ReadFlag(kValNotOnlineReply, notonlinereply);
    // A reply text larger than this buffer is replaced by the current text, which is also written
    // back.
    replytxt = ReadString(kConfigKey, kValReplyTxt, replytxt, kReplyTextBufferBytes);
    desktopcalls = ReadFlag(kValDesktopCalls, desktopcalls);
    desktopautostart = ReadFlag(kValDesktopAutoStart, desktopautostart);
    desktopinput = ReadString(kConfigKey, kValDesktopInput, desktopinput);
    desktopoutput = ReadString(kConfigKey, kValDesktopOutput, desktopoutput);
    return true;
}

bool CGeneralProfile::Save()
{
    // While the changed flag is clear, nothing is written and the file is not opened; once set,
    // the flag stays set, so every later Save rewrites all values.
    if (!IsChanged())
        return true;
    // Groups all the writes into one load and one write of the file.
    Batch batch(*this);
    WriteByte(kConfigKey, kValAutostart, autostart);
    WriteByte(kConfigKey, kValNotifyCov, notifycov);
    WriteByte(kConfigKey, kValNotifyFinish, notifyfinish);
    WriteByte(kConfigKey, kValNotifyHistory, notifyhistory);
    WriteString(kConfigKey, kValPosition, position);
    WriteString(kConfigKey, kValHispos, hispos);
    WriteByte(kConfigKey, kValStartHide, starthide);
    WriteByte(kConfigKey, kValTopmost, topmost);
    WriteByte(kConfigKey, kValRecType, rectype);
    WriteDword(kConfigKey, kValRecSide, static_cast<DWORD>(recside));
    WriteString(kConfigKey, kValSFolder, sfolder);
    WriteDword(kConfigKey, kValAMode, static_cast<DWORD>(amode));
    WriteDword(kConfigKey, kValABitrate, static_cast<DWORD>(abitrate));
    WriteDword(kConfigKey, kValASample, static_cast<DWORD>(asample));
    WriteByte(kConfigKey, kValChatReply, chatreply);
    WriteByte(kConfigKey, kValOnlineReply, onlinereply);
    WriteByte(kConfigKey, kValNotOnlineReply, notonlinereply);
    WriteString(kConfigKey, kValReplyTxt, replytxt);
    WriteByte(kConfigKey, kValStickSky, sticksky);
    WriteByte(kConfigKey, kValDesktopCalls, desktopcalls);
    WriteByte(kConfigKey, kValDesktopAutoStart, desktopautostart);
    WriteString(kConfigKey, kValDesktopInput, desktopinput);
    WriteString(kConfigKey, kValDesktopOutput, desktopoutput);
    return true;
}
