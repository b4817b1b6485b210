#!/usr/bin/env bash
# Builds the .deb with CPack from the given build folder and checks what a
# clean Debian system would get: control fields, Depends, the tree under
# /opt/veska-tools, the system files, and that the extracted programs find
# every library they need.
set -uo pipefail
build="$1"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
for tool in cpack dpkg-deb dpkg-shlibdeps help2man man desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (Debian packages cmake, dpkg-dev, help2man, man-db, desktop-file-utils)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
deb=$(ls "$work"/out/veska-tools_*_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { ls -l "$work/out"; echo "FAIL: no veska-tools_<version>_<arch>.deb"; exit 1; }
arch=$(dpkg --print-architecture)
case "$(basename "$deb")" in veska-tools_*_"$arch".deb) ;; *) fail "file name $(basename "$deb")" ;; esac

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veska-tools ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Version)" ] || fail "no Version"
depends=$(field Depends)
echo "Depends: $depends"
for dep in libqt5core5a libqt5widgets5 libqt5gui5 libqt5serialport5 libqt5xml5 libqt5sql5 libqt5sql5-sqlite liblua5.1-0 libc6 libstdc++6 lrzsz; do
  printf '%s\n' "$depends" | tr ',|' '\n\n' | awk '{ print $1 }' | grep -qxF "$dep" || fail "Depends lacks $dep"
done

dpkg-deb -c "$deb" >"$work/contents"
for f in ./opt/veska-tools/bin/veska_tools ./opt/veska-tools/bin/veska_cli ./opt/veska-tools/bin/veska_devsim \
         ./opt/veska-tools/plugins/libgnssboot.so ./opt/veska-tools/etc/keywords.xml ./opt/veska-tools/etc/ports.ini \
         ./opt/veska-tools/res/style.css ./opt/veska-tools/res/pda.ico \
         ./usr/share/applications/veska-tools.desktop ./usr/share/icons/hicolor/scalable/apps/veska-tools.svg \
         ./usr/share/icons/hicolor/48x48/apps/veska-tools.png ./usr/lib/udev/rules.d/60-veska-tools.rules \
         ./usr/share/bash-completion/completions/veska_cli \
         ./usr/share/man/man1/veska_cli.1.gz ./usr/share/man/man1/veska_devsim.1.gz; do
  grep -qE " ${f//./\\.}( |$)" "$work/contents" || fail "missing $f"
done
for prog in veska_tools veska_cli veska_devsim; do
  grep -qE " \./usr/bin/$prog -> /opt/veska-tools/bin/$prog$" "$work/contents" || fail "no link /usr/bin/$prog"
done
# Nothing of the build tree or the tests leaks into the package.
grep -E 'testbin|/build/|_test$' "$work/contents" && fail "test or build files in the package"
grep -E 'session_.*\.log|device_log_' "$work/contents" && fail "log files of a run in the package"
# Purge must take what root's runs wrote into the tree and keep /opt.
dpkg-deb -I "$deb" postrm 2>/dev/null | grep -q 'rm -rf /opt/veska-tools/log /opt/veska-tools/bin/log' || fail "postrm missing"

dpkg-deb -x "$deb" "$work/root"
rules="$work/root/usr/lib/udev/rules.d/60-veska-tools.rules"
grep -q 'DRIVERS=="cp210x".*GROUP="dialout"' "$rules" || fail "udev rule lacks CP210x"
grep -q 'ATTRS{idVendor}=="0483", ATTRS{idProduct}=="5740"' "$rules" || fail "udev rule lacks the ids of ports.ini"
"$(dirname "$0")/check_udev_rules.sh" "$rules" >"$work/udev.out" || fail "udev rule: $(cat "$work/udev.out")"
desktop="$work/root/usr/share/applications/veska-tools.desktop"
grep -q '^Exec=veska_tools' "$desktop" || fail "desktop entry Exec"
out=$(desktop-file-validate "$desktop" 2>&1)
[ -z "$out" ] || fail "desktop-file-validate: $out"
# The man pages render without a complaint and name no folder of this build.
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>"$work/man.err")
  [ -s "$work/man.err" ] && fail "man -l $name: $(cat "$work/man.err")"
  printf '%s\n' "$text" | grep -q "^NAME" || fail "man page $name has no NAME"
  printf '%s\n' "$text" | sed -n '/^NAME/{n;p;q}' | grep -q "^ *$name - [a-z]" || fail "man page $name: NAME line"
  printf '%s\n' "$text" | grep -qE '_CPack_|/tmp/tmp\.|'"$build" && fail "man page $name names a build folder"
done
for bin in "$work"/root/opt/veska-tools/bin/veska_* "$work"/root/opt/veska-tools/plugins/*.so; do
  missing=$(ldd "$bin" 2>&1 | grep 'not found')
  [ -z "$missing" ] || fail "$(basename "$bin"): $missing"
done
"$work/root/opt/veska-tools/bin/veska_cli" --version | grep -q '^veska_cli ' || fail "veska_cli --version from the package"

[ $fails -eq 0 ] && echo "package ok: $(basename "$deb"), $(wc -l <"$work/contents") entries"
exit $((fails > 0))
