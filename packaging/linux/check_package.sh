#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks it with lintian, unpacks it into an
# empty root and runs the program from there, and tries the bash completion it carries.
#   check_package.sh BUILD_DIR CPACK VERSION
set -euo pipefail
build=$1 cpack=$2 version=$3
name=halvergan_${version}_amd64.deb

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cd "$build"
rm -f "package/$name"
"$cpack" -G DEB --config CPackConfig.cmake >cpack-deb.log 2>&1 || { cat cpack-deb.log; fail "cpack"; }
deb=$build/package/$name
[ -f "$deb" ] || fail "cpack made no $name"

echo "== lintian"
lintian --fail-on error --display-level '>=warning' "$deb" || fail "lintian reports errors"

echo "== control"
control=$(dpkg-deb --field "$deb")
echo "$control"
depends=$(dpkg-deb --field "$deb" Depends)
# Every shared library the program loads comes from a package it depends on (how many
# there are depends on how the build links: statically where the lean libraries exist).
grep -q "libc6" <<<"$depends" || fail "Depends lacks libc6: $depends"
for lib in $(ldd "$build/halvergan" | awk '/=>/ { print $3 }'); do
  pkg=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$(readlink -f "$lib")" 2>/dev/null || true)
  pkg=$(head -1 <<<"$pkg" | cut -d: -f1)
  [ -n "$pkg" ] || fail "no package holds $lib"
  grep -q "$pkg" <<<"$depends" || fail "Depends lacks $pkg (for $lib): $depends"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir "$root"
dpkg-deb --extract "$deb" "$root"

echo "== files"
for f in usr/bin/halvergan usr/share/applications/halvergan.desktop \
  usr/share/icons/hicolor/48x48/apps/halvergan.png usr/share/icons/hicolor/256x256/apps/halvergan.png \
  usr/share/icons/hicolor/scalable/apps/halvergan.svg usr/share/bash-completion/completions/halvergan \
  usr/share/man/man1/halvergan.1.gz usr/share/doc/halvergan/copyright usr/share/doc/halvergan/changelog.gz; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
grep -qx 'Exec=halvergan' "$root/usr/share/applications/halvergan.desktop" || fail "desktop entry: Exec"
grep -qx 'Icon=halvergan' "$root/usr/share/applications/halvergan.desktop" || fail "desktop entry: Icon"
[ "$(file --brief --mime-type "$root/usr/share/icons/hicolor/256x256/apps/halvergan.png")" = image/png ] ||
  fail "the icon is not a PNG"

# The program from the unpacked root, with a home of its own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
unset APPDATA HALVERGAN_SERVER
mkdir -p "$HOME"
program=$root/usr/bin/halvergan
got=$("$program" version)
[ "$got" = "Halvergan $version" ] || fail "version printed '$got'"

echo "== manual page"
man_text=$(MANWIDTH=100 man --warnings -l "$root/usr/share/man/man1/halvergan.1.gz" 2>"$work/man.err")
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man reports problems"; }
# Every command line of the usage text is in the manual page.
while IFS= read -r line; do
  [[ $line == "  halvergan"* ]] || continue
  words=$(sed -E 's/^  (halvergan( [^ ]+)?).*/\1/' <<<"$line")
  grep -qF -- "$words" <<<"$man_text" || fail "the manual page lacks '$words'"
done < <("$program" help)

echo "== bash completion"
mkdir -p "$work/projects/my shop" "$work/projects/blog"
"$program" allow "$work/projects/my shop" >/dev/null
complete_line() {  # the words bash would offer for the command line given as words
  PATH=$root/usr/bin:$PATH bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _halvergan
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/usr/share/bash-completion/completions/halvergan" "$@" | sort
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$want" ] || fail "completing '$*': got [$got], want [$want]"
}
expect $'disallow\ndo' halvergan d
expect $'link\nlogin\nlogout' halvergan l
expect "$work/projects/blog"$'\n'"$work/projects/my shop" halvergan allow "$work/projects/"
expect "$work/projects/my shop" halvergan disallow ""
expect "$work/projects/my shop" halvergan REMOVE "$work/projects/m"
expect "" halvergan disallow "/elsewhere"
expect "" halvergan undo ""
expect "--json" halvergan status ""
expect $'off\non' halvergan startup o
echo "ok: $name"
