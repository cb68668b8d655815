#!/usr/bin/env bash
# ./x demo desktop [pulseaudio|pipewire]: Kestrel records a call of another voice program through
# the desktop's sound server. A private PulseAudio or PipeWire (tools/sound-server.sh) with two
# null sinks (the speakers, and a virtual microphone fed by the demo) and no sound card; Kestrel with desktop calls and their automatic start switched on;
# a stand-in "voice program" (parecord) opens the microphone, the two sides speak, one into the
# microphone and one through the speakers, and the program closes the microphone again. Then the
# MP3 is decoded back and the history entry shown. Everything lives under the build tree.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SERVER=${2:-pulseaudio}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEMO=$BUILD/demo-desktop
rm -rf "$DEMO"
mkdir -p "$DEMO/home" "$DEMO/config/Morvex" "$DEMO/data" "$DEMO/runtime" "$DEMO/audio"
chmod 700 "$DEMO/runtime"
export HOME=$DEMO/home XDG_CONFIG_HOME=$DEMO/config XDG_DATA_HOME=$DEMO/data XDG_RUNTIME_DIR=$DEMO/runtime
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
SPEAKERS=kestrel_speakers MIC_IN=kestrel_mic_in MIC=kestrel_mic PROGRAM="Voice Chat"

# Desktop calls on, with their automatic start.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[software\\Morvex\\config]\r\n"desktopcalls"=hex:01\r\n"desktopautostart"=hex:01\r\n' \
  >"$DEMO/config/Morvex/registry.reg"

# The two sides: synthetic speech when espeak-ng and sox are there, tones otherwise.
if command -v espeak-ng >/dev/null && command -v sox >/dev/null; then
  espeak-ng -v en -s 150 -w "$DEMO/audio/own-raw.wav" \
    "Hello Alice, this is Kestrel recording a desktop call. My voice goes into the microphone." 2>/dev/null
  espeak-ng -v en+f3 -s 150 -w "$DEMO/audio/remote-raw.wav" \
    "Hi! I am Alice. You hear me through the speakers, on the right channel." 2>/dev/null
  sox "$DEMO/audio/own-raw.wav" -r 16000 -c 1 -b 16 "$DEMO/audio/own.wav"
  sox "$DEMO/audio/remote-raw.wav" -r 16000 -c 1 -b 16 "$DEMO/audio/remote.wav"
else
  sox -n -r 16000 -c 1 -b 16 "$DEMO/audio/own.wav" synth 3 sine 440
  sox -n -r 16000 -c 1 -b 16 "$DEMO/audio/remote.wav" synth 3 sine 660
fi

PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

echo "== A private $SERVER (null sinks, no sound card)"
. "$ROOT/tools/sound-server.sh"
start_sound_server "$SERVER" "$DEMO/pulse"

export BUILD ROOT DEMO SPEAKERS MIC_IN MIC PROGRAM
dbus-run-session -- bash -c '
  set -euo pipefail
  echo "== Kestrel starts (desktop calls on, automatic start on)"
  "$BUILD/kestrel" 2>"$DEMO/kestrel.log" &
  KESTREL=$!
  for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/KESTREL_CALLRECORDER.lock" ] && break; sleep 0.1; done
  sleep 1
  echo "== \"$PROGRAM\" opens the microphone: the call begins"
  parecord --raw --rate=16000 --channels=1 --format=s16le --device=$MIC \
    --property=application.name="$PROGRAM" /dev/null &
  PROGRAM_PID=$!
  # Kestrel records once its own two streams are up beside the program'"'"'s.
  for _ in $(seq 100); do
    [ "$(pactl list short source-outputs | wc -l)" -ge 3 ] && break; sleep 0.1
  done
  echo "== Both sides speak: one into the microphone, one through the speakers"
  paplay --device=$MIC_IN "$DEMO/audio/own.wav"
  paplay --device=$SPEAKERS --property=application.name="$PROGRAM" "$DEMO/audio/remote.wav"
  echo "== \"$PROGRAM\" closes the microphone: the call ends a few seconds later"
  kill $PROGRAM_PID; wait $PROGRAM_PID 2>/dev/null || true
  . "$ROOT/tools/demo/finish.sh"
  demo_finish 200
'
