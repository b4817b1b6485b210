#!/usr/bin/env bash
# Builds the Debian package veska-tools_<version>_<arch>.deb into the folder
# given (default: the current folder), from the build set up by tools/setup.sh.
#   ./tools/package.sh [OUT_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$PWD}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
"$here/tools/setup.sh"
build="${VESKA_BUILD_DIR:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
for deb in "$work"/*.deb; do
  mv "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
