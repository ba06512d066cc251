#!/usr/bin/env bash
# Sets up, cross-builds halvergan.exe, halvergan.com, the installer and the test programs
# for Windows, and runs the tests under Wine with one persistent wineserver (the installer's
# test makes a Wine prefix of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/windows-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
scripts/wine-session.sh start
trap 'scripts/wine-session.sh stop' EXIT
ctest --preset windows -j2
