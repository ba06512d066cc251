#!/usr/bin/env bash
# Builds what the Linux program links statically, from Debian's source packages: a lean
# libcurl (HTTP and HTTPS over OpenSSL with the system's CA bundle, nothing else) and
# cpp-httplib's single header (Debian's binary package is a shared library that brings
# OpenSSL, zlib and Brotli along). Debian's own libcurl pulls in some forty shared
# libraries (LDAP, RTMP, SSH, GSSAPI, IDN, PSL, Brotli, ...) that the program never uses
# but that every start pays for in loading time and every process in memory.
# cmake/dependencies.cmake links this build when it finds it, and Debian's shared
# libraries otherwise.
#
#   scripts/linux-deps.sh           idempotent: with nothing changed it only checks
#   scripts/linux-deps.sh --check   status 0 when the build is there and up to date, else 1
#
# Environment:
#   HALVERGAN_LINUXDEPS   output folder (default /opt/halvergan-linuxdeps): prefix/ is
#                         what CMake uses; stamps/deps.stamp holds the source versions,
#                         compiler and recipe, so an unchanged build is kept
#   HALVERGAN_JOBS        parallel build jobs (default 2)
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DEPS="${HALVERGAN_LINUXDEPS:-/opt/halvergan-linuxdeps}"
PREFIX="$DEPS/prefix"
STAMP="$DEPS/stamps/deps.stamp"
LOG="$DEPS/build.log"
JOBS="${HALVERGAN_JOBS:-2}"
# Bump when the way curl is built changes, to rebuild it.
RECIPE=1
DEB_SRC_LIST=/etc/apt/sources.list.d/halvergan-deb-src.sources

log() { printf '[linux-deps] %s\n' "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

# The source version apt-get source would fetch: the one of the installed binary package
# (setup.sh installs the -dev packages first), so no package lists are needed to check.
source_version() { # BINARY-PACKAGE
  local v
  v=$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true)
  [ -n "$v" ] || v=$(apt-cache policy "$1" | awk '/Candidate:/ {print $2}')
  [ -n "$v" ] && [ "$v" != "(none)" ] || die "no version of $1 is known"
  printf '%s\n' "$v"
}
curl_version=$(source_version libcurl4-openssl-dev)
httplib_version=$(source_version libcpp-httplib-dev)
stamp="curl=$curl_version
cpp-httplib=$httplib_version
recipe=$RECIPE
gcc=$(gcc -dumpfullversion 2>/dev/null || true)
openssl=$(dpkg-query -W -f='${Version}' libssl-dev 2>/dev/null || true)"

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$stamp" ] && [ -f "$PREFIX/lib/cmake/CURL/CURLConfig.cmake" ] &&
  [ -f "$PREFIX/include/httplib.h" ]; then
  exit 0
fi
[ "${1:-}" != --check ] || exit 1

[ "$(id -u)" -eq 0 ] || die "run as root (it may add a deb-src entry to /etc/apt)"
t0=$SECONDS
mkdir -p "$DEPS/stamps" "$DEPS/src"
: >"$LOG"
log "building curl $curl_version, cpp-httplib $httplib_version (log: $LOG)"

# A deb-src entry mirroring this machine's Debian entries, as for the Windows build.
rc=0
content=$(/usr/bin/python3 "$SCRIPT_DIR/lib/derive-deb-src.py" "$DEB_SRC_LIST") || rc=$?
case "$rc" in
  0)
    if [ ! -f "$DEB_SRC_LIST" ] || [ "$(cat "$DEB_SRC_LIST")" != "$content" ]; then
      printf '%s\n' "$content" >"$DEB_SRC_LIST"
      apt-get -o DPkg::Lock::Timeout=600 update -qq >>"$LOG" 2>&1
    fi
    ;;
  2) ;;
  *) die "no Debian 'deb' entry found in /etc/apt to derive a deb-src entry from" ;;
esac

# fetch PACKAGE VERSION: unpacks the source (patches applied); prints its folder.
fetch() {
  local src="$DEPS/src/$1" dir
  rm -rf "$src"
  mkdir -p "$src"
  if ! (cd "$src" && apt-get -o APT::Sandbox::User=root source -q "$1=$2") >>"$LOG" 2>&1; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq >>"$LOG" 2>&1
    (cd "$src" && apt-get -o APT::Sandbox::User=root source -q "$1=$2") >>"$LOG" 2>&1 ||
      { tail -n 20 "$LOG" >&2; die "apt-get source $1=$2 failed"; }
  fi
  dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$dir" ] || die "apt-get source $1 left no folder"
  printf '%s\n' "$dir"
}
dir=$(fetch curl "$curl_version")
httplib_dir=$(fetch cpp-httplib "$httplib_version")
[ -f "$httplib_dir/httplib.h" ] || die "httplib.h not found in the cpp-httplib source"

build="$DEPS/build/curl"
rm -rf "$build"
# CA bundle and folder are found at configure time (Debian's ca-certificates), so
# certificates are checked exactly as Debian's own curl checks them.
if ! {
  cmake -S "$dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DOPENSSL_USE_STATIC_LIBS=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_ENABLE_EXPORT_TARGET=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF \
    -DCURL_USE_WOLFSSL=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON -DENABLE_UNIX_SOCKETS=OFF
  cmake --build "$build" -j "$JOBS"
  rm -rf "$PREFIX"
  cmake --install "$build"
  install -D -m 0644 "$httplib_dir/httplib.h" "$PREFIX/include/httplib.h"
  install -D -m 0644 "$httplib_dir/LICENSE" "$PREFIX/share/doc/cpp-httplib/LICENSE"
} >>"$LOG" 2>&1; then
  tail -n 30 "$LOG" >&2
  die "the build failed"
fi
printf '%s\n' "$stamp" >"$STAMP"
log "done in $((SECONDS - t0)) s; prefix: $PREFIX"
