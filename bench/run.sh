#!/bin/sh
# Builds the benchmarks in their own release build (index checks off) in bench/build, runs
# every benchmark program and appends the results, with the machine and the date, to
# bench/RESULTS.md. Not part of CI.
#
#   bench/run.sh [benchmark options...]     e.g. --benchmark_filter=potential
#
# JOBS (default 3) limits the parallel compile jobs.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build="$here/build"
results="$here/RESULTS.md"
jobs=${JOBS:-3}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVYK_CHECKED=OFF -DVYK_BENCH=ON -DVYK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

cpu=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1)
[ -n "$cpu" ] || cpu=$(uname -m)
cores=$(nproc 2>/dev/null || echo "?")
compiler=$(c++ --version 2>/dev/null | head -n 1 || echo "?")
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo "?")
date=$(date -u '+%Y-%m-%d %H:%M UTC')

if [ ! -f "$results" ]; then
    printf '# Benchmark results\n\nAppended by bench/run.sh: one section per run, newest last.\n' \
        >"$results"
fi

found=0
for prog in "$build"/bin/bench_*; do
    [ -x "$prog" ] || continue
    found=1
    name=$(basename "$prog")
    out=$("$prog" "$@" 2>&1)
    printf '%s\n' "$out"
    {
        printf '\n## %s, %s\n\n' "$name" "$date"
        printf -- '- machine: %s (%s cores), %s\n' "$cpu" "$cores" "$(uname -sr)"
        printf -- '- compiler: %s; release build, index checks off; commit %s\n\n' \
            "$compiler" "$commit"
        printf '```\n%s\n```\n' "$out"
    } >>"$results"
done
[ "$found" = 1 ] || { echo "no benchmark programs in $build/bin" >&2; exit 1; }
echo "results appended to $results"
