// pipeline: streams two raw 16 kHz mono files (own side, remote side) from two TCP clients
// through AudioCapture into an MP3 file, then encodes the same audio with the same LAME
// settings directly, and prints one line:
//
//   cpu_s=... wall_s=... peak_rss_mb=... direct_cpu_s=... ratio=... realtime_x=...
//
// cpu_s is Kestrel's CPU time for the streamed run (the process's time minus that of the two
// client threads, which stand in for Skype); ratio = cpu_s / direct_cpu_s. With --repeat N both
// runs are done N times, alternately, and the best of each is reported. In stereo each streamed
// file is decoded and checked (a "check" line): it must be as long as its input and the clicks
// the generated input has at the same moment on both sides must meet in the two channels; the
// program fails when one does not.
//
//   pipeline --own OWN.raw --remote REMOTE.raw --mode M --rate HZ --kbps K --out FILE.mp3
//            [--realtime] [--repeat N] [--mixer-sleep-ms MS]
//   pipeline --one-sided --own OWN.raw --mode M --rate HZ --kbps K --out FILE.mp3 [--realtime]
//   pipeline --generate SECONDS --own OWN.raw --remote REMOTE.raw
//
// --one-sided records both sides while only the own side ever connects (a call whose other side
// stays silent), once, and prints the process's resident memory at each tenth of the audio and
// the mixer's pool sizes at the end:
//
//   one_sided audio_s=... wall_s=... out_mb=... rss_mb=a,b,...,j own_pool=... remote_pool=...
//
// Without --realtime the clients send as fast as the pipeline takes the audio: a client keeps at
// most 512 blocks between what it has sent and what the mixer has taken from its queue (Skype
// sends in real time, so the queues never run far ahead of the encoder), which keeps memory flat
// however long the input is. With --realtime each client sends one 10 ms block every 10 ms.
#include <sys/resource.h>

#include <QFile>
#include <QString>

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioCapture.h"
#include "audio/AudioConstants.h"
#include "audio/AudioMixer.h"
#include "audio/Mp3File.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxAheadBlocks = 512; // sent but not yet encoded, per side (fast mode)
constexpr int kSendBlocks = 128;               // blocks per write in the fast mode

// The pace of the capture's mixer in every run.
MixerTimings g_mixerTimings;

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory now, from /proc/self/statm.
double RssMb()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "pipeline: %s\n", what.c_str());
    std::exit(1);
}

// A loud 1 kHz burst at the same moment of every kClickEverySeconds on both sides, louder than
// anything in the speech, so that the file shows whether the sides stayed in step.
constexpr long kClickEverySeconds = 10;
constexpr double kClickAtSeconds = 5.0; // within its stretch
constexpr double kClickSeconds = 0.02;
constexpr int kClickAmplitude = 30000;
constexpr int kClickThreshold = 22000; // decoded; the speech stays below ~17000
constexpr double kMaxStepMs = 5;       // between the sides' clicks in the file
constexpr double kMaxLengthErrorS = 0.1;

bool InClick(long sample)
{
    const long every = kClickEverySeconds * kInputSampleRate;
    const long at = std::lround(kClickAtSeconds * kInputSampleRate);
    const long in = sample % every - at;
    return in >= 0 && in < std::lround(kClickSeconds * kInputSampleRate);
}

// Speech-like test audio: syllables of a few hundred milliseconds with a drifting pitch and its
// harmonics plus noise, and pauses between them; and the clicks.
void Generate(const std::string& path, double seconds, unsigned seed)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        Fail("cannot create " + path);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    std::normal_distribution<double> noise(0, 300);
    const long total = std::lround(seconds * kInputSampleRate);
    std::vector<std::int16_t> block(kInputSampleRate / 10);
    double phase = 0, pitch = 120 + 80 * uni(rng), envelope = 0;
    long syllableLeft = 0;
    bool voiced = false;
    for (long at = 0; at < total;) {
        const long n = std::min<long>(static_cast<long>(block.size()), total - at);
        for (long i = 0; i < n; ++i) {
            if (syllableLeft-- <= 0) {
                voiced = uni(rng) < 0.6;
                syllableLeft = static_cast<long>((0.08 + 0.35 * uni(rng)) * kInputSampleRate);
                pitch = 100 + 150 * uni(rng);
            }
            envelope += ((voiced ? 1.0 : 0.0) - envelope) * 0.002;
            phase += 2 * M_PI * pitch / kInputSampleRate;
            double s = 0;
            for (int h = 1; h <= 5; ++h)
                s += std::sin(phase * h) / h;
            double v = envelope * 7000 * s + noise(rng) * (0.2 + envelope);
            if (InClick(at + i))
                v = kClickAmplitude * std::sin(2 * M_PI * 1000.0 * double(at + i) / kInputSampleRate);
            block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        std::fwrite(block.data(), 2, static_cast<std::size_t>(n), f);
        at += n;
    }
    std::fclose(f);
}

int Connect(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
        Fail("cannot connect to port " + std::to_string(port));
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return fd;
}

// One side's client: streams the file to the port, then closes. Reports its own CPU time, and
// when asked the resident memory at each tenth of the file.
void Client(const std::string& path, std::uint16_t port, bool realtime, AudioCapture* capture, RecordSide side,
            double* cpu, std::vector<double>* rss)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        Fail("cannot open " + path);
    std::fseek(f, 0, SEEK_END);
    const std::uint64_t totalBlocks = static_cast<std::uint64_t>(std::ftell(f)) / kBlockBytes;
    std::fseek(f, 0, SEEK_SET);
    const int fd = Connect(port);
    AudioMixer* mixer = capture->Mixer();
    std::vector<std::uint8_t> buffer(kBlockBytes * kSendBlocks);
    auto next = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    for (;;) {
        const std::size_t want = realtime ? kBlockBytes : buffer.size();
        const std::size_t n = std::fread(buffer.data(), 1, want, f);
        if (n == 0)
            break;
        if (realtime) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        } else {
            // Blocks still in the sockets plus blocks waiting in the mixer's queue.
            const bool own = side == RecordSide::Own;
            auto ahead = [&] {
                const std::uint64_t received = own ? capture->OwnBlocksReceived() : capture->RemoteBlocksReceived();
                return sent - received + (own ? mixer->OwnQueued() : mixer->RemoteQueued());
            };
            while (ahead() >= kMaxAheadBlocks)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sent += n / kBlockBytes;
        if (rss && totalBlocks && sent * 10 / totalBlocks > rss->size())
            rss->push_back(RssMb());
        for (std::size_t at = 0; at < n;) {
            const ssize_t w = send(fd, buffer.data() + at, n - at, MSG_NOSIGNAL);
            if (w <= 0)
                Fail("send failed");
            at += static_cast<std::size_t>(w);
        }
    }
    std::fclose(f);
    close(fd);
    *cpu = CpuSeconds(RUSAGE_THREAD);
}

// The same audio and settings straight into LAME through the MP3 writer: no sockets, no queues,
// no mixer thread.
double DirectEncode(const std::string& ownPath, const std::string& remotePath, ChannelMode mode, unsigned rate,
                    unsigned kbps, const QString& out)
{
    const double start = CpuSeconds(RUSAGE_SELF);
    std::FILE* own = std::fopen(ownPath.c_str(), "rb");
    std::FILE* remote = std::fopen(remotePath.c_str(), "rb");
    if (!own || !remote)
        Fail("cannot open the input files");
    Mp3File file;
    if (!file.Open(mode, out, rate, kbps))
        Fail("cannot open " + out.toStdString());
    const bool stereo = mode == ChannelMode::Stereo || mode == ChannelMode::JointStereo;
    std::int16_t a[kBlockSamples], b[kBlockSamples], mixed[2 * kBlockSamples];
    Buffer block(reinterpret_cast<std::uint8_t*>(mixed), stereo ? 2 * kBlockBytes : kBlockBytes);
    for (;;) {
        const std::size_t na = std::fread(a, kBlockBytes, 1, own);
        const std::size_t nb = std::fread(b, kBlockBytes, 1, remote);
        if (na && nb)
            AudioMixer::MixPair(a, b, stereo, mixed);
        else if (na || nb)
            AudioMixer::MixLone(na ? a : b, stereo, mixed);
        else
            break;
        file.Write(block);
    }
    file.Close();
    std::fclose(own);
    std::fclose(remote);
    return CpuSeconds(RUSAGE_SELF) - start;
}

// Decodes the streamed file and checks it against its input: as long as the input (to the
// encoder's and decoder's delay and the last frame's padding) and every click of one side at the
// same place in the other channel. Prints one line; false when the file fails either.
bool CheckOutput(const QString& path, double audioSeconds)
{
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh || mpg123_open(mh, QFile::encodeName(path).constData()) != MPG123_OK)
        Fail("cannot decode " + path.toStdString());
    std::vector<std::int16_t> pcm;
    long rate = 0;
    int channels = 0, encoding = 0;
    for (;;) {
        off_t num = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int r = mpg123_decode_frame(mh, &num, &audio, &bytes);
        if (r == MPG123_NEW_FORMAT) {
            mpg123_getformat(mh, &rate, &channels, &encoding);
            continue;
        }
        if (r != MPG123_OK)
            break;
        const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
        pcm.insert(pcm.end(), samples, samples + bytes / 2);
    }
    mpg123_delete(mh);
    if (channels != 2 || rate <= 0)
        Fail("the streamed file is not stereo");
    // Where the clicks start in one channel.
    auto clicks = [&](int channel) {
        std::vector<long> at;
        long last = -rate;
        for (std::size_t i = static_cast<std::size_t>(channel); i < pcm.size(); i += 2) {
            const long n = static_cast<long>(i / 2);
            if (std::abs(int(pcm[i])) > kClickThreshold) {
                if (n - last > rate / 2)
                    at.push_back(n);
                last = n;
            }
        }
        return at;
    };
    const std::vector<long> left = clicks(0), right = clicks(1);
    double step = 0;
    bool paired = left.size() == right.size() && !left.empty();
    for (std::size_t i = 0; paired && i < left.size(); ++i)
        step = std::max(step, 1000.0 * double(std::abs(left[i] - right[i])) / double(rate));
    const double outSeconds = double(pcm.size() / 2) / double(rate);
    const bool lengthOk = outSeconds >= audioSeconds && outSeconds - audioSeconds <= kMaxLengthErrorS;
    const bool stepOk = paired && step <= kMaxStepMs;
    std::printf("check out_s=%.3f in_s=%.3f clicks=%zu/%zu step_ms=%.1f %s\n", outSeconds, audioSeconds, left.size(),
                right.size(), step, lengthOk && stepOk ? "ok" : "FAILED");
    return lengthOk && stepOk;
}

struct Run {
    double cpu;  // Kestrel's CPU seconds (the clients' own time taken out)
    double wall; // seconds from the servers' start to the closed file
};

// Streams both files through a fresh capture object into base + ".mp3".
Run StreamThroughCapture(const std::string& ownPath, const std::string& remotePath, const QString& base,
                         ChannelMode mode, unsigned rate, unsigned kbps, bool realtime)
{
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const auto wallStart = std::chrono::steady_clock::now();

    std::atomic<int> closes{0};
    auto capture =
        std::make_unique<AudioCapture>(CaptureConfig{0, 0, QString::fromLatin1(kListenAddress), g_mixerTimings});
    capture->SetRerequestAudioHook([&] { ++closes; });
    capture->StartServers();
    if (!capture->OwnServerStarted() || !capture->RemoteServerStarted())
        Fail("the servers did not start");
    if (!capture->StartRecording(base, rate, kbps, mode))
        Fail("cannot start the recording");
    capture->SetSide(RecordSide::Both);
    capture->SetRecordingState(RecordingState::Recording);

    AudioMixer* mixer = capture->Mixer();
    double ownCpu = 0, remoteCpu = 0;
    std::thread own(Client, ownPath, capture->OwnPort(), realtime, capture.get(), RecordSide::Own, &ownCpu, nullptr);
    std::thread remote(Client, remotePath, capture->RemotePort(), realtime, capture.get(), RecordSide::Remote,
                       &remoteCpu, nullptr);
    own.join();
    remote.join();
    while (closes < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::getenv("PIPELINE_DEBUG"))
        std::fprintf(stderr, "pools: own %zu remote %zu buffers\n", mixer->OwnPool().Count(),
                     mixer->RemotePool().Count());
    capture->StopRecording();
    capture.reset();

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart - ownCpu - remoteCpu;
    return Run{cpu, wall};
}

// Records both sides while only the own side connects, and reports memory along the way.
void OneSided(const std::string& ownPath, const QString& base, ChannelMode mode, unsigned rate, unsigned kbps,
              bool realtime, double audioSeconds)
{
    const auto wallStart = std::chrono::steady_clock::now();
    std::atomic<int> closes{0};
    auto capture =
        std::make_unique<AudioCapture>(CaptureConfig{0, 0, QString::fromLatin1(kListenAddress), g_mixerTimings});
    capture->SetRerequestAudioHook([&] { ++closes; });
    capture->StartServers();
    if (!capture->OwnServerStarted() || !capture->StartRecording(base, rate, kbps, mode))
        Fail("cannot start the recording");
    capture->SetSide(RecordSide::Both);
    capture->SetRecordingState(RecordingState::Recording);
    std::vector<double> rss{RssMb()};
    double cpu = 0;
    std::thread own(Client, ownPath, capture->OwnPort(), realtime, capture.get(), RecordSide::Own, &cpu, &rss);
    own.join();
    while (closes < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::size_t ownPool = capture->Mixer()->OwnPool().Count();
    const std::size_t remotePool = capture->Mixer()->RemotePool().Count();
    capture->StopRecording();
    capture.reset();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    std::FILE* out = std::fopen((base + ".mp3").toLocal8Bit().constData(), "rb");
    double outMb = 0;
    if (out) {
        std::fseek(out, 0, SEEK_END);
        outMb = double(std::ftell(out)) / (1024.0 * 1024.0);
        std::fclose(out);
    }
    std::string list;
    for (double mb : rss) {
        char text[32];
        std::snprintf(text, sizeof(text), "%s%.1f", list.empty() ? "" : ",", mb);
        list += text;
    }
    std::printf("one_sided audio_s=%.0f wall_s=%.2f out_mb=%.2f rss_mb=%s own_pool=%zu remote_pool=%zu\n", audioSeconds,
                wall, outMb, list.c_str(), ownPool, remotePool);
}

} // namespace

int main(int argc, char** argv)
{
    std::string ownPath, remotePath, out;
    ChannelMode mode = ChannelMode::Stereo;
    unsigned rate = 16000, kbps = 64;
    bool realtime = false;
    bool oneSided = false;
    double generate = 0;
    int mixerSleepMs = kMixerIdleSleepMs;
    int repeat = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Fail("missing value for " + a);
            return argv[++i];
        };
        if (a == "--own")
            ownPath = value();
        else if (a == "--remote")
            remotePath = value();
        else if (a == "--mode")
            mode = static_cast<ChannelMode>(std::stoi(value()));
        else if (a == "--rate")
            rate = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--kbps")
            kbps = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--out")
            out = value();
        else if (a == "--realtime")
            realtime = true;
        else if (a == "--one-sided")
            oneSided = true;
        else if (a == "--generate")
            generate = std::stod(value());
        else if (a == "--repeat")
            repeat = std::max(1, std::stoi(value()));
        else if (a == "--mixer-sleep-ms")
            mixerSleepMs = std::stoi(value());
        else
            Fail("unknown argument " + a);
    }
    if (ownPath.empty() || (remotePath.empty() && !oneSided))
        Fail("usage: pipeline --own OWN.raw --remote REMOTE.raw --mode M --rate HZ --kbps K --out FILE.mp3 "
             "[--realtime] | --generate SECONDS --own OWN.raw --remote REMOTE.raw");
    if (generate > 0) {
        Generate(ownPath, generate, 1);
        Generate(remotePath, generate, 2);
        return 0;
    }
    if (out.empty())
        Fail("--out is required");

    std::FILE* probe = std::fopen(ownPath.c_str(), "rb");
    if (!probe)
        Fail("cannot open " + ownPath);
    std::fseek(probe, 0, SEEK_END);
    const double audioSeconds = double(std::ftell(probe)) / (2.0 * kInputSampleRate);
    std::fclose(probe);

    // The capture object records to path + ".mp3".
    QString base = QString::fromStdString(out);
    if (base.endsWith(".mp3"))
        base.chop(4);

    g_mixerTimings = MixerTimings{mixerSleepMs, kMixerEmptyRecheckMs};
    if (oneSided) {
        OneSided(ownPath, base, mode, rate, kbps, realtime, audioSeconds);
        return 0;
    }
    // Each round streams the audio, then encodes it directly; the best round of each counts, so
    // that other work on a shared machine does not count as pipeline overhead.
    double cpu = 0, wall = 0, direct = 0;
    bool checked = true;
    for (int round = 0; round < repeat; ++round) {
        const Run run = StreamThroughCapture(ownPath, remotePath, base, mode, rate, kbps, realtime);
        if (mode == ChannelMode::Stereo || mode == ChannelMode::JointStereo)
            checked = CheckOutput(base + ".mp3", audioSeconds) && checked;
        const double d = DirectEncode(ownPath, remotePath, mode, rate, kbps, base + ".direct.mp3");
        if (round == 0 || run.cpu < cpu)
            cpu = run.cpu;
        if (round == 0 || run.wall < wall)
            wall = run.wall;
        if (round == 0 || d < direct)
            direct = d;
    }
    std::printf("cpu_s=%.2f wall_s=%.2f peak_rss_mb=%.1f direct_cpu_s=%.2f ratio=%.3f realtime_x=%.1f\n", cpu, wall,
                PeakRssMb(), direct, direct > 0 ? cpu / direct : 0.0, wall > 0 ? audioSeconds / wall : 0.0);
    return checked ? 0 : 1;
}
