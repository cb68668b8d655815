# The end of a demo, sourced inside its private session: waits up to $1 tenths of a second for the
# history entry (written once the file is finished), ends Kestrel ($KESTREL) and prints the newest
# recording with the history.
demo_finish() {
  for _ in $(seq "$1"); do grep -q "<rec" "$XDG_DATA_HOME/Morvex/record.xml" 2>/dev/null && break; sleep 0.1; done
  kill -TERM "$KESTREL"
  wait "$KESTREL" || true
  MP3=$(ls -t "$HOME/Documents/Morvex/"*.mp3 2>/dev/null | head -n1 || true)
  if [ -z "$MP3" ]; then
    echo "demo: no recording was made" >&2
    exit 1
  fi
  echo "== The recording"
  "$BUILD/tools/demoinfo/kestrel-demoinfo" --mp3 "$MP3" --history "$XDG_DATA_HOME/Morvex/record.xml"
}
