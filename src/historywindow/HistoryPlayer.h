#pragma once
// HistoryPlayer: the history window's playback component. It plays the file given last through
// Kestrel's own MP3 playback (Mp3Playback: libmpg123 and the sound server) and is driven with
// plain commands: play, pause, stop, seek, length, position and volume 0..1000. The length is
// known as soon as the file is open.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "audio/Mp3Playback.h"

class HistoryPlayer : public QObject {
    Q_OBJECT
public:
    explicit HistoryPlayer(QWidget* parent = nullptr);
    ~HistoryPlayer() override;

    // The widget the player belongs to (the history window's hidden player parent, IDC_PLAYER_PARENT).
    void SetParentWindow(QWidget* parent) { m_parent = parent; }

    // Remembers the file the next Create opens.
    void SetFile(const QString& path) { m_file = path; }
    const QString& File() const { return m_file; }
    // Opens the remembered file (none when the path is empty) in place of the current one, at the
    // recorded volume, paused at its start. True when it is ready to play; a sound server that
    // cannot be reached is reported afterwards through failed().
    bool Create();
    // Closes the media; the path becomes empty.
    void Close();
    bool IsOpen() const { return m_playback.IsOpen(); }
    // True when the last Create could not open its file; ErrorText says why.
    bool LoadFailed() const { return m_loadFailed; }
    QString ErrorText() const { return m_error; }

    // Commands; each does nothing without open media.
    void Play();
    void Pause();
    void Stop();
    void Seek(qint64 ms);
    // Length and position in milliseconds (0 without media). The position reaches the length
    // only once the last sample has been played.
    qint64 Length() const;
    qint64 Position() const;
    // Volume 0..1000.
    void SetVolume(int volume);
    int Volume() const { return m_volume; }
    // The volume the open media plays at, 0..1000 (-1 without media).
    int OutputVolume() const;
    bool IsPlaying() const { return m_playback.IsPlaying(); }
    const Mp3Playback& Playback() const { return m_playback; }

signals:
    // The open media cannot be played on (no sound server, or it went away); why is for the user.
    void failed(const QString& why);

private:
    QPointer<QWidget> m_parent;
    Mp3Playback m_playback;
    int m_volume = 1000;
    QString m_file;
    bool m_loadFailed = false;
    QString m_error;
};
