/*
 * Wraps one Mp3Playback for the history window. SetFile stores a path, Create closes what is open
 * and opens that path at the stored volume, and the commands pass straight through. Errors end up
 * in m_error, either from Create's own checks or from the playback's failed signal, which is
 * forwarded.
 */
#include "historywindow/HistoryPlayer.h"

#include <QFileInfo>

#include "historywindow/HistoryWindowConstants.h"

// The QObject parent is null, so Qt does not delete the player with the widget; the widget is only
// kept in a QPointer, which becomes null if it is destroyed.
HistoryPlayer::HistoryPlayer(QWidget* parent) : QObject(nullptr), m_parent(parent)
{
    connect(&m_playback, &Mp3Playback::failed, this, [this](const QString& why) {
        m_error = why;
        emit failed(why);
    });
}

HistoryPlayer::~HistoryPlayer() { Close(); }

bool HistoryPlayer::Create()
{
    // Close clears m_file, so the path is saved first and put back afterwards.
    const QString path = m_file;
    Close(); // the media this one replaces
    m_file = path;
    m_loadFailed = false;
    m_error.clear();
    if (path.isEmpty())
        return false;
    if (!QFileInfo(path).isFile()) {
        m_loadFailed = true;
        m_error = QStringLiteral("The file does not exist.");
        return false;
    }
    // The volume is applied before Open so the new media starts at the remembered level.
    m_playback.SetVolume(m_volume);
    if (!m_playback.Open(path)) {
        m_loadFailed = true;
        m_error = m_playback.ErrorText();
        return false;
    }
    return true;
}

void HistoryPlayer::Close()
{
    m_playback.Close();
    m_file.clear();
}

void HistoryPlayer::Play() { m_playback.Play(); }

void HistoryPlayer::Pause() { m_playback.Pause(); }

// Stopped in place; Seek(0) rewinds, as the history window does.
void HistoryPlayer::Stop() { m_playback.Pause(); }

// The media keeps playing from the new place when it was playing.
void HistoryPlayer::Seek(qint64 ms) { m_playback.Seek(ms); }

qint64 HistoryPlayer::Length() const { return m_playback.LengthMs(); }

qint64 HistoryPlayer::Position() const { return m_playback.PositionMs(); }

void HistoryPlayer::SetVolume(int volume)
{
    // Clamped, so 1500 becomes kMediaVolumeMax and -3 becomes 0, before it reaches the playback.
    m_volume = qBound(0, volume, kMediaVolumeMax);
    m_playback.SetVolume(m_volume);
}

int HistoryPlayer::OutputVolume() const { return m_playback.IsOpen() ? m_playback.Volume() : -1; }
