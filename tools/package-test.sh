#!/usr/bin/env bash
# ./x package test: the package built by ./x package installed into this machine with apt-get,
# the installed Kestrel asked for its version and made to record the demo call beside skypesim,
# then the package removed and purged. The user's settings, history and recordings must come
# through the removal byte for byte, and nothing the package installed may be left.
# Needs root (or sudo) for apt-get; a Kestrel package already installed is replaced and removed.
#   tools/package-test.sh <build dir of ./x package>
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEB=$(ls "$BUILD"/kestrel_*.deb)
VERSION=$(dpkg-deb -f "$DEB" Version)
WORK=$BUILD/package-test
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
apt() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >>"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log" >&2; exit 1; }; }
fail() { echo "package test: FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

rm -rf "$WORK"
mkdir -p "$WORK"

# A failed run does not leave the package behind.
cleanup() {
  if dpkg-query -W kestrel >/dev/null 2>&1; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q purge kestrel >>"$WORK/apt.log" 2>&1 || true
  fi
}
trap cleanup EXIT

step "apt-get install $DEB"
apt install "$DEB"
[ "$(dpkg-query -W -f='${Status} ${Version}' kestrel)" = "install ok installed $VERSION" ] || fail "kestrel $VERSION is not installed"
dpkg-query -L kestrel | sort >"$WORK/files"
for f in /usr/bin/kestrel /usr/share/applications/net.kestrel_recorder.Kestrel.desktop \
         /usr/share/metainfo/net.kestrel_recorder.Kestrel.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/kestrel.png /usr/share/icons/hicolor/scalable/apps/kestrel.svg \
         /usr/share/man/man1/kestrel.1.gz /usr/share/doc/kestrel/copyright; do
  [ -f "$f" ] || fail "$f was not installed"
done
[ "$(man -w kestrel)" = /usr/share/man/man1/kestrel.1.gz ] || fail "man does not find kestrel(1)"

step "kestrel --version"
out=$(/usr/bin/kestrel --version)
echo "   $out"
[ "$out" = "Kestrel $VERSION" ] || fail "--version printed '$out'"

# The menu entry's icon as a menu shows it: 48 px on a light menu row beside the entry's name.
step "the menu icon at 48 px: $WORK/menu-icon-48.png"
convert -size 220x64 xc:'#f6f5f4' \
  /usr/share/icons/hicolor/48x48/apps/kestrel.png -geometry +8+8 -composite \
  -font DejaVu-Sans -pointsize 18 -fill '#202020' -annotate +68+39 \
  "$(sed -n 's/^Name=//p' /usr/share/applications/net.kestrel_recorder.Kestrel.desktop)" \
  "$WORK/menu-icon-48.png"

step "the installed Kestrel records the demo call"
# In a network namespace of its own where one can be made, so the fixed audio ports are free.
NETNS=()
if [ -z "${KESTREL_NETNS:-}" ] && $SUDO unshare --net true 2>/dev/null; then
  NETNS=($SUDO unshare --net env KESTREL_NETNS=1 bash -c 'ip link set lo up && exec "$@"' netns)
fi
DEMO=$WORK/user
"${NETNS[@]}" env KESTREL_PROGRAM=/usr/bin/kestrel KESTREL_DEMO_DIR="$DEMO" "$ROOT/tools/demo.sh" "$BUILD" \
  | sed 's/^/   /'
grep -q "<rec" "$DEMO/data/Morvex/record.xml" || fail "no history entry"
ls "$DEMO"/home/Documents/Morvex/*.mp3 >/dev/null || fail "no recording"
[ -s "$DEMO/config/Morvex/registry.reg" ] || fail "no settings"

# What removal must not change: the demo user's files, and the invoking user's own Kestrel
# folders if there are any.
snapshot() {
  local d
  for d in "$DEMO" "$HOME/.config/Morvex" "$HOME/.local/share/Morvex" "$HOME/.local/state/Morvex" \
           "$HOME/Documents/Morvex" "$HOME/.config/autostart"; do
    [ -e "$d" ] && find "$d" -type f -print0 | sort -z | xargs -0r sha256sum
  done
  return 0
}
snapshot >"$WORK/before"
echo "   $(wc -l <"$WORK/before") user files kept aside, among them $(grep -c '\.mp3$' "$WORK/before") recording(s)"

step "apt-get remove kestrel, then purge"
# Removal runs as if in the demo user's home, its folders where they are by default (~/.config,
# ~/.local/share), so whatever the package's scripts did to "the user's" settings, history or
# recordings would show in the demo user's files.
mkdir -p "$DEMO/home/.local"
ln -s ../config "$DEMO/home/.config"
ln -s ../../data "$DEMO/home/.local/share"
apt() { $SUDO env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME DEBIAN_FRONTEND=noninteractive \
  HOME="$DEMO/home" apt-get -y -q "$@" >>"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log" >&2; exit 1; }; }
apt remove kestrel
[ ! -e /usr/bin/kestrel ] || fail "/usr/bin/kestrel is still there after removal"
# With no configuration files removal forgets the package; a purge is left only when dpkg kept some.
if dpkg-query -W kestrel >/dev/null 2>&1; then
  apt purge kestrel
fi
if dpkg-query -W -f='${Status}' kestrel 2>/dev/null | grep -q installed; then
  fail "dpkg still knows kestrel: $(dpkg-query -W -f='${Status}' kestrel)"
fi
left=$(while read -r f; do [ -f "$f" ] && echo "$f"; done <"$WORK/files" || true)
[ -z "$left" ] || fail "files left after purge: $left"

snapshot >"$WORK/after"
diff -u "$WORK/before" "$WORK/after" || fail "removing the package changed the user's files"
echo "== package test passed: installed, recorded, removed; the user's files unchanged"
