#include "recorder/RecordingController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>

#include "audio/AudioCapture.h"
#include "audio/Mp3Length.h"
#include "desktop/DesktopCall.h"
#include "desktop/DesktopConstants.h"
#include "history/HistoryStore.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConstants.h"
#include "recorder/RecorderLog.h"
#include "recorder/RecordingsInProgress.h"
#include "settings/DesktopProgramChoices.h"
#include "settings/Settings.h"
#include "skype/SkypeLink.h"

namespace {

template <class Table>
auto AtIndex(const Table& table, int index) -> typename Table::value_type
{
    if (index < 0 || index >= static_cast<int>(table.size()))
        return typename Table::value_type{};
    return table[static_cast<std::size_t>(index)];
}

bool IsEndingStatus(int status)
{
    switch (status) {
    case CallFailed:
    case CallFinished:
    case CallMissed:
    case CallRefused:
    case CallBusy:
    case CallCancelled:
        return true;
    default:
        return false;
    }
}

} // namespace

RecordingController::RecordingController(IRecorderView& view, const RecorderParts& parts, RecorderTimings timings)
    : m_view(view),
      m_parts(parts),
      m_timings(timings),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    m_elapsedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_elapsedTimer, &QTimer::timeout, this, &RecordingController::OnElapsedTick);
    // The history is written on a thread of its own; what follows a write happens here.
    if (m_parts.history)
        m_parts.history->SetWrittenHook([this] {
            QMetaObject::invokeMethod(
                &m_historyEvents, [this] { OnHistoryWritten(); }, Qt::QueuedConnection);
        });
}

RecordingController::~RecordingController()
{
    // Nothing is finished here: the program's end calls FinishBeforeQuit first.
    m_elapsedTimer.stop();
    if (m_parts.history)
        m_parts.history->SetWrittenHook(nullptr);
}

void RecordingController::SetClock(std::function<std::int64_t()> clock)
{
    m_clock = clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); };
}

std::int64_t RecordingController::Now() const { return m_clock(); }

bool RecordingController::IsActive() const
{
    const RecordingState state = m_parts.capture->GetRecordingState();
    return !m_finishPending &&
           (state == RecordingState::Recording || state == RecordingState::Paused || state == RecordingState::Resumed);
}

bool RecordingController::IsIdle() const
{
    const RecordingState state = m_parts.capture->GetRecordingState();
    return state == RecordingState::Stopped || state == RecordingState::Idle;
}

void RecordingController::OnSkypeCall(int calledSlot, CallChange change)
{
    if (change != CallChange::Status) {
        OnCallAnswered(calledSlot, change);
        return;
    }
    const int slot = calledSlot >= 0 && calledSlot < kCallSlots ? calledSlot : kNoSlot;
    CallTable& calls = m_parts.link->callTable();
    const int status = slot == kNoSlot ? CallNoStatus : calls.StatusAt(slot);
    const QString callId = slot == kNoSlot ? QString() : calls.IdAt(slot);
    const Settings& profile = *m_parts.profile;

    if (status == CallInProgress) {
        // A call that could not be recorded is not tried again on each of its status changes:
        // the user has been told once and may still press Start.
        const bool refused = m_unrecordable.contains(callId);
        if (IsIdle() && !refused) {
            if (profile.showOnCallStart)
                m_view.BringToFront();
            if (profile.recordAutomatically)
                OnStartStop();
        }
        m_view.EnableStartStop(true);
        // A desktop call's recording stays the desktop call's.
        if (IsActive() && !callId.isEmpty() && !m_desktopCall)
            AddCallToRecording(callId);
        return;
    }

    if (IsEndingStatus(status)) {
        if (IsActive() && m_current.CallIdsContain(callId) && !calls.AnyActive()) {
            if (profile.showOnCallEnd)
                m_view.BringToFront();
            if (profile.showHistoryOnCallEnd)
                m_view.ShowHistoryWindow();
            OnStartStop();
        }
        if (!calls.AnyActive()) {
            m_unrecordable.clear();
            m_parts.link->ResetCallState();
            m_view.EnableStartStop(DesktopCallsEnabled());
        }
    }
    // Any other status (ringing, routing, on hold, ...) changes nothing: holding a call does not
    // pause its recording.
}

void RecordingController::OnStartStop()
{
    if (m_finishPending)
        return; // already stopped; the file is being finished
    if (IsActive())
        StopRecording();
    else if (IsIdle() && !m_quitting)
        StartRecording();
}

void RecordingController::StopRecording()
{
    m_finishPending = true;
    QMetaObject::invokeMethod(this, &RecordingController::OnRecordingFinish, Qt::QueuedConnection);
    m_view.ShowStartButton();
    m_view.ShowPauseButton();
    m_view.ResetLevelMeters();
    m_view.SetStatusText(QString::fromLatin1(kTextReadyForRecording), StatusColour::Black);
    m_uiState = UiReady;
    StopElapsedTimer();
    m_elapsed = 0;
    m_view.DrawElapsed(m_elapsed, m_uiState);
}

void RecordingController::StartRecording()
{
    CallTable& calls = m_parts.link->callTable();
    const auto [callId, partner] = calls.EarliestActive();
    if (callId.isEmpty()) {
        if (DesktopCallsEnabled())
            StartDesktopCall();
        return;
    }

    QString name = partner;
    if (name.isEmpty())
        name = calls.PartnerOf(callId);
    const bool namedByCallId = name.isEmpty();
    if (namedByCallId)
        name = callId;
    name = RecordingName(name);
    // A call answered quickly starts recording before the client has told its type; the answer
    // corrects it when it comes (OnCallAnswered), as the partner's answer renames the file.
    const int answered = calls.IncomingOf(callId);
    const bool incoming = answered < 0 ? m_parts.link->IsIncoming() : answered == 1;
    if (BeginRecording(name, callId, incoming ? RecordIncoming : RecordOutgoing)) {
        m_answersFor = callId;
        m_namedByCallId = namedByCallId;
    }
}

void RecordingController::OnCallAnswered(int slot, CallChange change)
{
    if (m_answersFor.isEmpty() || slot < 0 || slot >= kCallSlots)
        return;
    CallTable& calls = m_parts.link->callTable();
    if (calls.IdAt(slot) != m_answersFor)
        return;
    if (change == CallChange::Type) {
        const int answered = calls.IncomingOf(m_answersFor);
        if (answered >= 0)
            m_current.type = answered == 1 ? RecordIncoming : RecordOutgoing;
        ListInProgress(QString());
        return;
    }
    if (change != CallChange::Partner || !m_namedByCallId)
        return;
    const QString partner = calls.PartnerOf(m_answersFor);
    if (partner.isEmpty())
        return;
    // A file of that name already there keeps this one under the call id.
    if (RenameRecording(RecordingName(partner)))
        m_namedByCallId = false;
}

bool RecordingController::RenameRecording(const QString& name)
{
    // The file is open in the mixer; renaming it keeps it open, under its new name, in its
    // folder. A file of the new name already there is never replaced.
    const QString renamed = BasePath(QFileInfo(m_current.file).absolutePath(), name, m_current.startTime) +
                            QString::fromLatin1(kMp3Extension);
    if (::renameat2(AT_FDCWD, QFile::encodeName(m_current.file).constData(), AT_FDCWD,
                    QFile::encodeName(renamed).constData(), RENAME_NOREPLACE) != 0) {
        qCWarning(lcRecorder) << "the recording" << m_current.file << "keeps its name; it cannot be renamed to"
                              << renamed << "(" << qt_error_string(errno) << ")";
        return false;
    }
    qCInfo(lcRecorder) << "the recording" << m_current.file << "is renamed to" << renamed;
    const QString before = m_current.file;
    m_current.name = name;
    m_current.file = renamed;
    ListInProgress(before);
    return true;
}

void RecordingController::ListInProgress(const QString& formerFile)
{
    // The record of recordings in progress follows what a crash would have to recover.
    if (!m_parts.inProgress)
        return;
    if (!formerFile.isEmpty())
        m_parts.inProgress->Remove(formerFile);
    m_parts.inProgress->Add(m_current.End(m_current.startTime));
}

bool RecordingController::BeginRecording(const QString& name, const QString& callId, int type)
{
    // The file first: the controller changes state only once the recording exists, so nothing
    // is left half begun when it cannot be made.
    const Settings& profile = *m_parts.profile;
    const std::int64_t now = Now();
    QString reason;
    QString basePath = BasePath(profile.recordingFolder, name, now);
    bool open = OpenRecording(basePath, reason);
    if (!open) {
        // The chosen folder cannot take it: the default recording folder, when that is another.
        const QString fallback = Folders::DefaultRecordings();
        const QString chosen = profile.recordingFolder;
        if (QFileInfo(fallback).absoluteFilePath() != QFileInfo(chosen).absoluteFilePath() &&
            Folders::Ensure(fallback)) {
            const QString fallbackPath = BasePath(fallback, name, now);
            QString fallbackReason;
            if (OpenRecording(fallbackPath, fallbackReason)) {
                open = true;
                basePath = fallbackPath;
                qCWarning(lcRecorder) << "the recording folder" << chosen << "cannot be used (" << reason
                                      << "); this call is recorded in" << fallback;
                m_view.ShowNotice(
                    QString::fromLatin1(kTextRecordingElsewhere)
                        .arg(QDir::toNativeSeparators(chosen), reason, QDir::toNativeSeparators(fallback)));
            }
        }
    }
    if (!open) {
        // Nothing to record into: the controller stays idle, and the call is not tried again.
        qCWarning(lcRecorder) << "call" << callId << "is not recorded: the recording" << basePath
                              << "cannot be created (" << reason << ")";
        if (!callId.isEmpty())
            m_unrecordable << callId;
        m_view.ShowNotice(QString::fromLatin1(kTextRecordingNotCreated).arg(reason));
        return false;
    }
    qCInfo(lcRecorder) << "recording" << (callId.isEmpty() ? QStringLiteral("a desktop call") : "call " + callId)
                       << "with" << name << "into" << basePath + QLatin1String(kMp3Extension);
    if (!callId.isEmpty())
        AddCallToRecording(callId);

    m_view.SetStatusText(QString::fromLatin1(kTextRecordingInProgress), StatusColour::Red);
    m_uiState = UiRecording;
    m_view.ShowStopButton();
    m_view.ShowPauseButton();

    m_current.Begin(type, name, now, basePath + QString::fromLatin1(kMp3Extension));
    m_diskFullTold = false;
    // Listed before the first sound reaches the file: a kill from here on leaves the recording
    // for the next start to give its entry.
    if (m_parts.inProgress)
        m_parts.inProgress->Add(m_current.End(now));

    AudioCapture& capture = *m_parts.capture;
    capture.SetSide(profile.recordSide);
    capture.SetRecordingState(RecordingState::Recording);

    m_elapsed = 0;
    StartElapsedTimer();
    return true;
}

bool RecordingController::DesktopCallsEnabled() const { return m_parts.desktop && m_parts.desktop->Enabled(); }

void RecordingController::StartDesktopCall(const DesktopPrograms& programs, DesktopStart how)
{
    const bool automatic = how == DesktopStart::Automatic;
    if (automatic)
        NoteDesktopPrograms(programs);
    if (!DesktopCallsEnabled() || m_finishPending || m_quitting || !IsIdle())
        return;
    if (automatic && !programs.empty()) {
        // Only a program the user lets record automatically starts a recording.
        const auto choices = DesktopProgramChoices::FromText(m_parts.profile->desktopPrograms);
        bool anyAutomatic = false;
        for (const DesktopProgram& program : programs)
            anyAutomatic = anyAutomatic || choices.IsAutomatic(program.Label());
        if (!anyAutomatic)
            return;
    }
    const QStringList names = ProgramLabels(programs);
    const QString joined = names.join(QLatin1String(kDesktopNameSeparator));
    const QString name = joined.isEmpty() ? QString::fromLatin1(kDesktopCallName) : joined;
    m_desktopCall = true;
    if (!BeginRecording(name, QString(), RecordDesktopCall)) {
        m_desktopCall = false;
        return;
    }
    m_desktopAutomatic = automatic;
    m_desktopEndAt = -1;
    m_desktopNames = names;
    // The recording state is set: from the first block on, both sides are queued.
    m_parts.desktop->Begin(programs);
}

void RecordingController::DesktopProgramsChanged(const DesktopPrograms& programs)
{
    NoteDesktopPrograms(programs);
    if (!m_desktopCall || !IsActive())
        return;
    m_parts.desktop->SetPrograms(programs);
    // Programs that joined add their names after those already there; one that left stays named.
    QStringList names = m_desktopNames;
    for (const QString& label : ProgramLabels(programs))
        if (!label.isEmpty() && !names.contains(label))
            names << label;
    if (names == m_desktopNames)
        return;
    if (RenameRecording(names.join(QLatin1String(kDesktopNameSeparator))))
        m_desktopNames = names;
}

void RecordingController::DesktopMicrophonesClosed()
{
    AudioMixer* mixer = m_parts.capture->Mixer();
    if (!m_desktopCall || !IsActive() || !mixer)
        return;
    // Nothing after the close reaches the file until it is known whether the call goes on.
    m_desktopEndAt = mixer->Position();
    mixer->HoldAt(m_desktopEndAt);
}

void RecordingController::DesktopMicrophonesReopened()
{
    m_desktopEndAt = -1;
    if (AudioMixer* mixer = m_parts.capture->Mixer())
        mixer->HoldAt(-1);
}

void RecordingController::NoteDesktopPrograms(const DesktopPrograms& programs)
{
    Settings& profile = *m_parts.profile;
    auto choices = DesktopProgramChoices::FromText(profile.desktopPrograms);
    bool added = false;
    for (const DesktopProgram& program : programs)
        added = choices.Add(program.Label()) || added;
    if (!added)
        return;
    profile.desktopPrograms = choices.ToText();
    profile.SetChanged();
    profile.Save();
}

bool RecordingController::TooShortToKeep(std::int64_t lengthMs) const
{
    return m_desktopAutomatic && lengthMs < std::int64_t(m_parts.profile->desktopMinimumSeconds) * 1000;
}

void RecordingController::StopDesktopCall()
{
    if (m_desktopCall && IsActive())
        StopRecording();
}

bool RecordingController::OpenRecording(const QString& basePath, QString& reason)
{
    const Settings& profile = *m_parts.profile;
    const AudioResult started =
        m_parts.capture->StartRecording(basePath, SampleRateForIndex(profile.sampleRateIndex),
                                        BitRateForIndex(profile.bitRateIndex), ModeFor(profile.channelMode));
    if (started)
        return true;
    if (started.Error() == AudioError::PathTooLong || started.SystemError() == ENAMETOOLONG)
        reason = QString::fromLatin1(kTextNameTooLong);
    else if (started.SystemError() != 0)
        reason = qt_error_string(started.SystemError());
    else
        reason = QString::fromLatin1(kTextEncoderFailed);
    return false;
}

void RecordingController::CheckDiskFull()
{
    if (m_diskFullTold || !m_parts.capture->Mixer() || !m_parts.capture->Mixer()->mp3File().OutOfSpace())
        return;
    m_diskFullTold = true;
    qCWarning(lcRecorder) << "the disk is full: the recording" << m_current.file << "is incomplete";
    m_view.ShowNotice(QString::fromLatin1(kTextDiskFull).arg(QDir::toNativeSeparators(m_current.file)));
}

void RecordingController::OnPauseResume()
{
    if (m_finishPending)
        return;
    AudioCapture& capture = *m_parts.capture;
    switch (capture.GetRecordingState()) {
    case RecordingState::Recording:
    case RecordingState::Resumed:
        capture.SetRecordingState(RecordingState::Paused);
        m_view.ShowResumeButton();
        m_view.SetStatusText(QString::fromLatin1(kTextRecordingPause), StatusColour::Red);
        m_uiState = UiPaused;
        StopElapsedTimer();
        break;
    case RecordingState::Paused:
        capture.SetRecordingState(RecordingState::Resumed);
        m_view.ShowPauseButton();
        m_view.SetStatusText(QString::fromLatin1(kTextRecordingInProgress), StatusColour::Red);
        m_uiState = UiRecording;
        StartElapsedTimer();
        break;
    default:
        break;
    }
}

void RecordingController::OnRecordingFinish()
{
    if (!m_finishPending || m_finishing)
        return; // a stray call: no recording was stopped, or this one is being finished
    m_finishing = true;
    // A desktop call ends where its programs closed their microphones, when they did: the end
    // delay that followed is not part of the call.
    bool tooShort = false;
    std::int64_t trimmedMs = 0;
    const std::int64_t endAt = m_desktopCall ? m_desktopEndAt : -1;
    if (m_desktopCall) {
        m_parts.desktop->End();
        m_desktopCall = false;
        const AudioMixer* mixer = m_parts.capture->Mixer();
        const std::int64_t position = mixer ? mixer->Position() : 0;
        const std::int64_t length = endAt >= 0 ? std::min(endAt, position) : position;
        trimmedMs = (position - length) * kBlockMs;
        tooShort = TooShortToKeep(length * kBlockMs);
    }
    m_desktopAutomatic = false;
    m_desktopEndAt = -1;
    m_desktopNames.clear();
    // Waits for the mixer thread while the window's events keep flowing; the state is Stopped
    // afterwards. Handlers run during that wait see the finish as pending and leave it alone.
    m_parts.capture->StopRecording(endAt);
    m_finishPending = false;
    m_finishing = false;

    HistoryRecord record = m_current.End(Now());
    record.duration = std::max(0, record.duration - int(trimmedMs / 1000));
    if (!m_current.callIds.isEmpty())
        record.name = m_parts.link->PartnerMap().MapList(m_current.callIds);
    if (tooShort) {
        qCInfo(lcRecorder) << "the automatic recording" << record.file
                           << "is shorter than the minimum; it is removed and gets no entry";
        QFile::remove(record.file);
    }
    if (tooShort || !FitEntryToFile(record)) {
        if (m_parts.inProgress)
            m_parts.inProgress->Remove(record.file);
        m_current.ClearCalls();
        m_answersFor.clear();
        m_namedByCallId = false;
        return;
    }
    // The file stays, playable up to where the disk filled, and so does its entry.
    CheckDiskFull();
    qCInfo(lcRecorder) << "recording ended:" << record.file << "written," << record.duration << "seconds";
    const bool added = m_parts.history->Add(record);
    if (!added)
        qCWarning(lcRecorder) << "the recording" << record.file << "gets no entry in the history file";
    // Off the list once the entry is on disk (in the history or its pending file), or when the
    // history refused it for good; otherwise the next start gives it its entry.
    if (m_parts.inProgress && (added ? m_parts.history->EntriesKept() : m_parts.history->GetCount() >= 0))
        m_parts.inProgress->Remove(record.file);
    else if (m_parts.inProgress && added)
        m_awaitingWrite << record.file; // let go by OnHistoryWritten
    m_view.AddHistoryRecord(record);
    m_current.ClearCalls();
    m_answersFor.clear();
    m_namedByCallId = false;
    // Last: the box keeps events flowing, and a new call may begin a recording meanwhile.
    CheckHistorySaved();
}

void RecordingController::FinishBeforeQuit()
{
    m_quitting = true;
    if (IsActive()) {
        qCInfo(lcRecorder) << "the program ends during a recording: it is finished first";
        StopRecording();
    }
    // The finish StopRecording queued runs here instead; the queued call then finds nothing to do.
    if (m_finishPending)
        OnRecordingFinish();
    // Its entry is written before the program goes, and only then is it off the list of
    // recordings in progress (otherwise the next start would give it a second entry).
    if (m_parts.history && m_parts.inProgress && !m_awaitingWrite.isEmpty() && m_parts.history->Flush() &&
        m_parts.history->EntriesKept()) {
        for (const QString& file : std::exchange(m_awaitingWrite, {}))
            m_parts.inProgress->Remove(file);
    }
}

bool RecordingController::FitEntryToFile(HistoryRecord& record)
{
    AudioMixer* mixer = m_parts.capture->Mixer();
    if (!mixer || !mixer->mp3File().OutOfSpace())
        return true;
    // The call went on after the disk filled up; the file did not.
    const std::optional<Mp3Length> length = MeasureMp3(record.file);
    if (length && length->frames > 0) {
        record.duration = int(length->WholeSeconds());
        record.note = QString::fromLatin1(kTextDiskFullNote).arg(record.duration);
        return true;
    }
    qCWarning(lcRecorder) << "the disk was full from the start: nothing of" << record.file
                          << "was recorded; the file is removed and no entry is made";
    QFile::remove(record.file);
    m_view.ShowNotice(QString::fromLatin1(kTextNothingRecorded));
    return false;
}

void RecordingController::OnHistoryWritten()
{
    if (!m_parts.history)
        return;
    if (m_parts.inProgress && !m_awaitingWrite.isEmpty() && m_parts.history->EntriesKept()) {
        for (const QString& file : std::exchange(m_awaitingWrite, {}))
            m_parts.inProgress->Remove(file);
    }
    CheckHistorySaved();
}

void RecordingController::CheckHistorySaved()
{
    HistoryStore& history = *m_parts.history;
    if (m_historyFailureTold || !history.SavePending())
        return;
    m_historyFailureTold = true;
    QString text =
        QString::fromLatin1(kTextHistoryNotSaved).arg(QDir::toNativeSeparators(history.Path()), history.SaveError());
    if (!history.PendingPath().isEmpty() && history.EntriesKept())
        text += QString::fromLatin1(kTextHistoryKeptPending).arg(QDir::toNativeSeparators(history.PendingPath()));
    else
        text += QString::fromLatin1(kTextHistoryInMemory);
    ShowMessageBox(nullptr, text, QString::fromLatin1(kProductName), MessageButtons::Ok, MessageIcon::Warning);
}

void RecordingController::OnElapsedTick()
{
    CheckDiskFull();
    ++m_elapsed;
    m_view.DrawElapsed(m_elapsed, m_uiState);
}

void RecordingController::AddCallToRecording(const QString& callId) { m_current.AddCall(callId); }

void RecordingController::StartElapsedTimer() { m_elapsedTimer.start(m_timings.elapsedMs); }

void RecordingController::StopElapsedTimer() { m_elapsedTimer.stop(); }

std::uint32_t RecordingController::SampleRateForIndex(int index) { return AtIndex(kSampleRateByIndex, index); }

std::uint32_t RecordingController::BitRateForIndex(int index) { return AtIndex(kBitRateByIndex, index); }

ChannelMode RecordingController::ModeFor(ChannelMode chosen) { return AtIndex(kModeByIndex, static_cast<int>(chosen)); }

QString RecordingController::RecordingName(const QString& partner)
{
    if (partner.contains(QLatin1String(kUndisclosedPstnMarker)))
        return QString::fromLatin1(kUndisclosedPstnName);
    return partner;
}

QString RecordingController::FileNamePart(const QString& name)
{
    QString part = name;
    for (QChar& c : part)
        for (char16_t forbidden : kFileNameForbidden)
            if (c.unicode() == forbidden)
                c = QChar(kFileNameReplacement);
    if (part.startsWith(QChar(kHiddenFileMark)))
        part[0] = QChar(kFileNameReplacement);
    return part;
}

QString RecordingController::CutToBytes(const QString& text, int maxBytes)
{
    // Whole characters only: a surrogate pair is kept or dropped together.
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype step = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        const int size = int(text.mid(end, step).toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        end += step;
    }
    return text.left(end);
}

QString RecordingController::FileTimeStamp(std::int64_t secondsSince1970)
{
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return QString();
    char text[64];
    const std::size_t n = std::strftime(text, sizeof(text), kFileTimeFormat, &local);
    return QString::fromLatin1(text, static_cast<qsizetype>(n));
}

QString RecordingController::BasePath(const QString& folder, const QString& name, std::int64_t secondsSince1970)
{
    // The whole file name, ".mp3" included, fits the file system's limit; the partner part gives way.
    const QString tail = u'_' + FileTimeStamp(secondsSince1970);
    const int room = kMaxFileNameBytes - int(tail.toUtf8().size()) - int(qstrlen(kMp3Extension));
    return folder + u'/' + CutToBytes(FileNamePart(name), room) + tail;
}
