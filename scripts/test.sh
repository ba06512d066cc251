#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh            the normal build, then the Windows build under Wine
#   scripts/test.sh linux      the normal build only
#   scripts/test.sh asan       the AddressSanitizer + UndefinedBehaviorSanitizer build
#   scripts/test.sh tsan       the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
preset=$what
case "$what" in all|linux) preset=default ;; esac
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
if [ "$what" = all ]; then
  scripts/test-windows.sh
fi
