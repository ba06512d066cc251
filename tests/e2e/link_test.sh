#!/usr/bin/env bash
# halvergan link against halvergan-refservice: the confirmation page is answered the way a
# person would (through its Confirm and Refuse buttons), with a fake xdg-open on PATH.
set -euo pipefail
halvergan=$1
refservice=$2

work=$(mktemp -d)
svc_pid=
cleanup() {
  [ -n "$svc_pid" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >> "$work/opened"
SCRIPT
chmod +x "$work/bin/xdg-open"

"$refservice" --port 0 --interval 1 --account "ann@example.test" > "$work/svc.out" 2>&1 &
svc_pid=$!
for _ in $(seq 100); do grep -q ' on http' "$work/svc.out" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^Halvergan reference service on //p' "$work/svc.out")
[ -n "$url" ] || fail "the reference service did not start: $(cat "$work/svc.out")"

export APPDATA="$work/app" XDG_DATA_HOME="$work/data" HALVERGAN_SERVER="$url" PATH="$work/bin:$PATH"
unset HTTP_PROXY http_proxy NO_PROXY no_proxy

# Starts halvergan link in the background, waits for its code and answers the page with
# the given button; leaves the exit status in $status and the output in $work/out.
link_and_press() {
  local button=$1
  : > "$work/out"
  "$halvergan" link > "$work/out" 2> "$work/err" &
  local pid=$!
  local code=
  for _ in $(seq 200); do
    code=$(sed -n 's/^and check that it shows this code:  //p' "$work/out")
    [ -n "$code" ] && break
    sleep 0.05
  done
  [ -n "$code" ] || fail "no code was shown: $(cat "$work/out" "$work/err")"
  page=$(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())' \
    "$url/pair?code=$code")
  [[ "$page" == *"$code"* && "$page" == *"/pair/$button"* ]] || fail "the page lacks the code or button: $page"
  python3 -c 'import sys, urllib.request, urllib.parse
urllib.request.urlopen(sys.argv[1], urllib.parse.urlencode({"code": sys.argv[2]}).encode())' \
    "$url/pair/$button" "$code"
  status=0
  wait "$pid" || status=$?
  expected_shown=$'\nTo link this computer, open:\n\n  '"$url/pair?code=$code"$'\n\nand check that it shows this code:  '"$code"$'\n\nWaiting...'
}

# Refused: nothing is stored.
link_and_press refuse
[ "$status" = 1 ] || fail "refused link ended with status $status"
[ "$(cat "$work/out")" = "$expected_shown" ] || fail "unexpected output: $(cat "$work/out")"
[ "$(cat "$work/err")" = "Error: the link was refused in the browser" ] || fail "unexpected error: $(cat "$work/err")"
[ ! -e "$APPDATA/Halvergan/config.json" ] || fail "a refused link stored something"

# Confirmed: the token is stored protected.
link_and_press confirm
[ "$status" = 0 ] || fail "confirmed link ended with status $status: $(cat "$work/err")"
name=$(uname -n); name=${name%%.*}
expected="$expected_shown"$'\n'"Linked to ann@example.test as \"$name\"."$'\nNext: halvergan allow /path/to/your/project'
[ "$(cat "$work/out")" = "$expected" ] || fail "unexpected output: $(cat "$work/out")"
config=$(cat "$APPDATA/Halvergan/config.json")
[[ "$config" == *'"token_enc": "'* ]] || fail "no token_enc: $config"
[[ "$config" != *'"token":'* ]] || fail "a token in clear: $config"
[[ "$config" == *'"account": "ann@example.test"'* ]] || fail "no account: $config"
[ "$(stat -c %a "$XDG_DATA_HOME/Halvergan/token.key")" = 600 ] || fail "token.key is not private"

opened=$(cat "$work/opened")
[ "$(echo "$opened" | wc -l)" = 2 ] || fail "xdg-open was not called once per link: $opened"
[[ "$opened" == "$url/pair?code="* ]] || fail "xdg-open got: $opened"
echo "e2e link: ok"
