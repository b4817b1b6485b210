#!/usr/bin/env bash
# Proves the Debian package on a clean system: a fresh Debian bookworm (minbase,
# made with debootstrap) gets `apt install ./veska-tools_*.deb`, an unprivileged
# user starts every program from the PATH, records a device log from a
# simulated tracker and finds it in their data folder, and
# `apt remove --purge veska-tools` must leave nothing of the package behind
# outside the users' folders.
#
#   sudo tools/check-install.sh DEB [WORK_DIR]
#
# DEB       the package made by tools/package.sh
# WORK_DIR  where the system is built (default /var/tmp/veska-check-install);
#           the debootstrap result is kept there as base/ and copied for each
#           run, so a second run needs the network only for apt.
#
# Needs root (debootstrap, chroot, mounts), the network (Debian's archive) and
# a few minutes; it is therefore not part of ./test. Debian packages on the
# host: debootstrap. Exit status 0 when every check passed.
set -uo pipefail

deb="${1:-}"
work="${2:-/var/tmp/veska-check-install}"
mirror="${VESKA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite=bookworm
[ -f "$deb" ] || { echo "usage: $0 DEB [WORK_DIR]" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot, mount)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$0: missing debootstrap (Debian package debootstrap)" >&2; exit 2; }
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"

fails=0
step() { echo "== $*"; }
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
ok() { echo "ok: $*"; }

mkdir -p "$work"
base="$work/base"
root="$work/root"
if [ ! -x "$base/bin/bash" ]; then
  step "debootstrap $suite (minbase) into $base"
  rm -rf "$base"
  debootstrap --variant=minbase "$suite" "$base" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log"; echo "FAIL: debootstrap"; exit 1; }
fi

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null; done
}
trap cleanup EXIT
# A fresh copy of the clean system for every run.
step "fresh system in $root"
rm -rf "$root"
cp -a "$base" "$root"
mount -t proc proc "$root/proc" && mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys" && mounts+=("$root/sys")
# The simulated tracker needs pseudo-terminals of its own.
if mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"; then
  mounts+=("$root/dev/pts")
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx" && mounts+=("$root/dev/ptmx")
else
  mount --bind /dev/pts "$root/dev/pts" && mounts+=("$root/dev/pts")
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
user=tester
in_user() {
  chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="/home/$user" USER="$user" \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="/tmp/runtime-$user" "$@"
}
# Every file and link of the system but the volatile places and users' folders.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./home \
      -o -path ./root -o -path ./run -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt \
      -o -path ./var/lib/dpkg -o -path ./etc/resolv.conf \) -prune -o -print | sort) >"$1"
}

in_root apt-get update -qq >"$work/apt.log" 2>&1 || { tail "$work/apt.log"; echo "FAIL: apt-get update"; exit 1; }
in_root useradd -m -s /bin/bash "$user" || { echo "FAIL: useradd"; exit 1; }
uid=$(in_root id -u "$user")
mkdir -p "$root/tmp/runtime-$user" && chown "$uid:$uid" "$root/tmp/runtime-$user" && chmod 700 "$root/tmp/runtime-$user"
snapshot "$work/files.before"

step "apt install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
# As a user would: apt with its defaults (Recommends too, which brings udev).
if in_root sh -c "cd /tmp && apt install -y ./$(basename "$deb")" >>"$work/apt.log" 2>&1; then
  ok "installed with $(in_root dpkg-query -W -f='${Depends}' veska-tools)"
else
  tail -30 "$work/apt.log"; echo "FAIL: apt install"; exit 1
fi
in_root dpkg -L veska-tools | sort >"$work/package.files"

step "udev reads the rule"
if in_root sh -c 'command -v udevadm' >/dev/null; then
  # udevadm test parses every rules file, ours included, for a tty of this machine.
  in_root udevadm test --action=add /sys/class/tty/ttyS0 >"$work/udev.out" 2>&1
  if grep -q '60-veska-tools.rules' "$work/udev.out" && ! grep -iE '60-veska-tools.rules.*(invalid|error|unknown|failed)' "$work/udev.out"; then
    ok "udevadm test read /usr/lib/udev/rules.d/60-veska-tools.rules without a complaint"
  else
    fail "udevadm test: $(grep -i 'veska\|invalid\|error' "$work/udev.out" | head -5)"
  fi
else
  fail "udev (recommended) was not installed"
fi

step "every library found (only what apt brought for the package is installed)"
for f in "$root"/opt/veska-tools/bin/veska_* "$root"/opt/veska-tools/bin/*.so* "$root"/opt/veska-tools/plugins/*.so; do
  [ -f "$f" ] || continue
  missing=$(in_root ldd "${f#"$root"}" 2>&1 | grep 'not found')
  [ -z "$missing" ] && continue
  fail "$(basename "$f"): $missing"
done

step "programs on the PATH as $user"
out=$(in_user veska_cli --version 2>&1) && ok "veska_cli --version: $out" || fail "veska_cli --version: $out"
out=$(in_user veska_devsim --help 2>&1) && ok "veska_devsim --help ($(printf '%s\n' "$out" | wc -l) lines)" \
  || fail "veska_devsim --help: $out"
out=$(in_user veska_cli ports 2>&1) && ok "veska_cli ports without devices: '${out}'" || fail "veska_cli ports: $out"
out=$(in_user veska_cli --help 2>&1) && printf '%s\n' "$out" | grep -q "veska-tools" \
  && ok "veska_cli --help names the user's data folder" || fail "veska_cli --help does not say where logs go: $out"

step "a device log from a simulated tracker lands in the user's data folder"
in_user veska_devsim --fs "/home/$user/tracker-fs" >"$root/tmp/devsim.out" 2>&1 &
sim=$!
id=""
for _ in $(seq 50); do
  id=$(sed -n 's/^\(RA14Z-SIM-[0-9]*\) tty=.*/\1/p' "$root/tmp/devsim.out" | head -1)
  [ -n "$id" ] && break
  sleep 0.2
done
if [ -z "$id" ]; then
  fail "veska_devsim did not start: $(cat "$root/tmp/devsim.out")"
else
  out=$(in_user veska_cli ports 2>&1)
  printf '%s\n' "$out" | grep -q "^$id" && ok "veska_cli ports lists $id" || fail "veska_cli ports does not list $id: $out"
  in_user timeout -s INT 8 veska_cli log "$id" >"$root/tmp/log.out" 2>&1
  lines=$(wc -l <"$root/tmp/log.out")
  logs=$(cd "$root/home/$user" && find .local/share/veska-tools -name 'device_log_*.txt' -size +0 2>/dev/null)
  if [ -n "$logs" ]; then
    ok "veska_cli log streamed $lines lines, recorded in ~/$logs"
  else
    fail "no device log under ~/.local/share/veska-tools ($lines lines streamed: $(head -5 "$root/tmp/log.out"))"
  fi
  [ -z "$(find "$root/opt/veska-tools" -name 'device_log_*' 2>/dev/null)" ] || fail "a device log was written under /opt"
fi

step "a port the user may not open says why"
tty=$(sed -n 's/^RA14Z-SIM-[0-9]* tty=\([^ ]*\).*/\1/p' "$root/tmp/devsim.out" | head -1)
if [ -n "$tty" ] && chown root:root "$root$tty" && chmod 600 "$root$tty"; then
  out=$(in_user veska_cli cli "$tty" BOARD_TYPE 2>&1)
  rc=$?
  if [ $rc -eq 1 ] && printf '%s\n' "$out" | grep -q "permission denied on $tty: add yourself to the dialout group"; then
    ok "$out"
  else
    fail "veska_cli cli on an unreadable tty (status $rc): $out"
  fi
else
  fail "could not take $tty away from $user"
fi
kill -TERM "$sim" 2>/dev/null; wait "$sim" 2>/dev/null

step "bash completion as installed"
out=$(in_user bash --norc -c '. /usr/share/bash-completion/completions/veska_cli
  COMP_WORDS=(veska_cli l); COMP_CWORD=1; _veska_cli; echo "${COMPREPLY[*]}"' 2>&1)
[ "$out" = "log ls" ] && ok "veska_cli l<TAB> offers: $out" || fail "completion of 'veska_cli l': $out"

step "the desktop entry starts veska_tools under Xvfb (xvfb installed for this check only)"
desktop="$root/usr/share/applications/veska-tools.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -1)
icon=$(sed -n 's/^Icon=//p' "$desktop" | head -1)
ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 && ok "icon $icon found" || fail "no icon $icon"
if in_root apt-get install -y --no-install-recommends xvfb xauth x11-utils >>"$work/apt.log" 2>&1; then
  cat >"$root/tmp/gui-check.sh" <<GUI
#!/bin/sh
# Starts the menu entry's command on a virtual display and waits for its window.
Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/tmp/xvfb.out 2>&1 &
x=\$!
sleep 1
DISPLAY=:77 $exec_line >/tmp/gui.out 2>&1 &
p=\$!
found=1
for i in \$(seq 40); do
  # The main window, not the 1x1 group leader of the same name.
  if DISPLAY=:77 xwininfo -root -tree 2>/dev/null | grep -qE '"VESKA Tools[^"]*": .* [0-9]{3,}x[0-9]{3,}[+-]'; then found=0; break; fi
  kill -0 \$p 2>/dev/null || break
  sleep 0.5
done
DISPLAY=:77 xwininfo -root -tree 2>/dev/null | grep -E '"VESKA Tools[^"]*": .* [0-9]{3,}x[0-9]{3,}[+-]' | head -1
kill \$p 2>/dev/null; wait \$p 2>/dev/null
kill \$x 2>/dev/null; wait \$x 2>/dev/null
exit \$found
GUI
  chmod 755 "$root/tmp/gui-check.sh"
  if out=$(in_user /tmp/gui-check.sh 2>&1); then
    ok "'$exec_line' showed its window:$out"
  else
    fail "'$exec_line' showed no window: $(tail -5 "$root/tmp/gui.out")"
  fi
  grep -iE 'could not|cannot|failed|error' "$root/tmp/gui.out" | head -5 | sed 's/^/  veska_tools said: /'
else
  fail "apt install xvfb"
fi
# Root may run it too (sudo veska_cli ports): what it writes into the tree
# must go with the purge.
out=$(in_root veska_cli ports 2>&1) && ok "veska_cli ports as root" || fail "veska_cli ports as root: $out"
snapshot "$work/files.installed"

step "apt remove --purge veska-tools"
in_root apt-get remove -y --purge veska-tools >>"$work/apt.log" 2>&1 || fail "apt remove --purge"
snapshot "$work/files.after"
# What the package put there must be gone, and no path of ours may stay
# (/opt is base-files' folder: the package puts it back when dpkg took it).
left=$(while read -r f; do [ -e "$root$f" ] && [ ! -d "$root$f" ] && echo "$f"; done <"$work/package.files")
[ -z "$left" ] || fail "files of the package left behind: $left"
dirs=$(while read -r f; do [ "$f" != /opt ] && [ -d "$root$f" ] && ! in_root dpkg -S "$f" >/dev/null 2>&1 && echo "$f"; done <"$work/package.files")
[ -z "$dirs" ] || fail "folders of the package left behind: $dirs"
if grep -i veska "$work/files.after" | sed 's/^/  still there: /'; then
  fail "a path named veska survived the purge"
else
  ok "the package's $(wc -l <"$work/package.files") paths are gone"
fi

step "the system is back as it was (the libraries and xvfb removed too)"
in_root apt-get purge -y xvfb xauth x11-utils >>"$work/apt.log" 2>&1 || fail "apt purge xvfb xauth x11-utils"
in_root apt-get autoremove -y --purge >>"$work/apt.log" 2>&1 || fail "apt autoremove --purge"
snapshot "$work/files.clean"
# /usr/local/share/fonts is made by fontconfig and kept on purpose; Debian's
# own leftovers are shown but only ours count.
comm -3 "$work/files.before" "$work/files.clean" >"$work/files.diff"
if [ -s "$work/files.diff" ]; then
  echo "  differences from the clean system (< gone, > new):"
  sed -e 's/^\t/  > /' -e 's/^\./  < ./' "$work/files.diff"
  if grep -qi veska "$work/files.diff"; then
    fail "a path named veska differs from the clean system"
  else
    ok "none of these is ours (Debian's packages leave them)"
  fi
else
  ok "file list identical to the clean system"
fi

echo
[ $fails -eq 0 ] && echo "check-install: every check passed" || echo "check-install: $fails check(s) failed (logs in $work)"
exit $((fails > 0))
