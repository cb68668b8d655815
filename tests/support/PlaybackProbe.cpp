/*
 * Gives playback tests both ends of a sound path. WriteToneMp3 feeds a sine through the program's
 * own Mp3File writer. MonitorCapture records a sink's monitor with parec into a numbered raw file,
 * Start before Stop, and Stop reads back whatever the file holds. Listen cuts the samples into 10
 * ms windows, keeps those above a level threshold, and derives timing, gaps, frequency and level
 * from them.
 */
#include "support/PlaybackProbe.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/Buffer.h"
#include "audio/Mp3File.h"
#include "support/TestEnv.h"

namespace testenv {

bool WriteToneMp3(const QString& path, double hz, int ms, double amplitude)
{
    Mp3File mp3;
    if (!mp3.Open(ChannelMode::Stereo, path, 32000, 64))
        return false;
    long sample = 0;
    bool ok = true;
    // 10 ms of 16 kHz stereo at a time, left and right interleaved.
    for (int block = 0; block < ms / 10; ++block) {
        Buffer buffer(640);
        // 160 samples per channel is 10 ms at 16 kHz. sample keeps counting across blocks, so the
        // sine has no jump at block edges. A length that is not a multiple of 10 ms is cut down:
        // 1005 ms writes 100 blocks.
        for (int i = 0; i < 160; ++i, ++sample) {
            const auto v = static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * double(sample) / 16000.0));
            buffer.Samples()[2 * i] = v;
            buffer.Samples()[2 * i + 1] = v;
        }
        // A failed write is remembered, but the remaining blocks are still written and Close runs
        // either way.
        ok = mp3.Write(buffer) && ok;
    }
    return mp3.Close() && ok;
}

namespace {
int g_captures = 0;
}

// A process-wide counter numbers each capture's file, so two captures in one run never share a
// file.
MonitorCapture::MonitorCapture(const QString& sink)
    : m_sink(sink),
      m_file(Root() + QStringLiteral("/monitor%1.raw").arg(++g_captures))
{
}

MonitorCapture::~MonitorCapture() { Stop(); }

bool MonitorCapture::Start()
{
    // The old file is removed so that the size check in Start only sees data from this recording.
    QFile::remove(m_file);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("parec"), {"--raw", "--rate=" + QString::number(kRate), "--channels=1",
                                               "--format=s16le", "--latency-msec=10", "--device=" + m_sink + ".monitor",
                                               "--property=application.name=monitor", m_file});
    if (!m_process->waitForStarted(5000))
        return false;
    // Ready as soon as parec has written anything. A parec that exits early also ends the wait,
    // but Start then returns false.
    return WaitUntil([this] { return QFile(m_file).size() > 0 || m_process->state() == QProcess::NotRunning; },
                     15000) &&
           m_process->state() == QProcess::Running;
}

std::vector<std::int16_t> MonitorCapture::Stop()
{
    if (!m_process)
        return {};
    // terminate lets parec end on its own first; kill follows only if it has not ended within 5 s.
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
    QFile file(m_file);
    std::vector<std::int16_t> samples;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // An odd trailing byte is left out.
        samples.resize(std::size_t(bytes.size()) / 2);
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

Heard Listen(const std::vector<std::int16_t>& samples, double threshold)
{
    // 160 samples, 10 ms at 16 kHz. A trailing part shorter than a window is not measured.
    constexpr long kWindow = MonitorCapture::kRate / 100;
    Heard heard;
    long crossings = 0, audibleSamples = 0, gap = 0;
    double energy = 0;
    for (long at = 0; at + kWindow <= long(samples.size()); at += kWindow) {
        double sum = 0;
        for (long i = at; i < at + kWindow; ++i)
            sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
        const int ms = int(at * 1000 / MonitorCapture::kRate);
        if (std::sqrt(sum / kWindow) <= threshold) {
            // Quiet windows count toward a gap only after something was heard. The gap enters
            // longestGapMs only when a later audible window ends it, so silence after the last
            // sound never counts.
            if (heard.firstMs >= 0)
                gap += 10;
            continue;
        }
        if (heard.firstMs < 0)
            heard.firstMs = ms;
        heard.longestGapMs = std::max<int>(heard.longestGapMs, int(gap));
        gap = 0;
        heard.lastMs = ms + 10;
        heard.audibleMs += 10;
        energy += sum;
        audibleSamples += kWindow;
        // Starting at max(at, 1) compares each window's first sample with the previous window's
        // last. Sign changes are counted only inside audible windows.
        for (long i = std::max(at, 1L); i < at + kWindow; ++i)
            if ((samples[std::size_t(i - 1)] < 0) != (samples[std::size_t(i)] < 0))
                ++crossings;
    }
    if (audibleSamples > 0) {
        // A sine crosses zero twice per cycle, so 800 crossings over 16000 audible samples (1 s)
        // give 400 Hz.
        heard.hz = double(crossings) / 2 * MonitorCapture::kRate / double(audibleSamples);
        heard.rms = std::sqrt(energy / double(audibleSamples));
    }
    return heard;
}

} // namespace testenv
