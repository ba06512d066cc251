#!/usr/bin/env bash
# Sets up, builds and starts Halvergan on this machine alone: the local reference service
# (tools/refservice) and the app pointed at it, with the control panel in the browser.
# Link the computer from the panel (confirm the code on the service's page that opens),
# allow a folder and watch the activity. Ctrl-C ends both.
#
#   scripts/run.sh            the app against a fresh reference service
#   scripts/run.sh ARGS...    halvergan ARGS... in the same setting (e.g. folders, status)
#
# The program keeps its files in build/demo/Halvergan, not in your own application
# directory; each start without arguments begins there afresh, as the service does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null

demo=$PWD/build/demo
export APPDATA=$demo
if (($#)); then
  exec build/default/halvergan "$@"
fi

rm -rf "$demo"
mkdir -p "$demo"
service_pid= app_pid=
# Programs started with & from a script ignore Ctrl-C: both are ended here.
cleanup() {
  for pid in $app_pid $service_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build/default/tools/refservice/halvergan-refservice --port 0 --interval 2 >"$demo/service.out" 2>&1 &
service_pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's/^Halvergan reference service on //p' "$demo/service.out")
  [ -n "$url" ] && break
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "run: the reference service did not start: $(cat "$demo/service.out")" >&2
  exit 1
fi
export HALVERGAN_SERVER=$url
echo "Reference service: $url"

build/default/halvergan &
app_pid=$!
for _ in $(seq 100); do
  [ -s "$demo/Halvergan/panel.json" ] && break
  sleep 0.05
done
if [ -s "$demo/Halvergan/panel.json" ]; then
  panel=$(python3 -c 'import json, sys; p = json.load(open(sys.argv[1])); print("http://127.0.0.1:%d/?k=%s" % (p["port"], p["key"]))' \
    "$demo/Halvergan/panel.json")
  echo "Control panel:     $panel  (opened in your browser)"
  echo "Ctrl-C stops Halvergan and the reference service."
fi
wait "$app_pid"
