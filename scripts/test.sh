#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh                 the Linux build, then the Windows build under Wine
#   scripts/test.sh STAGE...        the stages named, in order:
#     linux     the normal build
#     windows   the Windows build under Wine (scripts/test-windows.sh)
#     asan      the AddressSanitizer + UndefinedBehaviorSanitizer build
#     tsan      the ThreadSanitizer build
#     fuzz      every fuzz target for 10 seconds (scripts/fuzz.sh)
# Every stage runs even when an earlier one failed; a line per stage sums them up at the
# end, and the script fails when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

# Compiler cache outside the build folders, shared by every clone of the project.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=(linux windows)

scripts/setup.sh || exit 1

run_stage() {
  case "$1" in
    linux | asan | tsan)
      local preset=$1
      [ "$1" = linux ] && preset=default
      cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" &&
        ctest --preset "$preset" -j2
      ;;
    windows) scripts/test-windows.sh ;;
    fuzz) scripts/fuzz.sh 10 ;;
    *) echo "test.sh: unknown stage $1" >&2; return 2 ;;
  esac
}

summary=()
failed=0
for stage in "${stages[@]}"; do
  echo "=== stage $stage"
  start=$SECONDS
  if run_stage "$stage"; then
    summary+=("stage $stage: passed in $((SECONDS - start)) s")
  else
    summary+=("stage $stage: FAILED after $((SECONDS - start)) s")
    failed=$((failed + 1))
  fi
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "stages: $((${#stages[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
