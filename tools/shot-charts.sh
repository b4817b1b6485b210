#!/usr/bin/env bash
# Makes docs/logs-charts.png: the Logs page connected to a simulated tracker
# for 40 seconds, the Charts tab in front.
#   tools/shot-charts.sh [OUT.png]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/docs/logs-charts.png}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
command -v xdotool >/dev/null || { echo "shot-charts: needs xdotool (apt-get install xdotool)"; exit 1; }
work="$(mktemp -d /tmp/veska-shot-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VESKA_SIM_DIR="$work/sim" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$VESKA_SIM_DIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Logs page, Connect, 40 s of telemetry, then the Charts tab over its last minute.
VESKA_SIM_FS="$work/fs" VESKA_SHOT_DELAY=4 \
  VESKA_SHOT_ACTION="xdotool mousemove 51 375 click 1; sleep 1; xdotool mousemove 469 50 click 1; sleep 40; xdotool mousemove 121 443 click 1; sleep 1; xdotool mousemove 280 591 click --repeat 3 1 key ctrl+a type 1; xdotool key Return; sleep 2" \
  "$here/run" --screenshot "$out" -- /useovr
