#pragma once
// Shared pieces of the recording controller's tests: a view that records every call the
// controller makes and forwards the link's call events as the main window does, PCM helpers,
// and a tone detector for checking which channel carries which side.
#include <QDir>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "history/HistoryRecord.h"
#include "recorder/RecorderView.h"
#include "recorder/RecordingController.h"
#include "skype/SkypeConstants.h"
#include "skype/SkypeLink.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace rectest {

// What a user sees of the main window's recording controls at one moment.
struct Screen {
    bool stopButton = false;   // the Start/Stop button says "Stop Recording"
    bool resumeButton = false; // the Pause/Resume button says "Resume Recording"
    bool pauseEnabled = false;
    bool startStopEnabled = false;
    QString status;
    StatusColour colour = StatusColour::Black;
    bool operator==(const Screen&) const = default;
};

inline void PrintTo(const Screen& s, std::ostream* os)
{
    *os << (s.stopButton ? "[Stop]" : "[Start]") << (s.startStopEnabled ? "" : " disabled") << ", "
        << (s.resumeButton ? "[Resume]" : "[Pause]") << (s.pauseEnabled ? "" : " disabled") << ", status \""
        << s.status.toStdString() << "\" " << (s.colour == StatusColour::Red ? "red" : "black");
}

// Counts the queued calls that reach an object (the controller's own finish calls).
class QueuedCallCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall;
        return false;
    }
    int count = 0;
};

// Stands in for the main window: it keeps a log of the controller's calls and hands the link's
// call events to the controller, queued, as the main window does.
class RecordingView : public QObject, public IRecorderView {
public:
    void Watch(SkypeLink& link)
    {
        connect(
            &link, &SkypeLink::callChanged, this,
            [this](int slot, CallChange change) {
                ++skypeCalls;
                if (controller)
                    controller->OnSkypeCall(slot, change);
            },
            Qt::QueuedConnection);
    }
    // The controller from now on; its finish calls are counted in finishCalls.
    void SetController(RecordingController* c)
    {
        controller = c;
        finishCalls.count = 0;
        if (c)
            c->installEventFilter(&finishCalls);
    }

    void ShowStartButton() override
    {
        Log("start-look");
        startLook = true;
        pauseEnabled = false;
    }
    void ShowStopButton() override
    {
        Log("stop-look");
        startLook = false;
        pauseEnabled = true;
    }
    void ShowPauseButton() override
    {
        Log("pause-look");
        pauseLook = true;
    }
    void ShowResumeButton() override
    {
        Log("resume-look");
        pauseLook = false;
    }
    void EnableStartStop(bool enable) override
    {
        Log(QStringLiteral("enable start-stop %1").arg(enable ? 1 : 0));
        startStopEnabled = enable;
    }
    void SetStatusText(const QString& text, StatusColour colour) override
    {
        Log(QStringLiteral("status %1 %2").arg(text, colour == StatusColour::Red ? "red" : "black"));
        statusText = text;
        statusColour = colour;
    }
    void ResetLevelMeters() override { Log("meters 0"); }
    void DrawElapsed(std::uint64_t elapsed, UiState state) override
    {
        lastElapsed = elapsed;
        lastState = state;
        ++draws;
        if (elapsed == 0)
            Log(QStringLiteral("elapsed 0 %1").arg(int(state)));
    }
    void BringToFront() override { Log("front"); }
    void ShowHistoryWindow() override { Log("history-window"); }
    void AddHistoryRecord(const HistoryRecord& record) override
    {
        Log("history-add");
        added.push_back(record);
    }
    void ShowNotice(const QString& text) override
    {
        Log("notice " + text);
        notices << text;
    }
    void Log(const QString& s) { log << s; }
    // The controls as they look now.
    Screen Seen() const
    {
        return Screen{!startLook, !pauseLook, pauseEnabled, startStopEnabled, statusText, statusColour};
    }
    // The one-off things done since the last Take (brought to front, history shown, meters reset,
    // entry added), in no particular order: the order of the calls that set the screen is free.
    QStringList TakeActions()
    {
        static const QStringList kActions{"front", "history-window", "meters 0", "history-add"};
        QStringList actions;
        for (const QString& entry : Take())
            if (kActions.contains(entry))
                actions << entry;
        actions.sort();
        return actions;
    }
    // The log since the last Take.
    QStringList Take()
    {
        QStringList l = log;
        log.clear();
        return l;
    }

    RecordingController* controller = nullptr;
    QStringList log;
    int skypeCalls = 0;
    QueuedCallCounter finishCalls;
    bool startLook = true;
    bool pauseLook = true;
    bool pauseEnabled = false;
    bool startStopEnabled = false;
    QString statusText;
    StatusColour statusColour = StatusColour::Black;
    std::uint64_t lastElapsed = 0;
    UiState lastState = UiWaiting;
    int draws = 0;
    std::vector<HistoryRecord> added;
    QStringList notices;
};

// 16 kHz mono PCM bytes of a tone, continuing at sample `phase`.
inline std::vector<std::uint8_t> ToneBytes(double hz, long samples, long phase)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(samples) * 2);
    for (long i = 0; i < samples; ++i) {
        const double v = 9000.0 * std::sin(2.0 * M_PI * hz * double(phase + i) / 16000.0);
        const auto s = static_cast<std::int16_t>(std::lround(v));
        std::memcpy(out.data() + 2 * i, &s, 2);
    }
    return out;
}

// Goertzel power of one frequency over samples [from, to).
inline double TonePower(const std::vector<std::int16_t>& s, double rate, double hz, std::size_t from, std::size_t to)
{
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
        const double s0 = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Files in a folder, by name.
inline QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace rectest
