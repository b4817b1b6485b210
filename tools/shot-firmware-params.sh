#!/usr/bin/env bash
# Makes docs/firmwares-steps.png (a programming run of a simulated tracker
# under way: the step in plain words and the bar) and docs/parameters-ru.png
# (the Parameters page in Russian with a row's hint), each from the program's
# real window on a virtual display, driven with xdotool.
#   tools/shot-firmware-params.sh [OUTDIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
outdir="${1:-$here/docs}"
case "$outdir" in /*) ;; *) outdir="$PWD/$outdir" ;; esac
mkdir -p "$outdir"
stage="${VESKA_BUILD_DIR:-$here/build}/stage"
for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "shot-firmware-params: $tool is missing (apt-get install xvfb xdotool imagemagick python3)" >&2; exit 1; }
done
[ -x "$stage/bin/veska_tools" ] || { echo "shot-firmware-params: build first (./run or tools/setup.sh)" >&2; exit 1; }
work="$(mktemp -d /tmp/veska-shot-XXXXXX)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT INT TERM

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" VESKA_SIM_DIR="$work/sim"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/Quorvane" "$VESKA_SIM_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Protocol waits at a fifth of their length: the run is short, yet each step
# stays on the screen long enough to be caught.
export VESKA_TIME_SCALE="${VESKA_TIME_SCALE:-0.2}"

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

# --pace: bytes at the line rate, so the application takes seconds to send.
"$stage/bin/veska_devsim" --index 1 --fs "$work/fs1" --log-rate 0 --startup-ms 0 --pace >/dev/null 2>&1 &
sim=$!
pids+=($sim)
sleep 1

# A package: boot loader 9 with both image pairs, firmware 2.1.0.
pkg="$work/package"
mkdir -p "$pkg"
python3 - "$pkg" <<'PY'
import os, random, struct, sys
d = sys.argv[1]
rnd = random.Random(7)
def data(n): return rnd.randbytes(n)
boot = bytearray(data(0x20000 + 4096)); boot[516:520] = struct.pack('<I', 9)
app = bytearray(data(600000)); tag = b'VESKA-FW board=VESKA-RA14Z version=2.1.0'; app[100:100 + len(tag)] = tag
for name, body in (('boot.bin', boot), ('app.bin', app), ('map.bin', data(40000))):
    open(os.path.join(d, name), 'wb').write(body)
open(os.path.join(d, 'manifest.json'), 'w').write(
    '{"boot": "boot.bin", "app": "app.bin", "map": "map.bin", "app5": "app.bin", "map5": "map.bin",'
    ' "start_addr": "0x100000", "version": "0x210"}\n')
PY

conf="$XDG_CONFIG_HOME/Quorvane/VESKA Tools.conf"
app=""
start_app() {   # language page
  [ -n "$app" ] && { kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; }
  cat > "$conf" <<CONF
[Language]
Current=$1

[MainWindow]
CurrentPage=$2

[ParamWindow]
ReadOnShow=true
CONF
  "$stage/bin/veska_tools" -geometry 1200x760+0+0 >/dev/null 2>&1 &
  app=$!
  pids+=($app)
  sleep "${VESKA_SHOT_DELAY:-4}"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
shot() { import -window root -crop 1200x760+0+0 +repage "$1"; echo "saved $1"; }

# The Firmwares page: the package typed into its field, Start, then the
# picture once the application is on its way.
start_app "" Flash
click "${PKG_X:-560}" "${PKG_Y:-154}"
xdotool type --delay 5 "$pkg"
xdotool key Return
sleep 1
click "${START_X:-155}" "${START_Y:-408}"
# The application goes out over roughly 60 to 92 % of the bar: the picture is
# taken once the bar's fill reaches 70 % (a pixel there turns blue).
bar_x=$(( ${BAR_LEFT:-288} + (${BAR_RIGHT:-1190} - ${BAR_LEFT:-288}) * 70 / 100 ))
filled() {
  local rgb
  rgb=$(import -window root -crop "1x1+$bar_x+${BAR_Y:-404}" txt:- 2>/dev/null | sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \3/p')
  [ -n "$rgb" ] && set -- $rgb && [ "$2" -gt $(( $1 + 60 )) ]
}
for _ in $(seq 900); do filled && break; sleep 0.1; done
shot "$outdir/firmwares-steps.png"

# The picture is taken half-way through programming: that tracker is left in
# its boot loader. A fresh one (same name) for the Parameters page.
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
"$stage/bin/veska_devsim" --index 1 --fs "$work/fs1b" --log-rate 0 --startup-ms 0 >/dev/null 2>&1 &
pids+=($!)
sleep 1
# The Parameters page in Russian: read on show, a row picked for its hint.
start_app ru Device
sleep 4
click "${ROW_X:-200}" "${ROW_Y:-300}"
sleep 0.5
shot "$outdir/parameters-ru.png"
