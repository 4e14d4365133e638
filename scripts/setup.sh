#!/usr/bin/env bash
# Installs what building, rendering and testing need on Debian 12. Run as root
# (or with sudo available); installs nothing when everything is present.
#   setup.sh             the Linux build and its tests
#   setup.sh --windows   also the Windows cross-build and running it under wine
set -euo pipefail
packages=(cmake g++ make pkg-config libglew-dev libegl-dev libgl-dev libglx-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
          libstb-dev libgtest-dev googletest glslang-tools binutils)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev wine wine64 xvfb libglx-mesa0)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
