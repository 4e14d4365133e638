#!/usr/bin/env bash
# Installs what building, rendering and testing need on Debian 12. Run as root
# (or with sudo available); installs nothing when everything is present.
set -euo pipefail
packages=(cmake g++ make pkg-config libglew-dev libegl-dev libgl-dev libglx-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
          libpng-dev libgtest-dev glslang-tools binutils)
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
