#pragma once
// A private sound server for the desktop-call tests: pulseaudio in user mode with its own
// runtime folder, two null sinks ("speakers", whose monitor is what the other party says, and
// "mic", fed by the tests) and a microphone source made from the mic sink's monitor. While it
// runs, this process's libpulse clients (and the tools it starts) talk to it alone.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace testenv {

class PulseServer {
public:
    static constexpr const char* kSpeakers = "kestrel_speakers";
    static constexpr const char* kMicSink = "kestrel_mic_in";
    static constexpr const char* kMic = "kestrel_mic";

    PulseServer();
    ~PulseServer();

    // Starts the server (again, after Kill or Stop) and waits until it answers; false when it
    // did not come up, with its output in Log().
    bool Start();
    // Ends it the polite way (its clients see the connection end) or at once.
    void Stop();
    void Kill();
    bool IsRunning() const;
    QString Log() const { return m_log; }

    // pactl with the given arguments; false when it failed, else its output in out.
    bool Pactl(const QStringList& args, QString* out = nullptr) const;

    // Plays 16000 Hz mono 16-bit samples to a sink with pacat, as a program of the given
    // application name would; the process runs until the samples are played.
    std::unique_ptr<QProcess> Play(const QString& sink, const std::vector<std::int16_t>& samples,
                                   const QString& applicationName = QStringLiteral("tone"));
    // Opens a capture stream on a device with parecord, as a program of the given name would.
    std::unique_ptr<QProcess> Capture(const QString& device, const QString& applicationName);

private:
    QString m_dir;
    QString m_socket;
    std::unique_ptr<QProcess> m_process;
    QString m_log;
    int m_files = 0;
};

} // namespace testenv
