#pragma once
// The level meters' readings on their way to the main window. The capture's receive threads and
// the desktop call's sound-server thread report through the capture's one AudioLevels; whoever
// shows them connects to levelChanged with Qt::QueuedConnection and gets each thread's readings
// in the order it reported them, on its own thread, and none once it is gone.
#include <QObject>

#include "audio/AudioConstants.h"

class AudioLevels : public QObject {
    Q_OBJECT
public:
    explicit AudioLevels(QObject* parent = nullptr);

    // Emits levelChanged. Safe from any thread while the object lives.
    void Report(RecordSide side, int level) { emit levelChanged(side, level); }

signals:
    // One side's meter reading, 0..kMaxLevel (Own or Remote; never Both).
    void levelChanged(RecordSide side, int level);
};
