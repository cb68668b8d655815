#pragma once
// Numbers and texts of desktop calls: calls of any voice program, recorded through the desktop's
// sound server (PulseAudio, or PipeWire's PulseAudio service) instead of the Skype link.
#include "audio/AudioConstants.h"

// Both sides are asked of the server as the Skype client sends them: 16000 Hz, mono, signed
// 16-bit little-endian, handed on in kBlockBytes blocks.
constexpr int kDesktopChannels = 1;
// How much the server gathers before it hands a record stream's audio over (100 ms): small
// enough for the level meters, large enough to keep the wake-ups few.
constexpr int kDesktopFragmentBytes = 10 * kBlockBytes;

// A call of known programs: both sides are handed on together this long behind the time line
// the microphone sets, so the audio of the program's playback streams (each recorded on its own,
// a fragment at a time) has arrived before its place is handed on.
constexpr int kDesktopTimelineDelayMs = 300;
// A stream whose audio comes this much later than its samples so far say has had a gap (it was
// paused, moved or reopened): its audio goes where the time line is when it comes.
constexpr int kDesktopStreamGapMs = 60;
// A playback stream this far ahead of the time line is placed by the time line again.
constexpr int kDesktopStreamAheadMs = 1000;

// A program's capture stream that moved is looked at again this long after the move is told, when
// the server has linked it to its new source.
constexpr int kDesktopRelinkMs = 300;

// After the server goes away or a device is unplugged, a new connection (to the default
// device) is tried this often until it succeeds.
constexpr int kDesktopReconnectMs = 1000;
// An automatically started recording ends this long after the last capture stream of another
// program closed (a program that reopens its microphone at once does not split the call).
constexpr int kDesktopCallEndDelayMs = 4000;

// Names Kestrel's own connections carry on the server; the watcher leaves them out.
inline constexpr const char* kDesktopClientName = "Kestrel";
inline constexpr const char* kDesktopOwnStreamName = "Kestrel: own side";
inline constexpr const char* kDesktopRemoteStreamName = "Kestrel: remote side";
inline constexpr const char* kDesktopPlaybackStreamName = "Kestrel: remote side, a program's playback";

// The partner of a desktop call started by hand, when no program is known.
inline constexpr const char* kDesktopCallName = "Desktop call";
// Between the names of a desktop call's programs in its recording's name.
inline constexpr const char* kDesktopNameSeparator = ", ";
// The name of the default device in the options' device lists.
inline constexpr const char* kDesktopDefaultDevice = "Default";

// The longest the options wait for the sound server to list its devices (on its own thread).
constexpr int kDesktopQueryMs = 3000;
