#include "audio/AudioLevels.h"

AudioLevels::AudioLevels(QObject* parent) : QObject(parent)
{
    // The side travels in queued calls to the user-interface thread.
    qRegisterMetaType<RecordSide>();
}

void AudioLevels::Report(RecordSide side, int level)
{
    m_level[side == RecordSide::Own ? 0 : 1].store(level);
    // The reading is marked before the claim is tested, and Release drops the claim before it
    // tests the mark: one of the two always sees the other, so no reading is left unannounced.
    m_changed.store(true);
    if (!m_claimed.exchange(true))
        emit levelsWaiting();
    emit levelChanged(side, level);
}

AudioLevels::Latest AudioLevels::TakeLatest()
{
    const bool changed = m_changed.exchange(false);
    return Latest{m_level[0].load(), m_level[1].load(), changed};
}

void AudioLevels::Release()
{
    m_claimed.store(false);
    if (m_changed.load() && !m_claimed.exchange(true))
        emit levelsWaiting();
}
