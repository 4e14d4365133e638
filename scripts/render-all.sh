#!/usr/bin/env bash
# The main job: installs what is needed, builds every plug-in for Linux
# (build/plugins/*.so) and for Windows (build-windows/plugins/*.dll), and renders
# every preset of every plug-in with the headless host, to PNG files and one
# contact sheet per plug-in under out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --windows
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
"$root/scripts/build-windows.sh" "$root/build-windows"
mkdir -p "$root/out"
for lib in "$root"/build/plugins/*.so; do
  "$root/build/bin/qelhost-sheet" --out "$root/out" "$lib"
done
echo "Renders and contact sheets are in $root/out"
echo "Windows DLLs are in $root/build-windows/plugins"
