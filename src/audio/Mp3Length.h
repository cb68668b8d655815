#pragma once
// How much sound an MP3 file really holds, read from its frame headers: the whole frames from
// the start up to the first one that is cut short or broken (a file that stopped growing when the
// disk filled up or the program was killed). Only MPEG audio layer III, as Kestrel writes it
// (no "Info" header frame).
#include <QString>

#include <cstdint>
#include <optional>

struct Mp3Length {
    std::int64_t frames = 0;  // whole frames of sound
    std::int64_t samples = 0; // samples per channel in them
    int sampleRate = 0;       // of the first frame
    std::int64_t WholeSeconds() const { return sampleRate > 0 ? samples / sampleRate : 0; }
};

// The length of the file at path; nothing when it cannot be read. A file of no frames at all
// (empty, or cut before the first) has length 0.
std::optional<Mp3Length> MeasureMp3(const QString& path);
