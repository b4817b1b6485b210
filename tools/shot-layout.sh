#!/usr/bin/env bash
# Makes the README pictures of the first start on a 1366x768 display:
#   docs/layout-1366.png       the default layout in engineering mode, two trackers
#   docs/logs-port-busy.png    Logs: Connect to a tracker another program holds,
#                              the reason said on the page
#   tools/shot-layout.sh [DOCS_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
docs="${1:-$here/docs}"
case "$docs" in /*) ;; *) docs="$PWD/$docs" ;; esac
stage="${VESKA_BUILD_DIR:-$here/build}/stage"
command -v xdotool >/dev/null || { echo "shot-layout: needs xdotool (apt-get install xdotool)"; exit 1; }
work="$(mktemp -d /tmp/veska-shot-XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT INT TERM

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VESKA_SIM_DIR="$work/sim"
export VESKA_SHOT_SIZE=1366x768 VESKA_SHOT_SCREEN=1366x768
# One runtime folder for every program here, so that they see each other's port locks.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$VESKA_SIM_DIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
for i in 1 2; do
  "$stage/bin/veska_devsim" --index "$i" --fs "$work/fs$i" --serial "79001230$i" --log-rate 20 >/dev/null &
  pids+=($!)
done
sleep 1

# A first start: no settings at all.
VESKA_SHOT_DELAY=5 "$here/run" --screenshot "$docs/layout-1366.png" -- /useovr

# Another program holds the first tracker; Connect on the Logs page.
"$stage/bin/veska_cli" log RA14Z-SIM-1 --timeout 120 >/dev/null 2>&1 &
pids+=($!)
sleep 1
VESKA_SHOT_DELAY=5 VESKA_SHOT_ACTION="xdotool mousemove 51 375 click 1; sleep 1; ${CONNECT_CLICK:-xdotool mousemove 469 50 click 1}; sleep 2" \
  "$here/run" --screenshot "$docs/logs-port-busy.png" -- /useovr
