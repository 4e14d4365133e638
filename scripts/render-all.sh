#!/usr/bin/env bash
# The main job: installs what is needed, builds every plug-in and renders every
# preset of every plug-in with the headless host, to PNG files and one contact
# sheet per plug-in under out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release
mkdir -p "$root/out"
for lib in "$root"/build/plugins/*.so; do
  "$root/build/bin/qelhost-sheet" --out "$root/out" "$lib"
done
echo "Renders and contact sheets are in $root/out"
