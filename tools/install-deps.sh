#!/usr/bin/env bash
# Installs what building, running and testing Tavorin needs on Debian 12.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config python3 openssl
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev
  nlohmann-json3-dev libicu-dev libpcre2-dev
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev nodejs
  # end-to-end: a real X server, a window manager, input and screenshots
  xvfb xauth openbox xdotool x11-utils imagemagick dbus-daemon dbus-bin xdg-utils
  at-spi2-core
  # end-to-end: reading the menu bar through the accessibility bus
  python3-pyatspi
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
