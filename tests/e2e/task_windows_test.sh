#!/usr/bin/env bash
# The task flow with the Windows programs under Wine: halvergan-refservice.exe on the
# loopback address, halvergan.exe link, allow, agent, task (Enter approves), done, undo,
# with greeting-check.exe, a Windows program, as the project's test command; then the
# console companion halvergan.com reading "n" from a pipe, and halvergan.exe with no input.
#   task_windows_test.sh HALVERGAN_EXE REFSERVICE_EXE ENV_RUN_EXE CHECK_DIR WINE_RUN WINEPREFIX HALVERGAN_COM
set -euo pipefail
halvergan=$1
refservice=$2
env_run=$3
check_dir=$4
wine_run=$5
prefix=$6
companion=$7

work=$(mktemp -d)
svc_pid=
agent_pid=
cleanup() {
  local status=$?
  # Ending env_run also ends the agent (its job). SIGTERM lets Wine end a program through
  # its server; SIGKILL is kept for one that does not end within a few seconds.
  for pid in $agent_pid $svc_pid; do
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

wine() { "$wine_run" --wineprefix="$prefix" "$@"; }
# halvergan.exe with this test's own application directory; output without carriage returns.
hv() { wine "$env_run" "APPDATA=$(winpath "$work/app")" -- "$(winpath "$halvergan")" "$@" | tr -d '\r'; }
hv_com() { wine "$env_run" "APPDATA=$(winpath "$work/app")" -- "$(winpath "$companion")" "$@" | tr -d '\r'; }

mkdir -p "$work/bin" "$work/site/.halvergan"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xdg-open"  # Wine hands the link page to the desktop
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" WINEPATH="$(winpath "$check_dir")"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
cd "$work/site"
printf 'Helo, world\n' > greeting.txt
printf 'Keep it short.\ntest: greeting-check\n' > .halvergan/rules.md
original=$(cat greeting.txt)

# Started directly (not through the shell function) so that the pid is the program's own.
"$wine_run" --wineprefix="$prefix" "$refservice" --port 0 --auto-confirm --interval 1 --account "ann@example.test" \
  --settings '{"allowed_commands":"greeting-check"}' > "$work/svc.out" 2>&1 &
svc_pid=$!
wait_for grep -q ' on http' "$work/svc.out" || fail "the reference service did not start: $(cat "$work/svc.out")"
url=$(sed -n 's/^Halvergan reference service on //p' "$work/svc.out" | tr -d '\r')
export HALVERGAN_SERVER="$url"

expect_eq "$(hv status)" "Not linked. Run: halvergan link" "status before linking"
out=$(hv link) || fail "link: $out"
contains "$out" "Linked to ann@example.test as "
contains "$out" 'Next: halvergan allow C:\path\to\your\project'
site=$(winpath "$work/site")
expect_eq "$(hv allow .)" "Halvergan may now work in $site" "allow"
contains "$(hv status --json)" '"app_running":false,"folders":['"$(printf '%s' "\"${site//\\/\\\\}\"")"'],"linked":true'

"$wine_run" --wineprefix="$prefix" "$env_run" "APPDATA=$(winpath "$work/app")" -- "$(winpath "$halvergan")" agent \
  > "$work/agent.out" 2>&1 &
agent_pid=$!

out=$(printf '\n' | hv task 'replace "Helo" with "Hello" in greeting.txt') || fail "task: $out"
contains "$out" "Task started: $url/tasks/1"
contains "$out" "PLAN: Change greeting.txt and test
  1. Replace \"Helo\" with \"Hello\" in greeting.txt
  2. Run the tests: greeting-check
Files it may touch:
  greeting.txt (edit)"
contains "$out" "  - Changed greeting.txt (+1 -1)
  - Tests passed: greeting-check
Done. Used 0.75 credits. Undo within 7 days with: halvergan undo 1"
expect_eq "$(cat greeting.txt)" "Hello, world" "greeting.txt after the task"
expect_eq "$(tr -d '\r' < tests-ran.txt)" "ran" "the project's test program"

expect_eq "$(hv undo 1)" "Undo requested. Files are put back by the Halvergan agent on this computer." "undo"
put_back() { [ "$(cat greeting.txt)" = "$original" ]; }
wait_for put_back || fail "undo did not put greeting.txt back: $(cat greeting.txt) $(cat "$work/agent.out")"
contains "$(hv status)" "Connection: OK. Latest version: 1.0.0"

out=$(printf 'n\n' | hv_com task 'replace "Helo" with "Howdy" in greeting.txt') || fail "task with n: $out"
contains "$out" "PLAN: Change greeting.txt and test"
contains "$out" "Approve this plan? [Enter = yes, n = no] Cancelled. Nothing was changed."
expect_eq "$(cat greeting.txt)" "$original" "greeting.txt after a cancelled task"

out=$(wine "$env_run" --no-input "APPDATA=$(winpath "$work/app")" -- "$(winpath "$halvergan")" \
  task 'replace "Helo" with "Howdy" in greeting.txt' 2>&1 | tr -d '\r') && fail "task without input: $out"
expect_eq "$out" "Error: no console to ask in; run halvergan from a terminal, or pass --yes" "task without input"
echo "e2e task on Windows: ok"
