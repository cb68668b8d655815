#!/usr/bin/env bash
# CPU cost of recording a desktop call in real time: Kestrel (built in BUILD) records a call of
# a stand-in voice program through a private SERVER (pulseaudio, the default, or pipewire; see
# tools/sound-server.sh) for SECONDS (300 by default) while a tone goes into the microphone and
# the program plays noise through the speakers (what Kestrel records of the remote side: that
# program's own playback stream), and the script reports Kestrel's user+system CPU time over that
# stretch as a percentage of one core. A reference run then records the same two streams for as
# long with parec and encodes them with the lame program at Kestrel's default settings, and the
# script prints Kestrel's CPU time as a ratio to the reference's. BAR says where Kestrel's bar is:
# "shown" (the default: offscreen, the bar shown with its level meters moving) or "tray" (a
# desktop with a tray under Xvfb; Kestrel starts hidden into the tray, where it mostly lives).
#   bench/desktop/desktop_cpu.sh [BUILD] [SECONDS] [SERVER] [BAR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECONDS_TO_RUN=${2:-300}
SERVER=${3:-pulseaudio}
BAR=${4:-shown}
WORK=$(mktemp -d /tmp/kestrel-desktop-cpu-XXXXXX)
mkdir -p "$WORK/home" "$WORK/config/Morvex" "$WORK/data" "$WORK/runtime"
chmod 700 "$WORK/runtime"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_RUNTIME_DIR=$WORK/runtime
export QT_QPA_PLATFORM=offscreen
HIDE=
[ "$BAR" = tray ] && HIDE='"starthide"=hex:01\r\n'
printf 'Windows Registry Editor Version 5.00\r\n\r\n[software\\Morvex\\config]\r\n"desktopcalls"=hex:01\r\n"desktopautostart"=hex:01\r\n'"$HIDE" \
  >"$WORK/config/Morvex/registry.reg"
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT

if [ "$BAR" = tray ]; then
  command -v trayer >/dev/null || { echo "the tray run needs trayer (./x bench installs it)" >&2; exit 1; }
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  PIDS+=($!)
  export QT_QPA_PLATFORM=xcb DISPLAY=":$n"
  within_10s() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }
  within_10s xwininfo -root >/dev/null 2>&1 || { echo "Xvfb :$n did not start" >&2; exit 1; }
  trayer --edge top --align right >/dev/null 2>&1 &
  PIDS+=($!)
  # Kestrel hides into a tray only when one is there as it starts: without it the run would
  # measure the bar shown.
  tray_up() { xwininfo -root -tree 2>/dev/null | grep -q '"trayer"'; }
  within_10s tray_up || { echo "no tray came up" >&2; exit 1; }
  sleep 0.5
fi

. "$ROOT/tools/sound-server.sh"
start_sound_server "$SERVER" "$WORK/pulse"

# Both sides talk the whole time (real time: the server plays at its clock); the far side is the
# call program's playback.
talk() {
  sox -n -r 16000 -c 1 -b 16 -t raw - synth "$1" sine 440 vol 0.3 |
    pacat --playback --raw --rate=16000 --channels=1 --format=s16le --device=kestrel_mic_in &
  sox -n -r 16000 -c 1 -b 16 -t raw - synth "$1" pinknoise vol 0.3 |
    pacat --playback --raw --rate=16000 --channels=1 --format=s16le --device=kestrel_speakers \
      --property=application.name=Bench &
}
export -f talk

# The reference: parec records the microphone and the speakers' monitor, sox puts the two side by
# side (own left, remote right, as Kestrel does) and lame encodes them as Kestrel does by default:
# stereo, 32 kHz, 64 kbit/s constant, no bit reservoir, no tag. Prints its CPU time over the same
# stretch (the four processes together) and Kestrel's as a ratio to it.
reference_run() {
  local raw=(--raw --rate=16000 --channels=1 --format=s16le) in=(-t raw -r 16000 -e signed -b 16 -c 1) pids=()
  mkfifo "$WORK/own.fifo" "$WORK/remote.fifo" "$WORK/both.fifo"
  parec "${raw[@]}" --device=kestrel_mic >"$WORK/own.fifo" &
  pids+=($!)
  parec "${raw[@]}" --device=kestrel_speakers.monitor >"$WORK/remote.fifo" &
  pids+=($!)
  sox -M "${in[@]}" "$WORK/own.fifo" "${in[@]}" "$WORK/remote.fifo" -t raw - >"$WORK/both.fifo" &
  pids+=($!)
  # lame reads the pipe as its standard input: given the fifo's name it may open it as a file and
  # seek in it, and then ends at once now and then.
  lame --quiet -r -s 16 --bitwidth 16 --signed --little-endian -m s --resample 32 -b 64 --cbr --nores -t \
    - "$WORK/reference.mp3" <"$WORK/both.fifo" &
  pids+=($!)
  PIDS+=("${pids[@]}")
  talk "$SECONDS_TO_RUN"
  ticks() {
    local sum=0 p
    for p in "${pids[@]}"; do
      [ -r "/proc/$p/stat" ] || { echo "reference: process $p ended early" >&2; continue; }
      sum=$((sum + $(awk '{print $14 + $15}' "/proc/$p/stat")))
    done
    echo $sum
  }
  local t0 t1
  t0=$(ticks)
  sleep "$SECONDS_TO_RUN"
  t1=$(ticks)
  kill "${pids[@]}" 2>/dev/null || true
  awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v s="$SECONDS_TO_RUN" -v k="$(cat "$WORK/kestrel.cpu")" \
    'BEGIN { cpu = t / hz; printf "reference (parec, sox, lame): %.2f s of CPU = %.2f %% of one core; Kestrel / reference = %.3f\n", cpu, 100 * cpu / s, (cpu > 0 ? k / cpu : 0) }'
}

WORK=$WORK SECONDS_TO_RUN=$SECONDS_TO_RUN BUILD=$BUILD SERVER=$SERVER BAR=$BAR dbus-run-session -- bash -c '
  set -euo pipefail
  "$BUILD/kestrel" 2>/dev/null &
  KESTREL=$!
  for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/KESTREL_CALLRECORDER.lock" ] && break; sleep 0.1; done
  sleep 1
  parecord --raw --rate=16000 --channels=1 --format=s16le --device=kestrel_mic --property=application.name=Bench /dev/null &
  PROGRAM=$!
  for _ in $(seq 100); do [ "$(pactl list short source-outputs | wc -l)" -ge 3 ] && break; sleep 0.1; done
  talk "$SECONDS_TO_RUN"
  ticks() { awk "{print \$14 + \$15}" "/proc/$KESTREL/stat"; }
  # Each thread'"'"'s ticks by its name (the user-interface thread carries the program'"'"'s name).
  threads() { for t in /proc/$KESTREL/task/*; do printf "%s\t%s\n" "$(cat "$t/comm")" "$(awk "{print \$14 + \$15}" "$t/stat")"; done 2>/dev/null | sort; }
  HZ=$(getconf CLK_TCK)
  threads >"$WORK/threads.0"
  T0=$(ticks); S0=$(date +%s.%N)
  sleep "$SECONDS_TO_RUN"
  T1=$(ticks); S1=$(date +%s.%N)
  threads >"$WORK/threads.1"
  awk -v t="$((T1 - T0))" -v hz="$HZ" -v s0="$S0" -v s1="$S1" \
    "BEGIN { wall = s1 - s0; cpu = t / hz; printf \"desktop call on $SERVER, bar $BAR: %.1f s recorded, Kestrel used %.2f s of CPU = %.2f %% of one core\\n\", wall, cpu, 100 * cpu / wall; printf \"%.3f\", cpu > \"$WORK/kestrel.cpu\" }"
  awk -F "\t" -v hz="$HZ" -v s="$SECONDS_TO_RUN" "NR == FNR { t0[\$1] += \$2; next } { t1[\$1] += \$2 }
    END { line = \"\"; for (n in t1) if (t1[n] > t0[n]) line = line sprintf(\"%s%s %.2f %%\", line == \"\" ? \"\" : \", \", n, 100 * (t1[n] - t0[n]) / hz / s); print \"  by thread: \" line }" \
    "$WORK/threads.0" "$WORK/threads.1"
  kill $PROGRAM; wait $PROGRAM 2>/dev/null || true
  kill -TERM $KESTREL; wait $KESTREL || true
'
reference_run
