#!/usr/bin/env bash
# The per-user installer under Wine, in a fresh prefix of its own: silent install, what it
# leaves (files, shortcuts, PATH, the Apps entry), the installed programs (subsystems,
# resources, signatures, `version`, `folders`), a second install over a running first one,
# and a silent uninstall that leaves only the user's data.
#   installer_windows_test.sh SETUP_EXE PE_INFO_EXE TRUSTED_CERT WORK_PARENT
# TRUSTED_CERT: the certificate the signatures must chain to, or - for the system's roots.
set -euo pipefail
setup=$1
pe_info=$2
cert=$3
work=$(mktemp -d "$4/installer-test.XXXXXX")

export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all DISPLAY=
# No Mono or Gecko prompts, and no menu entries or desktop files made on the Linux side.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY HTTP_PROXY http_proxy HTTPS_PROXY https_proxy ALL_PROXY all_proxy
# The app must never reach a real service: nothing listens on this port.
export HALVERGAN_SERVER=http://127.0.0.1:9
mkdir -p "$HOME"
cleanup() {
  local status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# Waits up to two minutes: a program's first start in a new prefix can be slow.
wait_long() {
  for _ in $(seq 1200); do "$@" && return 0; sleep 0.1; done
  return 1
}

wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wineserver -w
wineserver -p
run() { wine "$@" 2>/dev/null | tr -d '\r'; }
winenv() { run cmd /c "echo %$1%"; }
unixpath() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
reg_value() {  # KEY NAME: the value's data, or nothing when it is missing
  run reg query "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

local_app=$(winenv LOCALAPPDATA)
appdata=$(winenv APPDATA)
inst_win="$local_app\\Programs\\Halvergan"
inst=$(unixpath "$inst_win")
start_menu=$(unixpath "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Halvergan.lnk")
desktop=$(unixpath "$(winenv USERPROFILE)\\Desktop\\Halvergan.lnk")
data=$(unixpath "$appdata\\Halvergan")
apps_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvergan'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
[ -n "$local_app" ] && [ -n "$inst" ] || fail "no LOCALAPPDATA in the new prefix"

verify() {
  local ca=()
  [ "$cert" = - ] || ca=(-CAfile "$cert")
  osslsigncode verify "${ca[@]}" -in "$1" >"$work/verify.log" 2>&1 || fail "signature of $1: $(cat "$work/verify.log")"
}
verify "$setup"

# A PATH the user already has must come through install and uninstall unchanged.
user_path='C:\tools;%USERPROFILE%\bin'
run reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null

wine "$setup" /S || fail "silent install ended with $?"

for f in halvergan.exe halvergan.com uninstall.exe; do
  [ -f "$inst/$f" ] || fail "$f is not in $inst_win"
done
verify "$inst/halvergan.exe"
verify "$inst/halvergan.com"
for lnk in "$start_menu" "$desktop"; do
  [ -f "$lnk" ] || fail "no shortcut $lnk"
  contains "$(tr -d '\0' <"$lnk")" 'Halvergan\halvergan.exe'
done
expect_eq "$(reg_value 'HKCU\Environment' Path)" "$user_path;$inst_win" "PATH after install"

apps=$(run reg query "$apps_key")
for want in "DisplayName    REG_SZ    Halvergan" "DisplayVersion    REG_SZ    1.0.0" "Publisher    REG_SZ    Halvergan" \
  "DisplayIcon    REG_SZ    $inst_win\\halvergan.exe,0" "QuietUninstallString    REG_SZ    \"$inst_win\\uninstall.exe\" /S" \
  "UninstallString    REG_SZ    \"$inst_win\\uninstall.exe\"" "InstallLocation    REG_SZ    $inst_win"; do
  contains "$apps" "$want"
done
size=$(reg_value "$apps_key" EstimatedSize)
(( size > 0x100 )) || fail "EstimatedSize $size"

# The installed programs: what Windows reads from them, then the console companion at work.
gui=$(run "$pe_info" "$inst_win\\halvergan.exe")
console=$(run "$pe_info" "$inst_win\\halvergan.com")
contains "$gui" "Subsystem: gui"
contains "$console" "Subsystem: console"
contains "$gui" "FileDescription: Halvergan"$'\n'
contains "$console" "FileDescription: Halvergan command line"
for info in "$gui" "$console"; do
  for want in "ProductName: Halvergan" "ProductVersion: 1.0.0" "FileVersion: 1.0.0" "Fixed version: 1.0.0.0" "Icon: yes" \
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
    '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
    '>PerMonitorV2, PerMonitor</dpiAwareness>' '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'; do
    contains "$info" "$want"
  done
done

hv() { run "$inst/halvergan.com" "$@"; }
expect_eq "$(hv version)" "Halvergan 1.0.0" "halvergan.com version"
expect_eq "$(hv folders)" "" "folders before any allow"
mkdir -p "$WINEPREFIX/drive_c/Projects/shop"
expect_eq "$(hv allow 'C:\Projects\shop')" 'Halvergan may now work in C:\Projects\shop' "allow"
expect_eq "$(hv folders)" 'C:\Projects\shop' "folders"
hv startup on
expect_eq "$(reg_value "$run_key" Halvergan)" "\"$inst_win\\halvergan.exe\" --background" "start at sign-in"

# The companion hands the app to halvergan.exe and returns while the app keeps running.
panel_port() { sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$data/panel.json" 2>/dev/null; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
app_running() { local p; p=$(panel_port) && [ -n "$p" ] && port_open "$p"; }
start_app() {
  rm -f "$data/panel.json"
  wine "$inst/halvergan.com" --background >"$work/app.out" 2>&1 || fail "halvergan.com --background: $(cat "$work/app.out")"
  wait_long app_running || fail "the app did not start"
}
start_app

# A second install over the first: the running app is ended, the user's data and settings stay.
port=$(panel_port)
wine "$setup" /S || fail "second silent install ended with $?"
! port_open "$port" || fail "the install did not end the running app"
expect_eq "$(hv folders)" 'C:\Projects\shop' "folders after installing again"
expect_eq "$(reg_value 'HKCU\Environment' Path)" "$user_path;$inst_win" "PATH after installing again"
contains "$(reg_value "$run_key" Halvergan)" "--background"

# The Apps entry's quiet uninstall, with the app running.
start_app
port=$(panel_port)
run "$inst/uninstall.exe" /S
uninstalled() { [ ! -e "$inst" ] && ! run reg query "$apps_key" >/dev/null; }
wait_long uninstalled || fail "the uninstaller left $(ls "$inst" 2>&1)"
! port_open "$port" || fail "the uninstall did not end the running app"
for lnk in "$start_menu" "$desktop"; do [ ! -e "$lnk" ] || fail "$lnk is still there"; done
expect_eq "$(reg_value 'HKCU\Environment' Path)" "$user_path" "PATH after uninstall"
expect_eq "$(reg_value "$run_key" Halvergan)" "" "start at sign-in after uninstall"
contains "$(cat "$data/config.json")" 'C:\\Projects\\shop'
echo "installer on Windows: ok"
