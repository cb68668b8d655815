#!/usr/bin/env bash
# What docking costs on an idle X11 desktop. Kestrel runs with "Stick to Skype" on and no client
# window on a private Xvfb that holds N other idle top-level windows; over SECONDS the script
# measures Kestrel's and the X server's CPU time (milliseconds per second, all threads, from
# /proc/<pid>/task/*/schedstat) and their context switches per second. Each Kestrel binary given
# runs in turn for every N (interleaved, ROUNDS times; medians shown); every binary after the
# first is also given as a ratio to the first, the reference. A binary given as nodock:KESTREL
# runs with docking off, which shows what the rest of an idle Kestrel costs.
#   bench/x11/x11_idle.sh [-s SECONDS] [-n "0 50 200"] [-r ROUNDS] KESTREL [KESTREL|nodock:KESTREL...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SECS=20
COUNTS="0 50 200"
ROUNDS=1
while getopts "s:n:r:" opt; do
  case $opt in
    s) SECS=$OPTARG ;;
    n) COUNTS=$OPTARG ;;
    r) ROUNDS=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($#)) || { echo "usage: $0 [-s SECONDS] [-n COUNTS] [-r ROUNDS] KESTREL [KESTREL...]" >&2; exit 2; }
BINARIES=()
for b in "$@"; do
  case $b in
    nodock:*) BINARIES+=("nodock:$(realpath "${b#nodock:}")") ;;
    *) BINARIES+=("$(realpath "$b")") ;;
  esac
done

WORK=$(mktemp -d /tmp/kestrel-x11-idle-XXXXXX)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$WORK"; }
trap cleanup EXIT
# shellcheck disable=SC2046
c++ -O2 -std=c++17 -o "$WORK/idle_windows" "$ROOT/bench/x11/IdleWindows.cpp" $(pkg-config --cflags --libs xcb)

# One measurement: prints "kestrel_ms_per_s kestrel_switches_per_s server_ms_per_s server_switches_per_s".
measure() { # binary windows
  local binary=$1 windows=$2 run=$WORK/run stick=01
  if [[ $binary == nodock:* ]]; then
    binary=${binary#nodock:}
    stick=00
  fi
  rm -rf "$run"
  mkdir -p "$run/home" "$run/config/Morvex" "$run/data" "$run/runtime"
  chmod 700 "$run/runtime"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[software\\Morvex\\config]\r\n"sticksky"=hex:%s\r\n' "$stick" \
    >"$run/config/Morvex/registry.reg"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$run/display" 2>/dev/null &
  local server=$!
  PIDS+=("$server")
  for _ in $(seq 100); do [ -s "$run/display" ] && break; sleep 0.1; done
  local display=:$(head -1 "$run/display")
  DISPLAY=$display "$WORK/idle_windows" "$windows" >"$run/windows" &
  local helper=$!
  PIDS+=("$helper")
  for _ in $(seq 100); do grep -q ready "$run/windows" 2>/dev/null && break; sleep 0.1; done
  env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$run/home" XDG_CONFIG_HOME="$run/config" \
    XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/runtime" BINARY="$binary" SERVER="$server" SECS="$SECS" \
    dbus-run-session -- bash -c '
    set -euo pipefail
    "$BINARY" >/dev/null 2>&1 &
    KESTREL=$!
    for _ in $(seq 200); do [ -e "$XDG_RUNTIME_DIR/KESTREL_CALLRECORDER.lock" ] && break; sleep 0.1; done
    sleep 3 # start-up done
    cpu() { cat /proc/$1/task/*/schedstat 2>/dev/null | awk "{ s += \$1 } END { printf \"%.0f\\n\", s }"; }
    switches() {
      cat /proc/$1/task/*/status 2>/dev/null | awk "/ctxt_switches/ { s += \$2 } END { printf \"%.0f\\n\", s }"
    }
    K0=$(cpu $KESTREL) KS0=$(switches $KESTREL) X0=$(cpu $SERVER) XS0=$(switches $SERVER) T0=$(date +%s.%N)
    sleep "$SECS"
    K1=$(cpu $KESTREL) KS1=$(switches $KESTREL) X1=$(cpu $SERVER) XS1=$(switches $SERVER) T1=$(date +%s.%N)
    kill -TERM $KESTREL; wait $KESTREL 2>/dev/null || true
    awk -v k="$((K1 - K0))" -v ks="$((KS1 - KS0))" -v x="$((X1 - X0))" -v xs="$((XS1 - XS0))" -v t0="$T0" -v t1="$T1" \
      "BEGIN { w = t1 - t0; printf \"%.3f %.1f %.3f %.1f\\n\", k / 1e6 / w, ks / w, x / 1e6 / w, xs / w }"
  '
  kill "$helper" "$server" 2>/dev/null || true
  wait "$helper" "$server" 2>/dev/null || true
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A RESULT
for round in $(seq "$ROUNDS"); do
  for n in $COUNTS; do
    for i in "${!BINARIES[@]}"; do
      figures=$(measure "${BINARIES[$i]}" "$n")
      echo "round $round, $n windows, ${BINARIES[$i]}: $figures" >&2
      RESULT[$i,$n]+="$figures"$'\n'
    done
  done
done

printf '%-8s %-8s %14s %14s %14s %14s\n' binary windows "Kestrel ms/s" "Kestrel cs/s" "server ms/s" "server cs/s"
for n in $COUNTS; do
  for i in "${!BINARIES[@]}"; do
    row=()
    for column in 1 2 3 4; do
      row+=("$(printf '%s' "${RESULT[$i,$n]}" | awk -v c=$column 'NF { print $c }' | median)")
    done
    printf '%-8s %-8s %14.3f %14.1f %14.3f %14.1f\n' "#$i" "$n" "${row[@]}"
    if ((i > 0)); then
      reference=()
      for column in 1 2 3 4; do
        reference+=("$(printf '%s' "${RESULT[0,$n]}" | awk -v c=$column 'NF { print $c }' | median)")
      done
      ratios=()
      for column in 0 1 2 3; do
        ratios+=("$(awk -v a="${row[$column]}" -v b="${reference[$column]}" 'BEGIN { if (b > 0) printf "%.3fx", a / b; else print "-" }')")
      done
      printf '%-8s %-8s %14s %14s %14s %14s\n' "#$i/#0" "$n" "${ratios[@]}"
    fi
  done
done
for i in "${!BINARIES[@]}"; do echo "#$i = ${BINARIES[$i]}"; done
