# Checks shared by the end-to-end scripts; sourced, not run.
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to 30 seconds for a command to succeed.
wait_for() {
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }
contains() { [[ "$1" == *"$2"* ]] || fail "no [$2] in: $1"; }
