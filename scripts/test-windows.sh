#!/usr/bin/env bash
# The Windows checks, run by scripts/test.sh after the Linux suites:
#   1. cross-builds the DLLs, the host's tools and the test programs (build-windows/);
#   2. reads every DLL's tables: PE32+ for x86-64, exports exactly plugMain and
#      SetLogCallback, imports only Windows system DLLs, carries no debug info;
#   3. starts a private Xvfb display and wine prefix, and runs the test programs
#      under wine (CTest);
#   4. holds each DLL under wine against the Linux library: the same listing from
#      qelhost-info, and the same first frame of every preset on the test card.
# Needs the Linux build (its tools and .so files) in build/ or $QEL_LINUX_BUILD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=${QEL_LINUX_BUILD:-$root/build}
win_build=$root/build-windows
plugins=(QelFire QelPoints3D QelLineTrace QelGeometry QelImag QelStrips)

"$root/scripts/build-windows.sh" "$win_build"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- 2. The DLLs' tables --------------------------------------------------------
objdump=x86_64-w64-mingw32-objdump
allowed_imports='^(kernel32|user32|gdi32|opengl32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'
for p in "${plugins[@]}"; do
  dll="$win_build/plugins/$p.dll"
  if [ ! -f "$dll" ]; then
    fail "$dll was not built"
    continue
  fi
  headers=$($objdump -p "$dll")
  grep -q "file format pei-x86-64" <<<"$headers" || fail "$p.dll is not a PE file for x86-64"
  grep -qE "^Magic[[:space:]]+020b" <<<"$headers" || fail "$p.dll is not PE32+"
  # The export table's name list: "[   0] name" lines after "[Ordinal/Name Pointer] Table".
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -nE 's/^[[:space:]]*\[ *[0-9]+\] (.+)$/\1/p' | sort | tr '\n' ' ')
  [ "$exports" = "SetLogCallback plugMain " ] || fail "$p.dll exports '$exports' instead of exactly plugMain and SetLogCallback"
  imports=$(sed -nE 's/^[[:space:]]*DLL Name: (.+)$/\1/p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$imports" ] || fail "$p.dll imports nothing, which cannot be right"
  for dll_name in $imports; do
    grep -qE "$allowed_imports" <<<"$dll_name" || fail "$p.dll imports $dll_name, which a user's machine need not have"
  done
  if $objdump -h "$dll" | grep -q '\.debug'; then fail "$p.dll carries debug info"; fi
  echo "$p.dll: PE32+ x86-64, exports: $exports; imports: $(tr '\n' ' ' <<<"$imports")"
done

# --- 3. A private display and wine prefix -----------------------------------------
work=$(mktemp -d)
xvfb_pid=""
export WINEPREFIX="$win_build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  cat "$work/xvfb.log" >&2
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
echo "wine $(wine --version) on Xvfb display $DISPLAY"
# The prefix is made (or brought up to date) once, and finished, before any
# test starts: test programs started while wine still sets it up can fail.
wineboot --init >/dev/null 2>&1 || true
wineserver -w

(cd "$win_build" && ctest --no-tests=error --output-on-failure -j"$(nproc)") || fail "test programs under wine"

# --- 4. Each DLL against its Linux library ----------------------------------------
# The first frame of every preset at 160 x 90 on the test card. The fire, point
# cloud, geometry and strip clocks give that frame a fixed time. The two
# quick-start plug-ins count time from their construction, which differs from
# run to run, so their time-driven terms are held still: the stylizer's motion,
# grain and glitch at 0; the line trace's flow at 0 and its beam on the bar
# phase (beatSync), which the host feeds identically.
declare -A overrides=(
  [QelLineTrace]="--param flow=0 --param beatSync=1"
  [QelImag]="--param motion=0 --param grain=0 --param glitch=0"
)
# The GPU side is the same Mesa llvmpipe; only the C runtime's maths differs
# (within an ulp), which can move a colour by at most one 8-bit step.
tolerance=1
for p in "${plugins[@]}"; do
  so="$linux_build/plugins/$p.so"
  dll="$win_build/plugins/$p.dll"
  "$linux_build/bin/qelhost-info" "$so" | grep -v '^library ' >"$work/$p.linux.txt"
  wine "$win_build/bin/qelhost-info.exe" "$dll" | tr -d '\r' | grep -v '^library ' >"$work/$p.windows.txt"
  if diff -u "$work/$p.linux.txt" "$work/$p.windows.txt" >"$work/$p.diff"; then
    echo "$p: qelhost-info listing identical ($(wc -l <"$work/$p.linux.txt") lines)"
  else
    cat "$work/$p.diff"
    fail "$p: the DLL's listing differs from the Linux library's"
  fi

  # shellcheck disable=SC2086
  "$linux_build/bin/qelhost-sheet" --quiet --no-realtime --frames 1 --size 160x90 ${overrides[$p]:-} \
    --out "$work/linux" "$so" || fail "$p: Linux render"
  # shellcheck disable=SC2086
  wine "$win_build/bin/qelhost-sheet.exe" --quiet --no-realtime --frames 1 --size 160x90 ${overrides[$p]:-} \
    --out "$work/windows" "$dll" || fail "$p: render under wine"
  rm -f "$work/linux/${p}_sheet.png" "$work/windows/${p}_sheet.png"
  "$linux_build/bin/qelhost-compare" --quiet --tolerance "$tolerance" "$work/linux/$p" "$work/windows/$p" ||
    fail "$p: first frames under wine differ from Linux"
done

if ((failures)); then
  echo "$failures Windows check(s) failed" >&2
  exit 1
fi
echo "Windows checks passed"
