#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Halvergan needs.
# Idempotent and quiet: when everything is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config ccache
  libcurl4-openssl-dev libssl-dev libre2-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 xdg-utils
  # The fuzz targets: clang 19 is the first Debian clang whose C++23 mode reaches
  # libstdc++'s <expected>; its runtime package holds libFuzzer and the sanitizers.
  clang-19 libclang-rt-19-dev
  nsis osslsigncode openssl icoutils librsvg2-bin
  chromium
  # The Debian package: its icons, building and checking it.
  librsvg2-bin dpkg-dev lintian file man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The lean libcurl and cpp-httplib the Linux build links, built once from Debian's sources.
linux_deps=(scripts/linux-deps.sh)
[ "$(id -u)" -eq 0 ] || linux_deps=(sudo --preserve-env=HALVERGAN_LINUXDEPS,HALVERGAN_JOBS scripts/linux-deps.sh)
scripts/linux-deps.sh --check || "${linux_deps[@]}"

# The panel's browser test drives that Chromium with playwright-core from npm (no browser
# download). Installed again only when the lock file changed.
browser_tests=tests/panel/browser
stamp=$browser_tests/node_modules/.installed-from-lock
if ! cmp -s "$browser_tests/package-lock.json" "$stamp"; then
  if command -v npm >/dev/null; then
    echo "setup: installing the browser test's npm packages"
    (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$browser_tests/package-lock.json" "$stamp"
  else
    echo "setup: npm not found; the panel's browser test cannot run" >&2
  fi
fi
