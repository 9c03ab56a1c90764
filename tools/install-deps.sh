#!/usr/bin/env bash
# Installs what building, running, testing and packaging Tavorin needs on
# Debian 12. It says what it installs, and waits for the package manager when
# another run holds it (a fresh machine's automatic updates often do).
set -euo pipefail

packages=(
  # build (libx11-dev: the X11 connection-loss handler calls Xlib directly)
  build-essential cmake ninja-build pkg-config python3 openssl
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libx11-dev
  nlohmann-json3-dev libicu-dev libpcre2-dev
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev nodejs
  # end-to-end: a real X server, a window manager, input and screenshots
  xvfb xauth openbox xdotool x11-utils imagemagick dbus-daemon dbus-bin xdg-utils
  at-spi2-core
  # end-to-end: setxkbmap, for shortcuts typed on a layout without Latin letters
  x11-xkb-utils
  # end-to-end: the stand-in file manager on the session bus, a second X
  # client that drags files onto the window, and gdbus for the desktop's
  # quit action
  python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 libglib2.0-bin
  # end-to-end on Wayland: a headless compositor; the window's close button
  # is pressed through the accessibility interface, which also reads the menu
  # bar
  weston gir1.2-atspi-2.0 python3-pyatspi
  # end-to-end: a dictionary, for spell checking in the page's fields
  hunspell-en-us
  # benchmarks: the bare WebKitGTK browser that start-up, memory and idle
  # are measured beside (bench/startup/run_bench.py)
  surf
  # the Debian package and its checks
  dpkg-dev desktop-file-utils appstream lintian
)
# The page API package (page-api/) is built with npm. Debian's npm is a
# package of its own; a Node.js that brings its own npm (and conflicts with
# Debian's) needs none.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo

# Runs an apt-get command; while another process holds the package manager's
# lock it waits (up to LOCK_WAIT seconds, default 900) instead of failing.
apt_get() {
  local waited=0 limit=${LOCK_WAIT:-900} log rc
  log=$(mktemp)
  while true; do
    rc=0
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=60 "$@" 2>&1 |
      tee "$log" || rc=${PIPESTATUS[0]}
    if [ "$rc" -eq 0 ] ||
      ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$log" ||
      [ $waited -ge "$limit" ]; then
      rm -f "$log"
      return "$rc"
    fi
    echo "install-deps: the package manager is busy (another apt or dpkg runs); waiting..." >&2
    sleep 10
    waited=$((waited + 10))
  done
}

echo "install-deps: installing ${missing[*]}"
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"
