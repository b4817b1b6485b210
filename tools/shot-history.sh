#!/usr/bin/env bash
# Makes docs/history-view.png: a few production runs of simulated trackers
# (passed, failed, one killed half-way) recorded by veska_cli prodtest, then
# the program's Tests-D page on its History view (./run --screenshot).
#   tools/shot-history.sh [OUT.png]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$here/docs/history-view.png}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
stage="${VESKA_BUILD_DIR:-$here/build}/stage"
work="$(mktemp -d /tmp/veska-shot-XXXXXX)"
sims=()
cleanup() { for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT INT TERM

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VESKA_SIM_DIR="$work/sim"
mkdir -p "$XDG_CONFIG_HOME/Quorvane" "$VESKA_SIM_DIR"
# The page opens on History; the runs carry a station name.
cat > "$XDG_CONFIG_HOME/Quorvane/VESKA Tools.conf" <<CONF
[MainWindow]
CurrentPage=DevTest

[DeviceTestPage]
View=history

[Records]
station=line-1
CONF

sim() {   # index serial factory [args...]
  local i=$1 serial=$2 factory=$3; shift 3
  VESKA_TIME_SCALE=0.05 "$stage/bin/veska_devsim" --index "$i" --fs "$work/fs$i" --serial "$serial" \
    --factory "$factory" --log-rate 0 "$@" >/dev/null &
  sims+=($!)
}
sim 1 790012301 3100201
sim 2 790012302 3100202
sim 3 790012303 3100203
sim 4 790012304 3100204 --fault verify-fail
sleep 1
cli() { VESKA_TIME_SCALE=0.05 "$stage/bin/veska_cli" "$@"; }
cli prodtest RA14Z-SIM-1 RA14Z-SIM-2 RA14Z-SIM-3 --operator "A. Petrova" >/dev/null || true
cli prodtest RA14Z-SIM-4 --operator "A. Petrova" >/dev/null || true
cli prodtest RA14Z-SIM-1 --operator "I. Sidorov" >/dev/null || true
# Another tracker on the port of SIM-3 once its first test is done: the next
# restart in the plan finds it.
VESKA_TIME_SCALE=0.05 "$stage/bin/veska_cli" prodtest RA14Z-SIM-3 --operator "I. Sidorov" >/dev/null 2>&1 &
swapped=$!
sleep 5
values="$work/fs3/yaffs/serial_param/current/param/values.lua"
sed -i "s/{ 'number_device', 790012303 }/{ 'number_device', 790012399 }/; s/{ 'factory_number', '3100203' }/{ 'factory_number', '3100299' }/" "$values"
wait "$swapped" || true
# A run the program never finished: killed after its first steps.
VESKA_TIME_SCALE=0.05 "$stage/bin/veska_cli" prodtest RA14Z-SIM-2 --operator "I. Sidorov" >/dev/null 2>&1 &
victim=$!
sleep 5
kill -9 "$victim" 2>/dev/null || true
wait "$victim" 2>/dev/null || true
cli records

VESKA_SHOT_DELAY="${VESKA_SHOT_DELAY:-6}" "$here/run" --screenshot "$out" -- /useovr
