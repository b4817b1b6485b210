#!/usr/bin/env bash
# Installs what the project needs from Debian's archive (only what is missing),
# then configures and builds into build/. Shared by ./run and ./test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev libqt5charts5-dev
  liblua5.1-0-dev lua5.1 lrzsz xvfb xauth imagemagick librsvg2-bin
  libgtest-dev libgmock-dev googletest libbenchmark-dev fontconfig fonts-dejavu-core
  dpkg-dev help2man libzip-dev man-db desktop-file-utils bash-completion
  clang libclang-rt-dev python3
  libqt5sql5-sqlite libqt5sql5-psql postgresql xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="${VESKA_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${VESKA_BUILD_TYPE:-RelWithDebInfo}" ${VESKA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
