#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need; quick when all are present.
set -euo pipefail
PKGS=(cmake make g++ binutils pkg-config git qtbase5-dev libqt5opengl5-dev qtbase5-dev-tools
      libavcodec-dev libavutil-dev libswscale-dev ffmpeg x265 libde265-examples
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth libgl1-mesa-dri libglx-mesa0 imagemagick xdotool time stress
      clang libclang-rt-14-dev qemu-user valgrind)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
