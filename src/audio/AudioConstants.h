#pragma once
// Numbers of Kestrel's audio path: the two local ports Skype streams a call's audio to, the
// recording states, the PCM block format, the stream servers' limits, the mixer's pools and sleeps.
#include <cstddef>
#include <cstdint>

#include "platform/PlatformConstants.h"

// Ports Skype is told to copy the call's streams to (both servers listen on 127.0.0.1 only).
constexpr std::uint16_t kOwnSidePort = 38377;    // the user's microphone
constexpr std::uint16_t kRemoteSidePort = 38376; // Skype's sound output (the other party)
inline constexpr const char* kListenAddress = "127.0.0.1";

// The recording state the recording controller writes and the receive threads read.
enum class RecordingState : std::int32_t {
    Recording = 256, // a recording was started: blocks are queued
    Paused = 257,    // the user paused it
    Resumed = 258,   // the user resumed it: blocks are queued
    Stopped = 259,   // the recording ended
    Idle = 260,      // no recording since start-up
};

// Which sides of the call a recording takes (also the mixer's choice). The numbers are the ones
// kept in the settings file; a number none of these stand for is taken as the remote side only.
enum class RecordSide : std::int32_t {
    Both = 0,
    Own = 1,
    Remote = 2,
};

// How the MP3 output carries its channels. The numbers are the ones kept in the settings file; a
// number none of these stand for is taken as mono.
enum class ChannelMode : std::int32_t {
    Mono = 0,
    Stereo = 1,
    JointStereo = 2,
};

// PCM as Skype sends it: 16000 Hz, signed 16-bit little-endian, mono, in 10 ms blocks.
constexpr int kInputSampleRate = 16000;
constexpr int kBlockBytes = 320;
constexpr int kBlockSamples = kBlockBytes / 2;

// Stream servers.
constexpr int kMaxSockets = 63; // the listening socket and up to 62 clients
constexpr int kMaxClients = kMaxSockets - 1;
constexpr int kListenBacklog = 64;
constexpr int kReceiveBufferBytes = 1024; // the receive thread's buffer
constexpr int kMaxReceiveBytes = 1022;    // at most this much is read at once

// Level meter: a level is reported on every sixth read, taken from one sample in ten, shifted
// down to 0..512; a falling level drops by at most 4 per update.
constexpr int kLevelReadsBetweenPosts = 5;
constexpr int kLevelSampleStride = 10;
constexpr int kLevelShift = 6;
constexpr int kLevelFallStep = 4;
constexpr int kMaxLevel = 512;

// Mixer.
constexpr std::size_t kPoolInitialBuffers = 1024; // per side, 10.24 s of audio
constexpr int kMixerIdleSleepMs = 300;            // after catching up with the queues
constexpr int kMixerEmptyRecheckMs = 15;          // one more look at a queue still empty
constexpr int kStopPumpSleepMs = 5;               // between event-loop turns while Stop waits
// Both sides recorded: a side that has delivered nothing for this long while the other side has
// gotten more than this far ahead is written as silence, so the file goes on while only one side
// talks. Longer than the stalls a busy client catches up on.
constexpr int kSideGraceMs = 2000;
// A block that comes after its side delivered nothing for this long may follow a gap: once the
// side has had this long to deliver a backlog (settle), the time it is still behind the clock,
// beyond where it stood before, is audio the client never delivered and becomes silence.
constexpr int kSideGapMs = 100;
constexpr int kSideSettleMs = 250;
// Behind the clock by less than this across a gap is taken for jitter, not for missing audio.
constexpr int kSideGapToleranceMs = 50;
constexpr int kBlockMs = 10; // one block of audio

// Recording paths: the path with ".mp3" appended must fit this many UTF-16 units, the
// terminator included. Longer paths are refused.
constexpr int kMaxRecordingPath = 520;
inline constexpr const char* kMp3Extension = ".mp3";

// Playback of a recording (the history player).
constexpr int kPlaybackVolumeMax = 1000;
constexpr int kPlaybackBufferMs = 250; // what the server holds ahead of what it plays
// The playback stream's name and role on the sound server; with this process's id they mark it
// as Kestrel's own playback.
inline constexpr const char* kPlaybackStreamName = "Kestrel: playback";
inline constexpr const char* kPlaybackStreamRole = "music";
inline constexpr const char* kPlaybackClientName = "Kestrel";

// Texts shown to the user.
inline constexpr const char* kPlaybackNoAudioText = "The file holds no MP3 audio that can be played.";
inline constexpr const char* kPlaybackCannotOpenText = "The file cannot be opened.";
inline constexpr const char* kPlaybackNoServerText = "No sound server can be reached (%1).";
inline constexpr const char* kPlaybackServerLostText = "The connection to the sound server was lost (%1).";
inline constexpr const char* kPlaybackStreamFailedText = "The sound server refused to play the recording (%1).";
inline constexpr const char* kPortFailedText =
    "Create socket failed! Please make sure your firewall/anti-virus software does NOT block the port '%1'!";
inline constexpr const char* kPortFailedCaption = "Kestrel";
