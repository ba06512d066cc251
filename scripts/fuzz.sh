#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for SECONDS each (default 60),
# one after the other, from the seeds in tests/fuzz/corpus/<target>. What a run adds to
# the corpus stays in build/fuzz/corpus/<target>; an input that breaks a target is left in
# build/fuzz/findings/<target>/ and makes the script fail. With RUNS, each target stops
# after that many executions instead (SECONDS 0: no time limit); TARGETS picks targets.
#   scripts/fuzz.sh [SECONDS [RUNS [TARGET...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runs=${2:-0}
targets=(command path redact json panel)
if (($# > 2)); then targets=("${@:3}"); fi
limits=()
((seconds > 0)) && limits+=(-max_total_time="$seconds")
((runs > 0)) && limits+=(-runs="$runs")

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  log=$out/findings/$t/last-run.log
  # -timeout: an input that takes seconds is a finding too (a pattern gone quadratic).
  if "$out/tests/fuzz/hv_fuzz_$t" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/findings/$t/" "$out/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz $t: clean, $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs in $(sed -n 's/^Done [0-9]* runs in //p' "$log")"
  else
    echo "fuzz $t: FINDING (see $log)"
    grep -E "property broken|ERROR: (libFuzzer|AddressSanitizer|UndefinedBehaviorSanitizer)|runtime error|Test unit written" -A1 "$log" | head -8
    failed+=("$t")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets clean"
