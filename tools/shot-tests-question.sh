#!/usr/bin/env bash
# Makes docs/tests-question.png: the Tests page connected to a simulated
# tracker, the "Status LED" test asking its yes/no question as buttons.
# Drives the program with xdotool on a virtual display (Xvfb).
#   tools/shot-tests-question.sh [OUT.png]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/docs/tests-question.png}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
stage="${VESKA_BUILD_DIR:-$here/build}/stage"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "shot-tests-question: $tool is missing (Debian: xvfb, xdotool, imagemagick)" >&2; exit 1; }
done
work="$(mktemp -d /tmp/veska-shot-XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT INT TERM

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VESKA_SIM_DIR="$work/sim"
export XDG_RUNTIME_DIR="$work/runtime" VESKA_TIME_SCALE=0.05
mkdir -p "$XDG_CONFIG_HOME/Quorvane" "$VESKA_SIM_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The program opens on the Tests page.
cat > "$XDG_CONFIG_HOME/Quorvane/VESKA Tools.conf" <<CONF
[MainWindow]
CurrentPage=Testing
CONF

"$stage/bin/veska_devsim" --fs "$work/fs" --serial 790012301 --startup-ms 0 --log-rate 0 >/dev/null &
pids+=($!)
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

"$stage/bin/veska_tools" -geometry 1200x760+0+0 >/dev/null 2>&1 &
pids+=($!)
sleep 4
# Tool bar of the page at 1200x760: Connect, then (once the tests are
# listed) the last row, Status LED, and Run current test.
xdotool mousemove 725 44 click 1
sleep 4
xdotool mousemove 200 96 click 1
sleep 0.5
xdotool key End
sleep 0.5
xdotool mousemove 794 44 click 1
sleep "${VESKA_SHOT_DELAY:-3}"
import -window root -crop 1200x760+0+0 +repage "$out"
echo "shot-tests-question: saved $out"
