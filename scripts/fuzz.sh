#!/usr/bin/env bash
# Runs every fuzz target built in BUILD (by `make fuzz`) for SECONDS each, JOBS at a time. Each
# target's corpus (kept between runs) starts from its seeds made in code, fuzz/seeds/<target>/ and
# fuzz/regressions/<target>/. Findings are left in BUILD/fuzz-findings/<target>/ and logs in
# BUILD/fuzz-logs/; the run fails when any target found something.
#   scripts/fuzz.sh BUILD SECONDS [JOBS]
set -u
build=${1:?build folder}
seconds=${2:?seconds per target}
jobs=${3:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
findings=$build/fuzz-findings
logs=$build/fuzz-logs
mkdir -p "$findings" "$logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer)}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0}

run_one() {
    local exe=$1 name corpus
    name=$(basename "$exe")
    name=${name#fuzz_}
    corpus=$build/fuzz-corpus/$name
    mkdir -p "$corpus" "$findings/$name"
    VANTLE_FUZZ_WRITE_SEEDS=$corpus "$exe" >/dev/null 2>&1
    for dir in "$root/fuzz/seeds/$name" "$root/fuzz/regressions/$name"; do
        [ -d "$dir" ] && cp -f "$dir"/* "$corpus"/ 2>/dev/null
    done
    if "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/$name/" "$corpus" >"$logs/$name.log" 2>&1; then
        echo "fuzz $name: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$name.log" | grep -o '[0-9]*$') runs)"
    else
        echo "fuzz $name: FINDING in $findings/$name/ (log: $logs/$name.log)"
    fi
}
export -f run_one
export build seconds root findings logs

ls "$build"/fuzz/fuzz_* >/dev/null 2>&1 || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
printf '%s\n' "$build"/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_one {}' | tee "$logs/summary.txt"
if grep -q FINDING "$logs/summary.txt"; then
    echo "fuzzing found faults: see $findings" >&2
    exit 1
fi
echo "fuzzing found nothing new; findings would be in $findings"
