#pragma once
// A private sound server for the desktop-call tests, with its own runtime folder: two null
// sinks ("speakers", whose monitor is what the other party says, and "mic", fed by the tests)
// and a microphone source made from the mic sink's monitor. While it runs, this process's
// libpulse clients (and the tools it starts) talk to it alone.
//
// Which server: KESTREL_TEST_SOUND_SERVER=pulseaudio (the default) or pipewire. PulseAudio
// runs in user mode; PipeWire runs as the three processes a desktop has (pipewire, wireplumber
// and pipewire-pulse, configured from tools/pipewire), headless and without systemd.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace testenv {

enum class SoundServer { PulseAudio, PipeWire };

// The server KESTREL_TEST_SOUND_SERVER names; its name as the variable spells it.
SoundServer ChosenSoundServer();
const char* SoundServerName(SoundServer server);

class PulseServer {
public:
    static constexpr const char* kSpeakers = "kestrel_speakers";
    static constexpr const char* kMicSink = "kestrel_mic_in";
    static constexpr const char* kMic = "kestrel_mic";

    explicit PulseServer(SoundServer kind = ChosenSoundServer());
    ~PulseServer();

    SoundServer Kind() const { return m_kind; }

    // Starts the server (again, after Kill or Stop) and waits until it answers; false when it
    // did not come up, with its output in Log().
    bool Start();
    // Ends it the polite way (its clients see the connection end) or at once.
    void Stop();
    void Kill();
    bool IsRunning() const;
    QString Log() const { return m_log; }
    // Why the last Start failed, in one line.
    QString Why() const { return m_why; }

    // pactl with the given arguments; false when it failed, else its output in out.
    bool Pactl(const QStringList& args, QString* out = nullptr) const;

    // Plays 16000 Hz mono 16-bit samples to a sink with pacat, as a program of the given
    // application name would; the process runs until the samples are played. A latency (ms) asks
    // for it as a voice program does; 0 leaves pacat's default (a music player's seconds).
    std::unique_ptr<QProcess> Play(const QString& sink, const std::vector<std::int16_t>& samples,
                                   const QString& applicationName = QStringLiteral("tone"), int latencyMs = 0);
    // Opens a capture stream on a device with parecord, as a program of the given name would.
    std::unique_ptr<QProcess> Capture(const QString& device, const QString& applicationName);

    // The name of the server's default sink; empty when it cannot be asked.
    QString DefaultSink() const;

private:
    bool StartPulseAudio();
    bool StartPipeWire();
    bool WaitAnswering(const char* what);
    std::unique_ptr<QProcess> Launch(const QString& program, const QStringList& args, const QString& pulseRuntime = {});

    SoundServer m_kind;
    QString m_dir;
    QString m_socket;
    QString m_answering; // where pactl reaches the server: m_socket, or its socket while it starts
    std::vector<std::unique_ptr<QProcess>> m_processes; // the server's, in start order
    QString m_log;
    QString m_why;
    int m_files = 0;
};

// For a fixture's SetUp: starts the server, true when it runs. When this kind of server never
// started in this process, it prints "sound server unavailable: <why>" once and skips the test
// (the caller returns); a server that ran before and fails now fails the test.
bool StartOrSkip(PulseServer& server);

} // namespace testenv
