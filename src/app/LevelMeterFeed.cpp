#include "app/LevelMeterFeed.h"

#include <QEvent>
#include <QWidget>

#include "audio/AudioLevels.h"

LevelMeterFeed::LevelMeterFeed(AudioLevels& levels, QWidget& window, ShowLevels show, int intervalMs)
    : m_levels(levels),
      m_window(window),
      m_show(std::move(show)),
      m_intervalMs(intervalMs)
{
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &LevelMeterFeed::OnTick);
    // Emitted on the threads that meter the audio.
    connect(&m_levels, &AudioLevels::levelsWaiting, this, &LevelMeterFeed::OnWaiting, Qt::QueuedConnection);
    m_window.installEventFilter(this);
}

LevelMeterFeed::~LevelMeterFeed()
{
    m_window.removeEventFilter(this);
    disconnect(&m_levels, nullptr, this, nullptr);
    // Whoever follows the readings next hears of them again.
    m_levels.Release();
}

bool LevelMeterFeed::WindowShowing() const { return m_window.isVisible() && !m_window.isMinimized(); }

bool LevelMeterFeed::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window && m_heldHidden &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
        // After the window's own handling, so that it counts as showing.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_heldHidden && WindowShowing()) {
                    m_heldHidden = false;
                    ShowLatest();
                }
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void LevelMeterFeed::OnWaiting()
{
    if (!WindowShowing()) {
        m_heldHidden = true; // kept claimed: nothing more comes until the window shows
        return;
    }
    if (m_tick.isActive())
        return; // the tick takes it
    const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : m_intervalMs;
    if (since < m_intervalMs)
        m_tick.start(static_cast<int>(m_intervalMs - since));
    else
        ShowLatest();
}

void LevelMeterFeed::OnTick()
{
    if (!WindowShowing()) {
        m_heldHidden = true;
        return;
    }
    const AudioLevels::Latest latest = m_levels.TakeLatest();
    if (!latest.changed) {
        // The readings stopped: the next one announces itself.
        m_levels.Release();
        return;
    }
    m_show(latest.own, latest.remote);
    m_lastShown.restart();
    m_tick.start(m_intervalMs);
}

void LevelMeterFeed::ShowLatest()
{
    const AudioLevels::Latest latest = m_levels.TakeLatest();
    m_show(latest.own, latest.remote);
    m_lastShown.restart();
    m_tick.start(m_intervalMs);
}
