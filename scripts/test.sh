#!/usr/bin/env bash
# The tests: installs what is needed, then builds and runs the whole suite
# twice, once plain and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the Windows checks: the DLLs cross-built, their tables read, the test
# programs run under wine and each DLL held against its Linux library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --windows

"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$root/build" && ctest --no-tests=error --output-on-failure -j"$(nproc)")

"$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-sanitize" && ctest --no-tests=error --output-on-failure -j"$(nproc)")

QEL_LINUX_BUILD="$root/build" "$root/scripts/test-windows.sh"
