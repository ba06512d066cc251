#!/usr/bin/env bash
# The whole flow with the real programs: halvergan-refservice plans and halvergan (the app
# in the background) does the work in a real Python project, with its real tests.
#   status, link, allow, the app, status; a task approved with Enter, its undo; a task
#   cancelled at the prompt; none started without any input; a task whose command the
#   Danger wall holds back until it is allowed on the task's page; status after the app
#   has ended.
set -euo pipefail
halvergan=$1
refservice=$2

work=$(mktemp -d)
svc_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$svc_pid" ] && kill "$svc_pid" 2>/dev/null && wait "$svc_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

mkdir -p "$work/bin" "$work/shop"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

cd "$work/shop"
cat > calc.py <<'EOF'
def add(a, b):
    return a - b
EOF
cat > test_calc.py <<'EOF'
import unittest

from calc import add


class AddTest(unittest.TestCase):
    def test_add(self):
        with open("tests-ran.txt", "a") as f:
            f.write("ran\n")
        self.assertEqual(add(2, 3), 5)
EOF
cat > stamp.py <<'EOF'
open("stamp.txt", "w").write("stamped\n")
EOF
original=$(cat calc.py)

"$refservice" --port 0 --auto-confirm --interval 1 --account "ann@example.test" > "$work/svc.out" 2>&1 &
svc_pid=$!
wait_for grep -q ' on http' "$work/svc.out" || fail "the reference service did not start: $(cat "$work/svc.out")"
url=$(sed -n 's/^Halvergan reference service on //p' "$work/svc.out")

export APPDATA="$work/app" XDG_DATA_HOME="$work/data" HALVERGAN_SERVER="$url" PATH="$work/bin:$PATH"
unset HTTP_PROXY http_proxy HTTPS_PROXY https_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
tasks_dir="$APPDATA/Halvergan/tasks"

# Before linking.
expect_eq "$("$halvergan" status)" "Not linked. Run: halvergan link" "status before linking"
expect_eq "$("$halvergan" status --json)" \
  '{"account":"","app_running":false,"folders":null,"linked":false,"name":"","paused":false,"tasks_dir":"'"$tasks_dir"'","version":"1.0.0"}' \
  "status --json before linking"

"$halvergan" link > "$work/link.out" || fail "link: $(cat "$work/link.out")"
name=$(uname -n); name=${name%%.*}
contains "$(cat "$work/link.out")" "Linked to ann@example.test as \"$name\"."
grep -q "^$url/pair?code=" "$work/opened" || fail "link did not open its page"
rm "$work/opened"
expect_eq "$("$halvergan" allow .)" "Halvergan may now work in $work/shop" "allow"

"$halvergan" --background > "$work/app.out" 2>&1 &
app_pid=$!
app_up() { [[ "$("$halvergan" status --json)" == *'"app_running":true'* ]]; }
wait_for app_up || fail "the app did not come up: $(cat "$work/app.out")"
[ ! -e "$work/opened" ] || fail "--background opened the browser"

expect_eq "$("$halvergan" status)" "Linked to ann@example.test as \"$name\"
Server: $url
Paused: false
Folders:
  $work/shop
Connection: OK. Latest version: 1.0.0" "status after linking"
expect_eq "$("$halvergan" status --json)" \
  '{"account":"ann@example.test","app_running":true,"folders":["'"$work/shop"'"],"linked":true,"name":"'"$name"'","paused":false,"tasks_dir":"'"$tasks_dir"'","version":"1.0.0"}' \
  "status --json with the app running"

# A task, approved with Enter, run from a folder inside the project.
mkdir -p docs
out=$(cd docs && printf '\n' | "$halvergan" task 'replace "a - b" with "a + b" in calc.py') || fail "task: $out"
expect_eq "$out" "Task started: $url/tasks/1
(The Halvergan app or \`halvergan agent\` must be running on this computer to do the work.)
  - Reading the project
  - Read 3 files of the project (3 listed)
  - Planned 2 steps: waiting for your approval

PLAN: Change calc.py and test
  1. Replace \"a - b\" with \"a + b\" in calc.py
  2. Run the tests: python3 -m unittest
Files it may touch:
  calc.py (edit)
Estimated cost: about 0.8 credits

Approve this plan? [Enter = yes, n = no]   - Plan approved: saving a checkpoint
  - Saved a checkpoint of 1 file
  - Writing 1 file
  - Changed calc.py (+1 -1)
  - Tests passed: python3 -m unittest
Done. Used 0.75 credits. Undo within 7 days with: halvergan undo 1" "the first task"
expect_eq "$(cat calc.py)" "def add(a, b):
    return a + b" "calc.py after the task"
expect_eq "$(cat tests-ran.txt)" "ran" "the project's tests"
[ -f "$tasks_dir/1/state.json" ] && [ -f "$tasks_dir/1/checkpoint/calc.py" ] || fail "no checkpoint for task 1"

# Its undo puts the file back.
expect_eq "$("$halvergan" undo 1)" "Undo requested. Files are put back by the Halvergan agent on this computer." "undo"
put_back() { [ "$(cat calc.py)" = "$original" ]; }
wait_for put_back || fail "undo did not put calc.py back: $(cat calc.py)"
page_says() { python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())' "$url/tasks/$1" | grep -q "$2"; }
wait_for page_says 1 'State: <b>undone</b>' || fail "task 1 is not undone on its page"

# Cancelled at the prompt: nothing changes.
out=$(printf 'n\n' | "$halvergan" task 'replace "a - b" with "a * b" in calc.py') || fail "task: $out"
contains "$out" $'Approve this plan? [Enter = yes, n = no] Cancelled. Nothing was changed.'
put_back || fail "a cancelled task changed calc.py"
[ ! -e "$tasks_dir/2" ] || fail "a cancelled task left a checkpoint"

# No standard input at all (not an input that ends): nobody to ask, so no task starts.
out=$("$halvergan" task 'replace "a - b" with "a * b" in calc.py' 2>&1 <&-) && fail "a task without input: $out"
expect_eq "$out" "Error: no console to ask in; run halvergan from a terminal, or pass --yes" "a task without input"

# A command the Danger wall holds back, allowed on the task's page.
rm -f tests-ran.txt
printf '\n' | "$halvergan" do --model careful 'replace "a - b" with "a + b" in calc.py, then run "python3 stamp.py"' \
  > "$work/task3.out" 2>&1 &
task_pid=$!
asked() { grep -q "The danger wall needs your answer. Open: $url/tasks/3" "$work/task3.out"; }
wait_for asked || fail "the held-back command was not reported: $(cat "$work/task3.out")"
[ ! -e stamp.txt ] || fail "the held-back command ran"
[ ! -e tests-ran.txt ] || fail "the tests ran while a command was held back"
page_says 3 'Allow once and continue' || fail "the task page offers no answer"
python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], b"")' "$url/tasks/3/approve"
status=0
wait "$task_pid" || status=$?
out=$(cat "$work/task3.out")
expect_eq "$status" 0 "the held-back task's exit status ($out)"
contains "$out" "Risky steps it may ask about:
  Run python3 stamp.py (the Danger wall may ask you first)"
contains "$out" "  - Held back: python3 stamp.py (Not a known test or build command)
  - Waiting for your answer on the task page
The danger wall needs your answer. Open: $url/tasks/3"
contains "$out" "  - You allowed once: python3 stamp.py
  - Tests passed: python3 -m unittest
Done. Used 1.00 credits. Undo within 7 days with: halvergan undo 3"
expect_eq "$(cat stamp.txt)" "stamped" "the allowed command"
expect_eq "$(cat tests-ran.txt)" "ran" "the tests after the allowed command"

# After the app has ended its panel.json stays, but nothing listens.
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
app_pid=
[ -f "$APPDATA/Halvergan/panel.json" ] || fail "panel.json is gone"
contains "$("$halvergan" status --json)" '"app_running":false,"folders":["'"$work/shop"'"],"linked":true'
contains "$("$halvergan" status)" "Connection: OK. Latest version: 1.0.0"
echo "e2e task: ok"
