#!/usr/bin/env bash
# Runs every benchmark of a build and gathers the figures in one file.
#
#   tools/run-benchmarks.sh [build directory, default build]
#
# Each bench_* program runs in BUILD/bench-results with its default settings and writes
# its own figures file there; Google Benchmark programs write JSON beside their text.
# Everything is joined into BUILD/bench-results/results.txt, which ends with one table.
#
# The table: a whole-process benchmark writes NAME.rows beside its figures, one row a line,
# tab-separated: measure, door figure, reference figure, unit, ratio (door / reference, or
# "-"), target, met ("yes" or "NO"). A new benchmark adds rows by writing such a file. The
# script fails when a program fails or a target is not met.
set -uo pipefail
build="${1:-build}"
bench_dir="$build/bench"
if [ ! -d "$bench_dir" ]; then
  echo "no benchmarks in $bench_dir (build with -DPOLLDOR_BENCH=ON and Google Benchmark installed)" >&2
  exit 1
fi
out="$(cd "$build" && pwd)/bench-results"
mkdir -p "$out"
summary="$out/results.txt"
{
  echo "polldor benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -srm)"
  echo "commit $(git -C "$(dirname "$0")/.." rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo
} >"$summary"

status=0
rm -f "$out"/*.rows
# The build just before leaves dirty pages and busy caches behind: the first figures (an idle
# door's) would pay for them.
sync
sleep 5
for program in "$bench_dir"/bench_*; do
  [ -x "$program" ] || continue
  name="$(basename "$program")"
  name="${name#bench_}"
  echo "== $name"
  program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
  # Google Benchmark programs call benchmark::Initialize; the others are whole-process runs.
  # grep reads all of nm's output: with -q it would leave at the first match, and nm's
  # broken pipe would fail the test under pipefail.
  if nm -D --undefined-only "$program" 2>/dev/null | grep '_ZN9benchmark10Initialize' >/dev/null; then
    (cd "$out" && "$program" --benchmark_out="$name.json" --benchmark_out_format=json \
      | tee "$name.txt")
  else
    (cd "$out" && "$program")
  fi
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "$name: failed with exit code $rc" | tee -a "$summary"
    status=1
  fi
  if [ -f "$out/$name.txt" ]; then
    cat "$out/$name.txt" >>"$summary"
    echo >>"$summary"
  fi
done
# One table of every row, in the order the programs ran.
table="$out/table.txt"
{
  printf '%-34s %12s %12s %-7s %8s  %-10s %s\n' measure polldor reference unit ratio target met
  for rows in "$out"/*.rows; do
    [ -f "$rows" ] || continue
    while IFS=$'\t' read -r measure door ref unit ratio target met; do
      printf '%-34s %12s %12s %-7s %8s  %-10s %s\n' \
        "$measure" "$door" "$ref" "$unit" "$ratio" "$target" "$met"
    done <"$rows"
  done
} >"$table"
missed=$(awk 'NR > 1 && $NF != "yes"' "$table" | wc -l)
echo
cat "$table"
{ echo; cat "$table"; } >>"$summary"
if [ "$missed" -ne 0 ]; then
  echo "$missed target(s) not met" | tee -a "$summary"
  status=1
else
  echo "every target met" | tee -a "$summary"
fi
echo "figures in $summary"
exit $status
