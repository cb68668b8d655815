#!/usr/bin/env bash
# Kestrel's source folders stand in layers. A file may include headers of its own folder and of
# any folder in a lower layer; never of a sibling in its own layer, of a higher layer, or of a
# folder this table does not know. Layers 0-5 are the core (library kestrel_core, no widgets),
# layers 6-8 the windows (library kestrel_gui), and each folder's CMakeLists.txt must add its
# sources to the library of its layer.
#
#   tools/check-layers.sh [src-dir]     (default: the src folder beside this script's folder)
#
# Prints one line per broken rule (file:line: rule) and exits 1 when there is any.
set -euo pipefail

# folder layer, lowest first
LAYERS='
platform      0
audio         1
update        1
history       1
settings      2
skype         3
chat          4
desktop       4
recorder      5
ui            6
options       7
historywindow 7
app           8
'
CORE_TOP=5 # layers up to this one are kestrel_core, the rest kestrel_gui

SRC=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
if [ ! -d "$SRC" ]; then
  echo "check-layers: no source folder $SRC" >&2
  exit 2
fi

# Folders that hold sources (a folder may hold nothing but CMakeLists.txt).
folders=$(find "$SRC" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
mapfile -d '' -t files < <(find "$SRC" -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) -print0 | sort -z)

awk -v layers="$LAYERS" -v coreTop="$CORE_TOP" -v src="$SRC" -v folders="$folders" '
BEGIN {
  n = split(layers, lines, "\n")
  for (i = 1; i <= n; ++i) {
    if (split(lines[i], f, " ") == 2)
      layer[f[1]] = f[2]
  }
  failed = 0
  split(folders, present, "\n")
  for (i in present) {
    d = present[i]
    if (d == "")
      continue
    here[d] = 1
    if (!(d in layer)) {
      printf "%s/%s: folder \"%s\" is in no layer of tools/check-layers.sh\n", src, d, d
      failed = 1
    }
  }
  for (d in layer) {
    if (!(d in here)) {
      printf "%s/%s: the layer table names \"%s\" but there is no such folder\n", src, d, d
      failed = 1
    }
  }
}
function lib(d) { return layer[d] <= coreTop ? "kestrel_core" : "kestrel_gui" }
# Each source line: the folder of the file is the first path part under src.
FNR == 1 {
  rel = substr(FILENAME, length(src) + 2)
  own = rel
  sub(/\/.*/, "", own)
  cmake = (rel == own "/CMakeLists.txt")
  if (cmake)
    added[own] = 1
}
cmake {
  line = $0
  sub(/#.*/, "", line)
  while (match(line, /target_sources[ \t]*\([ \t]*[A-Za-z0-9_]+/)) {
    call = substr(line, RSTART, RLENGTH)
    line = substr(line, RSTART + RLENGTH)
    sub(/target_sources[ \t]*\([ \t]*/, "", call)
    if ((own in layer) && call != lib(own)) {
      printf "%s:%d: %s (layer %d) adds sources to %s; its layer belongs to %s\n", \
        FILENAME, FNR, own, layer[own], call, lib(own)
      failed = 1
    }
  }
  next
}
/^[ \t]*#[ \t]*include[ \t]*"[A-Za-z0-9_]+\// {
  target = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", target)
  sub(/\/.*/, "", target)
  if (target == own || !(own in layer))
    next
  if (!(target in layer)) {
    printf "%s:%d: includes folder \"%s\", which is in no layer\n", FILENAME, FNR, target
    failed = 1
  } else if (layer[target] == layer[own]) {
    printf "%s:%d: %s (layer %d) includes %s, a sibling in the same layer\n", \
      FILENAME, FNR, own, layer[own], target
    failed = 1
  } else if (layer[target] > layer[own]) {
    printf "%s:%d: %s (layer %d) includes %s of the higher layer %d\n", \
      FILENAME, FNR, own, layer[own], target, layer[target]
    failed = 1
  }
}
END {
  for (d in layer) {
    if ((d in here) && !(d in added)) {
      printf "%s/%s/CMakeLists.txt: missing; the folder must add its sources to %s\n", src, d, lib(d)
      failed = 1
    }
  }
  exit failed
}
' "${files[@]}"
