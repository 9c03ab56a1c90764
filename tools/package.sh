#!/usr/bin/env bash
# Builds the Debian package of the shell: tavorin_<version>_<arch>.deb in
# BUILD_DIR (default build-package), with the app family's bundle type
# recorded as "deb". The base URL and the trusted certificate are taken as
# the build takes them, with the same defaults (the demo server and its
# certificate made at configure time):
#
#   tools/package.sh [-DTAVORIN_BASE_URL=https://app.example/] [-DTAVORIN_TRUSTED_CERT=cert.pem]
#
# Other -D options (TAVORIN_DEMO_PORT, TAVORIN_PACKAGE_MAINTAINER, ...) go to
# cmake as well. Prints the package's path on its last line.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

options=()
for a in "$@"; do
  case $a in
    # A relative certificate path is relative to where the caller stands.
    -DTAVORIN_TRUSTED_CERT*=?*)
      name=${a%%=*}
      path=${a#*=}
      [[ $path = /* ]] || path=$caller/$path
      options+=("$name=$path")
      ;;
    -D*) options+=("$a") ;;
    *)
      echo "usage: $0 [-DNAME=VALUE ...]" >&2
      exit 2
      ;;
  esac
done

build=${BUILD_DIR:-build-package}
tools/install-deps.sh
# The distribution's hardening flags, as Debian's own packages are built with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS CFLAGS LDFLAGS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVORIN_BUNDLE_TYPE=deb "${options[@]}"
ninja -C "$build" ${JOBS:+-j "$JOBS"} tavorin
rm -f "$build"/tavorin_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
deb=$(ls "$build"/tavorin_*.deb)
echo "$deb"
