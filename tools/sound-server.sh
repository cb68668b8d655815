# Sourced by the desktop demo and benchmark: a private sound server with no sound card, as the
# tests have one (tests/support/PulseServer.cpp). Two null sinks, kestrel_speakers (whose
# monitor is the other party) and kestrel_mic_in (played into), and the microphone kestrel_mic
# made from kestrel_mic_in's monitor; the speakers and the microphone are the defaults.
#   start_sound_server pulseaudio|pipewire DIR
# starts it with its files in DIR, appends its processes to PIDS, exports PULSE_SERVER and
# PULSE_RUNTIME_PATH for the clients, and returns once it answers with both defaults set.
SOUND_SERVER_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

sound_server_env() { # DIR command...: becomes a server process with its folders in DIR (run it with &)
  local dir=$1; shift
  exec env -u PULSE_SERVER -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" XDG_STATE_HOME="$dir/state" \
    XDG_DATA_HOME="$dir/data" PULSE_RUNTIME_PATH="${PULSE_RUNTIME_FOR:-$dir}" "$@"
}

wait_pactl() { # SOCKET: until a server answers there (15 s at most)
  for _ in $(seq 150); do pactl --server="unix:$1" info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "sound server unavailable: nothing answers on $1" >&2
  return 1
}

start_sound_server() {
  local kind=$1 dir=$2
  mkdir -p "$dir"
  chmod 700 "$dir"
  case "$kind" in
    pulseaudio)
      sound_server_env "$dir" pulseaudio --daemonize=no -n --system=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target=stderr -L "module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
        -L "module-null-sink sink_name=kestrel_speakers" -L "module-null-sink sink_name=kestrel_mic_in" \
        -L "module-remap-source master=kestrel_mic_in.monitor source_name=kestrel_mic" 2>"$dir/server.log" &
      PIDS+=($!)
      wait_pactl "$dir/native" || return 1
      ;;
    pipewire)
      mkdir -p "$dir/wireplumber" "$dir/starting"
      cp -r "$SOUND_SERVER_TOOLS/pipewire/wireplumber/." "$dir/wireplumber/"
      sound_server_env "$dir" pipewire -c "$SOUND_SERVER_TOOLS/pipewire/pipewire.conf" 2>"$dir/pipewire.log" &
      PIDS+=($!)
      for _ in $(seq 150); do [ -S "$dir/pipewire-0" ] && break; sleep 0.1; done
      sound_server_env "$dir" wireplumber 2>"$dir/wireplumber.log" &
      PIDS+=($!)
      # The PulseAudio service's socket is moved where the clients look once the microphone
      # and the defaults are there.
      PULSE_RUNTIME_FOR=$dir/starting sound_server_env "$dir" pipewire-pulse \
        -c "$SOUND_SERVER_TOOLS/pipewire/pipewire-pulse.conf" 2>"$dir/pipewire-pulse.log" &
      PIDS+=($!)
      wait_pactl "$dir/starting/native" || return 1
      pactl --server="unix:$dir/starting/native" load-module module-remap-source \
        master=kestrel_mic_in.monitor source_name=kestrel_mic >/dev/null
      ;;
    *)
      echo "unknown sound server: $kind (pulseaudio or pipewire)" >&2
      return 2
      ;;
  esac
  local socket=$dir/native
  [ "$kind" = pipewire ] && socket=$dir/starting/native
  pactl --server="unix:$socket" set-default-sink kestrel_speakers
  pactl --server="unix:$socket" set-default-source kestrel_mic
  for _ in $(seq 150); do
    pactl --server="unix:$socket" info 2>/dev/null | grep -q "^Default Sink: kestrel_speakers$" && break
    sleep 0.1
  done
  [ "$kind" = pipewire ] && mv "$socket" "$dir/native"
  export PULSE_SERVER=unix:$dir/native PULSE_RUNTIME_PATH=$dir
}
