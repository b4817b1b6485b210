#!/usr/bin/env bash
# Fails when the binary, directly or through the libraries it loads, needs
# Qt's widget or GUI library; prints what pulls them in.
set -u
bin="$1"
command -v ldd >/dev/null || { echo "ldd is missing (Debian package libc-bin)"; exit 1; }
deps=$(ldd "$bin") || { echo "ldd failed on $bin"; exit 1; }
bad=$(printf '%s\n' "$deps" | grep -E 'libQt5(Widgets|Gui|PrintSupport)\.so')
if [ -n "$bad" ]; then
  echo "$bin loads the widget stack:"
  printf '%s\n' "$bad"
  # Name the direct dependencies that bring it in.
  for lib in $(readelf -d "$bin" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path=$(printf '%s\n' "$deps" | awk -v l="$lib" '$1 == l { print $3 }')
    [ -n "$path" ] && ldd "$path" 2>/dev/null | grep -qE 'libQt5(Widgets|Gui)\.so' && echo "  via $lib"
  done
  exit 1
fi
echo "$bin: no Qt5Widgets, Qt5Gui or Qt5PrintSupport among $(printf '%s\n' "$deps" | wc -l) libraries"
