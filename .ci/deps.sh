#!/bin/sh
# Installs the Debian packages the build and the tests need, when run as root
# or with sudo at hand; otherwise says what is missing and carries on.
set -e
packages="cmake g++ make pkg-config libcairo2-dev libx11-dev libfontconfig1-dev
libsndfile1-dev libgtest-dev libbenchmark-dev fonts-dejavu-core xvfb xdotool
xclip zenity locales lv2-dev sordi lilv-utils"
# CI also drives a real DAW (Ardour 7), compares renders with sox,
# cross-builds the Windows DLL and runs its test host under wine, runs
# the LV2 bundle in jalv against a JACK server (its UI tests take pictures
# with ImageMagick), and builds and tests everything with clang as well;
# clang's run-times (libclang-rt-dev) give the fuzz targets libFuzzer.
[ "${KV_CI_EXTRAS:-0}" = 1 ] && packages="$packages ardour sox g++-mingw-w64-x86-64-posix wine64 fonts-wine jalv jackd2 imagemagick clang libclang-rt-dev"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done

if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO="sudo"
else
  SUDO="none"
fi

if [ -n "$missing" ]; then
  if [ "$SUDO" = none ]; then
    echo "missing Debian packages (install them as root):$missing" >&2
  else
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
  fi
fi

# A comma-decimal locale, for the tests that prove our texts ignore it.
if [ "$SUDO" != none ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
exit 0
