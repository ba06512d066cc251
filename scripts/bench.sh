#!/usr/bin/env bash
# Builds the default preset, runs every benchmark program and prints one table: each
# figure, its baseline measured in the same run, their ratio and the goal. Ends with
# status 1 when a goal is missed.
#
#   scripts/bench.sh [--no-build] [BENCHMARK-ARGS...]   e.g. --benchmark_filter=Start
#
# How a benchmark gets a row (nothing here names one):
# - A benchmark program is any executable called hv_bench_* in build/default (CMake's
#   hv_benchmark() makes one from the *_bench.cpp files of a tests/ folder). Each is run
#   once with Google Benchmark's JSON output.
# - A benchmark is a row when it sets the counters "figure" and "goal"; its label
#   (state.SetLabel) names the row and its unit. With a "baseline" counter too, measured
#   side by side with the figure, the goal is the highest ratio figure / baseline; without
#   one, the goal is the highest figure. tests/support/bench_row.h sets all of them.
# - Ratios, not absolute times, are the goals wherever there is a baseline: the machines
#   are shared and noisy, and both sides of a ratio see the same load.
# Benchmarks never run as tests.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$REPO/build/default"
build=1
if [ "${1:-}" = "--no-build" ]; then
  build=0
  shift
fi

if [ "$build" = 1 ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mapfile -t programs < <(find "$BUILD" -type f -name 'hv_bench_*' -perm -u+x | sort)
[ "${#programs[@]}" -gt 0 ] || { echo "no benchmark programs in $BUILD (is Google Benchmark installed?)" >&2; exit 1; }

failed=0
for p in "${programs[@]}"; do
  name=$(basename "$p")
  echo "running $name" >&2
  if ! "$p" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@" >"$out/$name.log" 2>&1; then
    echo "$name failed; last lines of its output:" >&2
    tail -n 20 "$out/$name.log" >&2
    failed=1
  fi
done

python3 - "$out" <<'EOF' || failed=1
import glob, json, os, sys

rows, missed = [], 0
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    program = os.path.basename(path)[:-len(".json")]
    try:
        runs = json.load(open(path)).get("benchmarks", [])
    except ValueError:
        continue
    for b in runs:
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("label") or b.get("name", "?")
        if b.get("error_occurred"):
            rows.append((name, "error: " + b.get("error_message", ""), "", "", "", "MISSED"))
            missed += 1
            continue
        if "figure" not in b or "goal" not in b:
            continue
        figure, goal = b["figure"], b["goal"]
        if "baseline" in b and b["baseline"] > 0:
            ratio = figure / b["baseline"]
            met = ratio <= goal
            rows.append((name, f"{figure:.3g}", f"{b['baseline']:.3g}", f"{ratio:.3g}x", f"<= {goal:g}x", "met" if met else "MISSED"))
        else:
            met = figure <= goal
            rows.append((name, f"{figure:.3g}", "-", "-", f"<= {goal:g}", "met" if met else "MISSED"))
        missed += 0 if met else 1

head = ("figure", "value", "baseline", "ratio", "goal", "")
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths))).rstrip()
print(line(head))
print(line(tuple("-" * w for w in widths)))
for r in rows:
    print(line(r))
print(f"\n{len(rows) - missed} of {len(rows)} goals met")
sys.exit(1 if missed or not rows else 0)
EOF
exit "$failed"
