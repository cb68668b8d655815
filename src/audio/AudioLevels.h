#pragma once
// The level meters' readings on their way to the main window. The capture's receive threads and
// the desktop call's sound-server thread report through the capture's one AudioLevels.
//
// Two ways to follow them:
//  - levelChanged, connected with Qt::QueuedConnection: every reading, each thread's in the order
//    it reported them, on the receiver's thread, and none once the receiver is gone.
//  - levelsWaiting, for a window that shows only the latest reading at its own pace: the last
//    reading of each side is kept, and levelsWaiting is emitted only when nobody has claimed the
//    readings yet. The receiver takes them (TakeLatest) as often as it likes and calls Release
//    when it wants to hear of the next reading again; until then no reading costs its thread
//    anything.
#include <QObject>

#include <array>
#include <atomic>

#include "audio/AudioConstants.h"

class AudioLevels : public QObject {
    Q_OBJECT
public:
    explicit AudioLevels(QObject* parent = nullptr);

    struct Latest {
        int own = 0;
        int remote = 0;
        bool changed = false; // a reading came since the last TakeLatest
    };

    // Keeps the reading and emits levelChanged, and levelsWaiting when the readings are not
    // claimed. Safe from any thread while the object lives.
    void Report(RecordSide side, int level);

    // The last reading of each side; marks them seen. The readings stay claimed.
    Latest TakeLatest();
    // Gives up the claim: the next reading emits levelsWaiting again (at once when one came
    // since the last TakeLatest).
    void Release();

signals:
    // One side's meter reading, 0..kMaxLevel (Own or Remote; never Both).
    void levelChanged(RecordSide side, int level);
    // A reading came while nobody had claimed the readings; they are claimed now.
    void levelsWaiting();

private:
    std::array<std::atomic<int>, 2> m_level{};
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_claimed{false};
};
