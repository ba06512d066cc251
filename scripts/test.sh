#!/usr/bin/env bash
# Sets up, builds and runs every test of the Linux build.
#   scripts/test.sh            the normal build
#   scripts/test.sh asan       the AddressSanitizer + UndefinedBehaviorSanitizer build
#   scripts/test.sh tsan       the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
