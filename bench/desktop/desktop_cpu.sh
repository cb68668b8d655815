#!/usr/bin/env bash
# CPU cost of recording a desktop call in real time: Kestrel (built in BUILD) records a call of
# a stand-in voice program through a private SERVER (pulseaudio, the default, or pipewire; see
# tools/sound-server.sh) for SECONDS (300 by default) while a tone goes into the microphone and
# noise through the speakers, and the script reports Kestrel's user+system CPU time over that
# stretch as a percentage of one core.
#   bench/desktop/desktop_cpu.sh [BUILD] [SECONDS] [SERVER]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECONDS_TO_RUN=${2:-300}
SERVER=${3:-pulseaudio}
WORK=$(mktemp -d /tmp/kestrel-desktop-cpu-XXXXXX)
mkdir -p "$WORK/home" "$WORK/config/Morvex" "$WORK/data" "$WORK/runtime"
chmod 700 "$WORK/runtime"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/runtime
export QT_QPA_PLATFORM=offscreen
printf 'Windows Registry Editor Version 5.00\r\n\r\n[software\\Morvex\\config]\r\n"desktopcalls"=hex:01\r\n"desktopautostart"=hex:01\r\n' \
  >"$WORK/config/Morvex/registry.reg"
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

. "$ROOT/tools/sound-server.sh"
start_sound_server "$SERVER" "$WORK/pulse"

SECONDS_TO_RUN=$SECONDS_TO_RUN BUILD=$BUILD SERVER=$SERVER dbus-run-session -- bash -c '
  set -euo pipefail
  "$BUILD/kestrel" 2>/dev/null &
  KESTREL=$!
  for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/KESTREL_CALLRECORDER.lock" ] && break; sleep 0.1; done
  sleep 1
  parecord --raw --rate=16000 --channels=1 --format=s16le --device=kestrel_mic --property=application.name=Bench /dev/null &
  PROGRAM=$!
  for _ in $(seq 100); do [ "$(pactl list short source-outputs | wc -l)" -ge 3 ] && break; sleep 0.1; done
  # Both sides talk the whole time (real time: the server plays at its clock).
  sox -n -r 16000 -c 1 -b 16 -t raw - synth "$SECONDS_TO_RUN" sine 440 vol 0.3 |
    pacat --playback --raw --rate=16000 --channels=1 --format=s16le --device=kestrel_mic_in &
  sox -n -r 16000 -c 1 -b 16 -t raw - synth "$SECONDS_TO_RUN" pinknoise vol 0.3 |
    pacat --playback --raw --rate=16000 --channels=1 --format=s16le --device=kestrel_speakers &
  ticks() { awk "{print \$14 + \$15}" "/proc/$KESTREL/stat"; }
  HZ=$(getconf CLK_TCK)
  T0=$(ticks); S0=$(date +%s.%N)
  sleep "$SECONDS_TO_RUN"
  T1=$(ticks); S1=$(date +%s.%N)
  awk -v t="$((T1 - T0))" -v hz="$HZ" -v s0="$S0" -v s1="$S1" \
    "BEGIN { wall = s1 - s0; cpu = t / hz; printf \"desktop call on $SERVER: %.1f s recorded, Kestrel used %.2f s of CPU = %.2f %% of one core\\n\", wall, cpu, 100 * cpu / wall }"
  kill $PROGRAM; wait $PROGRAM 2>/dev/null || true
  kill -TERM $KESTREL; wait $KESTREL || true
'
