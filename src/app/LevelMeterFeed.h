#pragma once
// LevelMeterFeed: brings the capture's level readings to the main window's two meters at the
// window's pace, not the audio's: at most one update per interval, none at all while the window
// is hidden or minimised, and the latest readings at once when it shows again. While the window
// is hidden, or between two updates, the readings stay claimed (AudioLevels::levelsWaiting), so
// the threads that report them post nothing to the user-interface thread.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

#include "app/MainWindowConstants.h"

class AudioLevels;
class QWidget;

class LevelMeterFeed : public QObject {
    Q_OBJECT
public:
    using ShowLevels = std::function<void(int own, int remote)>;

    // Watches window's visibility; show puts the two readings on the meters.
    LevelMeterFeed(AudioLevels& levels, QWidget& window, ShowLevels show, int intervalMs = kMeterIntervalMs);
    ~LevelMeterFeed() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool WindowShowing() const;
    void OnWaiting();
    void OnTick();
    void ShowLatest();

    AudioLevels& m_levels;
    QWidget& m_window;
    ShowLevels m_show;
    const int m_intervalMs;
    QTimer m_tick;             // the next update, while readings keep coming
    QElapsedTimer m_lastShown; // the last update
    bool m_heldHidden = false; // readings claimed while the window was hidden
};
