#!/usr/bin/env bash
# Run a Windows executable under Wine: the CMAKE_CROSSCOMPILING_EMULATOR of
# cmake/mingw-w64-toolchain.cmake, so ctest (and gtest_discover_tests) call
#   wine-run.sh [--wineprefix=DIR] program.exe [args...]
# The Wine prefix is the build's own: --wineprefix, else $HALVERGAN_WINEPREFIX,
# else ${HALVERGAN_WINDEPS:-/opt/halvergan-windeps}/wineprefix. Start a
# persistent wineserver for it first (scripts/wine-session.sh start), or every
# call pays for a wineserver start-up. The program's exit code is returned.
set -euo pipefail

prefix="${HALVERGAN_WINEPREFIX:-${HALVERGAN_WINDEPS:-/opt/halvergan-windeps}/wineprefix}"
if [[ "${1:-}" == --wineprefix=* ]]; then
  prefix="${1#--wineprefix=}"
  shift
fi
if [ "$#" -lt 1 ]; then
  echo "usage: $0 [--wineprefix=DIR] program.exe [args...]" >&2
  exit 2
fi

export WINEPREFIX="$prefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  HALVERGAN_WINEPREFIX="$WINEPREFIX" "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh" init
fi

export WINEDEBUG=-all
export DISPLAY=
unset WAYLAND_DISPLAY
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
