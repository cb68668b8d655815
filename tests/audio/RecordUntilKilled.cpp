// Child process of the kill test: records both sides of a call into the path it is given, with
// Kestrel's own timings and settings, prints "ready <own port>" and goes on until it is killed.
#include <QCoreApplication>
#include <QString>

#include <cstdio>

#include <unistd.h>

#include "audio/AudioCapture.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    AudioCapture capture(CaptureConfig{0, 0});
    capture.SetRerequestAudioHook([] {});
    capture.StartServers();
    if (!capture.OwnServerStarted() ||
        !capture.StartRecording(QString::fromLocal8Bit(argv[1]), 32000, 64, ChannelMode::Stereo))
        return 1;
    capture.SetSide(RecordSide::Both);
    capture.SetRecordingState(RecordingState::Recording);
    std::printf("ready %u\n", unsigned(capture.OwnPort()));
    std::fflush(stdout);
    for (;;)
        pause();
}
