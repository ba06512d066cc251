#!/usr/bin/env bash
# Build the static Windows (MinGW-w64, x86_64) dependencies of Halvergan into a
# folder outside the repository, for cmake/mingw-w64-toolchain.cmake to use.
#
#   sudo scripts/windows-deps.sh            # run as root; idempotent, non-interactive
#
# Environment:
#   HALVERGAN_WINDEPS   output folder (default /opt/halvergan-windeps)
#   HALVERGAN_JOBS      parallel build jobs (default 2)
#
# Layout of $HALVERGAN_WINDEPS:
#   prefix/                 CMAKE_FIND_ROOT_PATH of the toolchain: re2, libcurl,
#                           GoogleTest/GoogleMock (lib/, include/, lib/cmake/),
#                           include/httplib.h, and nlohmann_json/ (its own
#                           include/ and share/cmake/nlohmann_json/)
#   stamps/<name>.stamp     source version + toolchain + recipe of each component;
#                           a component whose stamp matches is not rebuilt
#   src/ build/ logs/       Debian sources, build trees, one log per step
#   wineprefix/             Wine prefix for running the tests (scripts/wine-session.sh)
#
# Sources: Debian source packages re2, curl and cpp-httplib (apt-get source, with
# a deb-src entry derived from this machine's own Debian entries), GoogleTest from
# /usr/src/googletest (libgtest-dev), nlohmann/json from nlohmann-json3-dev.
set -euo pipefail
shopt -s inherit_errexit

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$SCRIPT_DIR/.." && pwd)
TOOLCHAIN="$REPO/cmake/mingw-w64-toolchain.cmake"

DEPS="${HALVERGAN_WINDEPS:-/opt/halvergan-windeps}"
PREFIX="$DEPS/prefix"
STAMPS="$DEPS/stamps"
SRC="$DEPS/src"
BUILD="$DEPS/build"
LOGS="$DEPS/logs"
JOBS="${HALVERGAN_JOBS:-2}"
# Bump a component's number when the way it is built changes, to rebuild it.
declare -A RECIPE=([nlohmann-json]=2 [cpp-httplib]=1 [re2]=1 [googletest]=1 [curl]=1)

DEB_SRC_LIST=/etc/apt/sources.list.d/halvergan-deb-src.sources
PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine wine64
  # Without its preloader, Wine claims its fixed addresses only after the system's loader
  # has run, and the kernel's randomised heap start can already sit on the shared page at
  # 0x7ffe0000: about one start in a thousand then ends with "failed to map the shared
  # user data" and no output. The preloader reserves those addresses first.
  wine64-preloader
  unicode-data python3-six dpkg-dev
  cmake ninja-build
  libgtest-dev libgmock-dev nlohmann-json3-dev
)

export DEBIAN_FRONTEND=noninteractive
# Debian's own python3 (with six) and cmake, ahead of any pyenv or local install.
export PATH="/usr/bin:/bin:/usr/sbin:/sbin:$PATH"
export HALVERGAN_WINDEPS="$DEPS"

# Messages go to the original stderr (fd 3), also from steps whose output is logged.
exec 3>&2
log() { printf '[windows-deps] %s\n' "$*" >&3; }
die() { log "ERROR: $*"; exit 1; }

# run_logged LOGNAME command...: output goes to $LOGS/LOGNAME.log only.
run_logged() {
  local name="$1"; shift
  if ! "$@" >>"$LOGS/$name.log" 2>&1; then
    log "failed: $* (last lines of $LOGS/$name.log follow)"
    tail -n 40 "$LOGS/$name.log" >&3
    exit 1
  fi
}

[ "$(id -u)" -eq 0 ] || die "run as root (it installs packages and writes $DEB_SRC_LIST)"
[ -f "$TOOLCHAIN" ] || die "missing $TOOLCHAIN"

# ---------------------------------------------------------------- apt --------
apt_busy() {
  pgrep -x apt-get >/dev/null || pgrep -x apt >/dev/null || pgrep -x dpkg >/dev/null ||
    pgrep -x unattended-upgr >/dev/null
}

wait_for_apt() {
  local waited=0
  while apt_busy; do
    [ "$waited" -eq 0 ] && log "another apt/dpkg process is running; waiting for it"
    sleep 5
    waited=$((waited + 5))
    [ "$waited" -lt 3600 ] || die "apt/dpkg still busy after an hour"
  done
}

# apt_get ARGS...: waits for other apt users, retries while the locks are taken.
apt_get() {
  local attempt
  for attempt in 1 2 3 4 5; do
    wait_for_apt
    if apt-get -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root "$@"; then
      return 0
    fi
    log "apt-get $* failed (attempt $attempt); retrying"
    sleep 10
  done
  die "apt-get $* kept failing"
}

ensure_packages() {
  local p status missing=()
  local -A state=()
  while read -r p status; do
    state[$p]=$status
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
  for p in "${PACKAGES[@]}"; do
    case "${state[$p]:-}" in
      installed | triggers-pending | triggers-awaited) ;;
      *) missing+=("$p") ;;
    esac
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  log "installing ${missing[*]}"
  apt_get update -qq >>"$LOGS/apt.log" 2>&1
  apt_get install -y -qq "${missing[@]}" >>"$LOGS/apt.log" 2>&1
}

# A deb-src entry for every Debian 'deb' entry of this machine (same URIs and suites).
ensure_deb_src() {
  local content rc=0
  content=$(/usr/bin/python3 "$SCRIPT_DIR/lib/derive-deb-src.py" "$DEB_SRC_LIST") || rc=$?
  case "$rc" in
    0)
      if [ ! -f "$DEB_SRC_LIST" ] || [ "$(cat "$DEB_SRC_LIST")" != "$content" ]; then
        log "writing $DEB_SRC_LIST"
        printf '%s\n' "$content" >"$DEB_SRC_LIST"
        apt_get update -qq >>"$LOGS/apt.log" 2>&1
      fi
      ;;
    2) ;; # the machine already has deb-src entries for its release
    *) die "no Debian 'deb' entry found in /etc/apt to derive a deb-src entry from" ;;
  esac
}

# Versions of the Debian source packages apt-get source would fetch, cached in
# $STAMPS/source-versions against the apt source lists (they only change with
# an apt-get update), so an up-to-date run does not load the apt cache.
SOURCE_PACKAGES=(re2 curl cpp-httplib)
resolve_source_versions() {
  local cache="$STAMPS/source-versions" fp dscs attempt
  fp=$( (cat "$DEB_SRC_LIST" 2>/dev/null; stat -c '%n %s %Y' /var/lib/apt/lists/*Sources* 2>/dev/null) | sha256sum)
  fp="${fp%% *}"
  if [ -f "$cache" ] && [ "$(head -n 1 "$cache")" = "lists $fp" ]; then
    return 0
  fi
  for attempt in 1 2; do
    dscs=$(apt-get source --print-uris -qq "${SOURCE_PACKAGES[@]}" 2>/dev/null |
      awk '$2 ~ /\.dsc$/ {print $2}' || true)
    [ "$(printf '%s\n' "$dscs" | grep -c '\.dsc$')" -eq "${#SOURCE_PACKAGES[@]}" ] && break
    [ "$attempt" -eq 1 ] || die "apt-get source cannot find ${SOURCE_PACKAGES[*]} (deb-src lists?)"
    log "source package lists missing or stale; running apt-get update"
    apt_get update -qq >>"$LOGS/apt.log" 2>&1
    fp=$( (cat "$DEB_SRC_LIST" 2>/dev/null; stat -c '%n %s %Y' /var/lib/apt/lists/*Sources* 2>/dev/null) | sha256sum)
    fp="${fp%% *}"
  done
  {
    echo "lists $fp"
    printf '%s\n' "$dscs" | sed -e 's/\.dsc$//' -e 's/_/ /'
  } >"$cache"
}

# src_version PKG: version of the Debian source package PKG (see above).
src_version() {
  local v
  v=$(awk -v p="$1" '$1 == p {print $2}' "$STAMPS/source-versions")
  [ -n "$v" ] || die "no source version known for $1"
  printf '%s\n' "$v"
}

# fetch_source PKG VERSION: unpack the Debian source (patches applied) in
# $SRC/PKG; prints the unpacked folder.
fetch_source() {
  local pkg="$1" version="$2" dir
  rm -rf "${SRC:?}/$pkg"
  mkdir -p "$SRC/$pkg"
  if ! (cd "$SRC/$pkg" && apt-get -o APT::Sandbox::User=root source -q "$pkg=$version") >>"$LOGS/$pkg.log" 2>&1; then
    log "apt-get source $pkg=$version failed; refreshing the package lists once"
    apt_get update -qq >>"$LOGS/apt.log" 2>&1
    run_logged "$pkg" bash -c "cd '$SRC/$pkg' && apt-get -o APT::Sandbox::User=root source -q '$pkg=$version'"
  fi
  dir=$(find "$SRC/$pkg" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$dir" ] || die "apt-get source $pkg left no folder"
  printf '%s\n' "$dir"
}

# --------------------------------------------------------------- stamps ------
# The cross toolchain is part of every stamp; a compiler update rebuilds all.
toolchain_id() {
  dpkg-query -W -f='${Package}=${Version} ' \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
}
TOOLCHAIN_ID=""

stamp_text() { # NAME SOURCE-VERSION
  printf 'component=%s\nsource=%s\ntoolchain=%s\nrecipe=%s\n' "$1" "$2" "$TOOLCHAIN_ID" "${RECIPE[$1]}"
}

# up_to_date NAME SOURCE-VERSION FILE: stamp matches and FILE (an installed file) exists.
up_to_date() {
  [ -f "$STAMPS/$1.stamp" ] && [ "$(cat "$STAMPS/$1.stamp")" = "$(stamp_text "$1" "$2")" ] && [ -e "$3" ]
}

write_stamp() { stamp_text "$1" "$2" >"$STAMPS/$1.stamp"; }

# Remove what the previous build of a component installed (CMake install manifest).
uninstall_previous() {
  local manifest="$STAMPS/$1.manifest" f
  [ -f "$manifest" ] || return 0
  while IFS= read -r f; do
    case "$f" in "$PREFIX"/*) rm -f -- "$f" ;; esac
  done <"$manifest"
  rm -f "$manifest"
}

# cmake_component NAME SOURCE-DIR CMAKE-ARGS...: configure, build, install into $PREFIX.
cmake_component() {
  local name="$1" src="$2"; shift 2
  local b="$BUILD/$name"
  rm -rf "${b:?}"
  run_logged "$name" cmake -S "$src" -B "$b" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  run_logged "$name" cmake --build "$b" -j "$JOBS"
  uninstall_previous "$name"
  run_logged "$name" cmake --install "$b"
  cp "$b/install_manifest.txt" "$STAMPS/$name.manifest"
}

begin() { # NAME: fresh log for a component being (re)built
  : >"$LOGS/$1.log"
  log "building $1 ($2)"
}

# ----------------------------------------------------------- components ------
build_re2() {
  local v dir
  v=$(src_version re2)
  if up_to_date re2 "$v" "$PREFIX/lib/cmake/re2/re2Config.cmake"; then
    log "re2 $v: up to date"; return 0
  fi
  begin re2 "$v"
  dir=$(fetch_source re2 "$v")
  # Debian strips the generated Unicode tables; regenerate them from the local
  # Unicode data (unicode-data) instead of the download the upstream script does.
  sed -i -e 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' "$dir/re2/unicode.py"
  rm -f "$dir/re2/perl_groups.cc" "$dir/re2/unicode_casefold.cc" "$dir/re2/unicode_groups.cc"
  run_logged re2 make -C "$dir" REBUILD_TABLES=1 \
    re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  local f
  for f in perl_groups unicode_casefold unicode_groups; do
    [ -s "$dir/re2/$f.cc" ] || die "re2/$f.cc was not generated"
  done
  cmake_component re2 "$dir" -DRE2_BUILD_TESTING=OFF -DUSEPCRE=OFF
  write_stamp re2 "$v"
}

build_curl() {
  local v dir
  v=$(src_version curl)
  if up_to_date curl "$v" "$PREFIX/lib/cmake/CURL/CURLConfig.cmake"; then
    log "curl $v: up to date"; return 0
  fi
  begin curl "$v"
  dir=$(fetch_source curl "$v")
  # Static libcurl, HTTP(S) only, TLS through Schannel with the Windows
  # certificate store (no CA bundle path baked in), no third-party libraries.
  cmake_component curl "$dir" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_ENABLE_EXPORT_TARGET=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_WOLFSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON -DENABLE_UNIX_SOCKETS=OFF
  write_stamp curl "$v"
}

build_httplib() {
  local v dir
  v=$(src_version cpp-httplib)
  if up_to_date cpp-httplib "$v" "$PREFIX/include/httplib.h"; then
    log "cpp-httplib $v: up to date"; return 0
  fi
  begin cpp-httplib "$v"
  dir=$(fetch_source cpp-httplib "$v")
  # Debian's binary package splits httplib.h into a shared library; the Windows
  # build uses the original single header from the source.
  [ -f "$dir/httplib.h" ] || die "httplib.h not found in the cpp-httplib source"
  install -D -m 0644 "$dir/httplib.h" "$PREFIX/include/httplib.h"
  install -D -m 0644 "$dir/LICENSE" "$PREFIX/share/doc/cpp-httplib/LICENSE"
  write_stamp cpp-httplib "$v"
}

build_googletest() {
  local v
  v=$(dpkg-query -W -f='${Version}' googletest)
  if up_to_date googletest "$v" "$PREFIX/lib/cmake/GTest/GTestConfig.cmake"; then
    log "googletest $v: up to date"; return 0
  fi
  begin googletest "$v"
  [ -f /usr/src/googletest/CMakeLists.txt ] || die "/usr/src/googletest missing (libgtest-dev)"
  cmake_component googletest /usr/src/googletest \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF -Dgtest_build_samples=OFF
  write_stamp googletest "$v"
}

build_json() {
  local v dest="$PREFIX/nlohmann_json"
  v=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
  if up_to_date nlohmann-json "$v" "$dest/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake"; then
    log "nlohmann-json $v: up to date"; return 0
  fi
  begin nlohmann-json "$v"
  # A prefix of its own inside the deps prefix: the host's /usr/include never goes
  # on the Windows include path. Debian's CMake package files locate the headers
  # relative to themselves (<prefix>/share/cmake/nlohmann_json -> <prefix>/include),
  # so find_package(nlohmann_json CONFIG) finds this copy.
  rm -rf "$dest"
  mkdir -p "$dest/include" "$dest/share/cmake"
  cp -a /usr/include/nlohmann "$dest/include/"
  cp -a /usr/share/cmake/nlohmann_json "$dest/share/cmake/"
  write_stamp nlohmann-json "$v"
}

# ------------------------------------------------------------------ main -----
main() {
  local t0=$SECONDS
  mkdir -p "$PREFIX/include" "$PREFIX/lib" "$STAMPS" "$SRC" "$BUILD" "$LOGS"
  ensure_packages
  ensure_deb_src
  resolve_source_versions
  TOOLCHAIN_ID=$(toolchain_id)
  build_json
  build_httplib
  build_re2
  build_googletest
  build_curl
  HALVERGAN_WINEPREFIX="${HALVERGAN_WINEPREFIX:-$DEPS/wineprefix}" "$SCRIPT_DIR/wine-session.sh" init
  log "done in $((SECONDS - t0)) s; prefix: $PREFIX"
}

main "$@"
