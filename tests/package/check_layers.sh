#!/usr/bin/env bash
# The layers hold as the code's own includes draw them: a library includes
# only from its own layer or below. Bottom to top: platform/; vbx/ and
# plugins/; engine/; gui/; app/. cli/ and tools/ sit beside app/ but never
# reach gui/. Each quoted include is resolved against the include roots the
# build gives (platform/, engine/, gui/, the tree for vbx/) and the including
# file's own folder; the layer of the file it names is what counts.
set -uo pipefail
src="${1:?usage: check_layers.sh SOURCE_DIR}"
cd "$src" || exit 2

rank() {
  case "$1" in
    platform/*) echo 0 ;;
    vbx/* | plugins/*) echo 1 ;;
    engine/*) echo 2 ;;
    gui/*) echo 3 ;;
    app/* | cli/* | tools/*) echo 4 ;;
    *) echo -1 ;;
  esac
}

bad=0
while IFS= read -r file; do
  case "$file" in */tests/*) continue ;; esac
  from=$(rank "$file")
  [ "$from" -lt 0 ] && continue
  dir=$(dirname "$file")
  while IFS= read -r inc; do
    target=""
    for root in "$dir" platform engine gui .; do
      if [ -f "$root/$inc" ]; then target="$root/$inc"; break; fi
    done
    [ -z "$target" ] && continue   # Qt, Lua, system headers, generated forms
    target=$(realpath --relative-to=. "$target")
    to=$(rank "$target")
    [ "$to" -lt 0 ] && continue
    if [ "$to" -gt "$from" ]; then
      echo "layering: $file includes $inc ($target), a layer above it" >&2
      bad=1
    fi
    case "$file" in cli/* | tools/*)
      case "$target" in gui/*) echo "layering: $file includes $inc ($target): no widgets in $file's program" >&2; bad=1 ;; esac ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard '*.h' '*.cpp' 2>/dev/null || find platform vbx plugins engine gui app cli tools -name '*.h' -o -name '*.cpp')

# No top-level include tree beside the libraries.
if [ -d include ]; then echo "layering: include/ is back; headers belong beside their sources" >&2; bad=1; fi
[ "$bad" = 0 ] && echo "layers: every include points down or sideways"
exit "$bad"
