#!/usr/bin/env bash
# Cross-builds the six plug-ins as 64-bit Windows DLLs (and the headless host's
# tools and the test programs as .exe files) with Debian's mingw-w64, from the
# same sources and CMake files as the Linux build:
#
#   scripts/build-windows.sh [build-dir]        (default build-windows)
#
# The DLLs land in <build-dir>/plugins/. GLEW for Windows is compiled from
# Debian's own glew source package, fetched once into <build-dir>/glew-source.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-windows}
case "$dir" in /*) ;; *) dir="$root/$dir" ;; esac
"$root/scripts/setup.sh" --windows

glew_dir="$dir/glew-source"
if [ ! -f "$glew_dir/src/glew.c" ]; then
  "$root/scripts/enable-deb-src.sh"
  rm -rf "$dir/glew-fetch"
  mkdir -p "$dir/glew-fetch"
  # apt-get source unpacks into the current folder; the _apt user need not be
  # able to write there, so the download runs unsandboxed.
  (cd "$dir/glew-fetch" && apt-get source -qq -o APT::Sandbox::User=root glew >/dev/null)
  unpacked=$(find "$dir/glew-fetch" -mindepth 1 -maxdepth 1 -type d -name 'glew-*' | head -n1)
  if [ -z "$unpacked" ] || [ ! -f "$unpacked/src/glew.c" ]; then
    echo "Debian's glew source package did not unpack as expected" >&2
    exit 1
  fi
  rm -rf "$glew_dir"
  mv "$unpacked" "$glew_dir"
  rm -rf "$dir/glew-fetch"
fi

"$root/scripts/build.sh" "$dir" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE="${QEL_WINDOWS_BUILD_TYPE:-Release}" \
  -DQEL_GLEW_SOURCE_DIR="$glew_dir"
echo "Windows plug-ins are in $dir/plugins"
