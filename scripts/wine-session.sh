#!/usr/bin/env bash
# Keep one persistent wineserver alive around a ctest run of the Windows build:
#   scripts/wine-session.sh start   # initialise the prefix once, start `wineserver -p`
#   ctest --test-dir build-win
#   scripts/wine-session.sh stop    # `wineserver -k`
#   scripts/wine-session.sh init    # only create/update the prefix
# Without it every test process starts its own wineserver (about 3 s each).
# Prefix: $HALVERGAN_WINEPREFIX, else ${HALVERGAN_WINDEPS:-/opt/halvergan-windeps}/wineprefix
# (the same default as cmake/mingw-w64-toolchain.cmake and scripts/wine-run.sh).
set -euo pipefail

export WINEPREFIX="${HALVERGAN_WINEPREFIX:-${HALVERGAN_WINDEPS:-/opt/halvergan-windeps}/wineprefix}"
export WINEDEBUG=-all
export DISPLAY=
unset WAYLAND_DISPLAY
# No GUI, and no prompt to download Mono or Gecko while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

init_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "wine-session: creating Wine prefix $WINEPREFIX" >&2
      wineboot -i >"$WINEPREFIX.init.log" 2>&1 || { cat "$WINEPREFIX.init.log" >&2; exit 1; }
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
  init)
    init_prefix
    ;;
  start)
    init_prefix
    # See scripts/windows-deps.sh: without the preloader, about one start in a thousand fails.
    if [ -x /usr/lib/wine/wine64 ] && [ ! -e /usr/lib/wine/wine64-preloader ]; then
      echo "wine-session: warning: wine64-preloader is not installed; Wine starts will fail now and then" >&2
    fi
    # Exits non-zero when a server already runs for this prefix (e.g. a second
    # start): that one is used as it is.
    if ! wineserver -p 2>/dev/null; then
      echo "wine-session: a wineserver already runs for $WINEPREFIX" >&2
    fi
    # Make sure the server is up before the first test connects.
    wine cmd.exe /c exit 0 >/dev/null 2>&1 || true
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop|init" >&2
    exit 2
    ;;
esac
