#pragma once
// What the playback tests need: a recording made the way Kestrel makes them (a tone through
// Kestrel's own MP3 writer, 16 kHz in, 32 kHz stereo out), and an ear on a sink: its monitor
// recorded with parec while the test plays, with measures of what was heard.
#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace testenv {

// Writes ms milliseconds of a tone of hz at the given amplitude on both channels, encoded as a
// call recording is (32 kHz stereo, 64 kbps). False when the writer failed.
bool WriteToneMp3(const QString& path, double hz, int ms, double amplitude = 8000);

// Records a sink's monitor, 16-bit mono at kRate, into a file.
class MonitorCapture {
public:
    static constexpr int kRate = 16000;

    explicit MonitorCapture(const QString& sink);
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    // Starts recording; true once the monitor's audio (silence, so far) comes in.
    bool Start();
    // Ends the recording and returns everything heard since Start.
    std::vector<std::int16_t> Stop();

private:
    QString m_sink;
    QString m_file;
    std::unique_ptr<QProcess> m_process;
};

// Measures of captured audio at MonitorCapture::kRate, in 10 ms windows whose level (RMS) is
// above a threshold ("audible").
struct Heard {
    int audibleMs = 0;    // audible windows in all
    int firstMs = -1;     // start of the first audible window (-1: nothing heard)
    int lastMs = -1;      // end of the last audible window
    int longestGapMs = 0; // the longest run of quiet windows between the first and the last
    double hz = 0;        // the frequency over the audible windows, from zero crossings
    double rms = 0;       // the level over the audible windows
};
Heard Listen(const std::vector<std::int16_t>& samples, double threshold = 500);

} // namespace testenv
