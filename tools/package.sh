#!/usr/bin/env bash
# ./x package, after the Release build: CPack makes the Debian package, then the checks a
# distribution would run on it. Any error fails the command; lintian's warnings are listed.
#   tools/package.sh <build dir>
set -euo pipefail
BUILD=$(cd "$1" && pwd)
cd "$BUILD"
rm -f kestrel_*.deb
cpack -G DEB >cpack.log || { cat cpack.log >&2; exit 1; }
DEB=$(ls kestrel_*.deb)

# The files as they would be installed.
ROOTFS=$BUILD/package-root
rm -rf "$ROOTFS"
dpkg-deb -x "$DEB" "$ROOTFS"

failed=0
check() { # name command...
  local name=$1 out
  shift
  if out=$("$@" 2>&1); then
    echo "package: $name passed"
  else
    echo "package: $name FAILED" >&2
    failed=1
  fi
  [ -z "$out" ] || sed 's/^/    /' <<<"$out"
}

quiet() { # command...: fails when the command fails or has anything to say
  local out
  out=$("$@" 2>&1) || { echo "$out"; return 1; }
  [ -z "$out" ] || { echo "$out"; return 1; }
}

# Its hints count: an entry with one is shown in the wrong place of some menus.
check "desktop-file-validate" quiet desktop-file-validate "$ROOTFS"/usr/share/applications/*.desktop
check "appstreamcli validate" appstreamcli validate --no-net --explain "$ROOTFS"/usr/share/metainfo/*.metainfo.xml
# Lintian fails on errors only; its warnings and notes are shown for the release notes.
check "lintian" lintian --fail-on error --display-info --tag-display-limit 0 "$DEB"
check "manual page" bash -c "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l '$ROOTFS/usr/share/man/man1/kestrel.1.gz' 2>&1 >/dev/null | (! grep .)"
((failed == 0)) || exit 1

echo "package: $BUILD/$DEB"
echo "package: size $(stat -c %s "$DEB") bytes, installed $(dpkg-deb -f "$DEB" Installed-Size) KiB"
echo "package: Depends: $(dpkg-deb -f "$DEB" Depends)"
