#!/bin/sh
# Times the simulation benchmarks of an earlier checkout and of this one in one run, one after
# the other: both built in release (index checks off) in their own bench/build, then the
# benchmark program of the earlier checkout run, then this one's, each 9 times per case. The
# medians, their ratios and the machine's load average at each run are appended to
# bench/RESULTS.md. Not part of CI.
#
#   bench/compare.sh BEFORE [benchmark filter]
#
# BEFORE  a checkout of the earlier code, e.g. made by
#         git worktree add ../speed_before <commit>
#         (it needs the same benchmark program, bench/bench_simulation.cpp, and its cases)
# filter  a regular expression of the benchmark names (default: all of bench_simulation)
#
# JOBS (default 3) limits the parallel compile jobs; VYK_REFERENCE_DATA, when set, is passed
# to cmake as the folder of the reference data; PROGRAM (default bench_simulation) is the
# benchmark program to compare.
set -eu

[ $# -ge 1 ] || { echo "usage: $0 BEFORE [benchmark filter]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
before=$(cd "$1" && pwd)
filter=${2:-.}
results="$here/RESULTS.md"
jobs=${JOBS:-3}
program=${PROGRAM:-bench_simulation}

build_tree() {
    tree=$1
    set -- -S "$tree" -B "$tree/bench/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVYK_CHECKED=OFF -DVYK_BENCH=ON -DVYK_TESTS=OFF
    if [ -n "${VYK_REFERENCE_DATA:-}" ]; then set -- "$@" "-DVYK_REFERENCE_DATA=$VYK_REFERENCE_DATA"; fi
    cmake "$@" >/dev/null
    cmake --build "$tree/bench/build" -j "$jobs" --target "$program" vyk vyk_data
}
build_tree "$before"
build_tree "$top"

work=$(mktemp -d "${TMPDIR:-/tmp}/vyk_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Runs the benchmark program of tree $1 and keeps its output in $work/$2, its load in $work/$2.load.
run_tree() {
    cut -d' ' -f1-3 /proc/loadavg >"$work/$2.load"
    "$1/bench/build/bin/$program" --benchmark_filter="$filter" >"$work/$2" 2>&1
    cat "$work/$2"
}
run_tree "$before" before
run_tree "$top" after

# "name wall cpu" medians of every case in a benchmark output, in microseconds.
medians() {
    awk 'function us(t, u) {
            if (u == "ns") return t / 1000; if (u == "ms") return t * 1000
            if (u == "s") return t * 1e6; return t
        }
        $1 ~ /_median$/ {
            name = $1; sub(/\/repeats:[0-9]+_median$/, "", name); sub(/_median$/, "", name)
            print name, us($2, $3), us($4, $5)
        }' "$1"
}
medians "$work/before" | sort >"$work/before.med"
medians "$work/after" | sort >"$work/after.med"
table=$(join "$work/before.med" "$work/after.med" | awk '
    BEGIN {
        printf "%-32s %11s %11s %7s %11s %11s %7s\n", "benchmark", "wall before", "wall after",
            "ratio", "cpu before", "cpu after", "ratio"
    }
    {
        printf "%-32s %11.1f %11.1f %7.2f %11.1f %11.1f %7.2f\n", $1, $2, $4,
            ($4 > 0 ? $2 / $4 : 0), $3, $5, ($5 > 0 ? $3 / $5 : 0)
    }')
printf '%s\n' "$table"

cpu=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1)
[ -n "$cpu" ] || cpu=$(uname -m)
cores=$(nproc 2>/dev/null || echo "?")
compiler=$(c++ --version 2>/dev/null | head -n 1 || echo "?")
commit_before=$(git -C "$before" rev-parse --short HEAD 2>/dev/null || echo "?")
commit_after=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo "?")
date=$(date -u '+%Y-%m-%d %H:%M UTC')
if [ ! -f "$results" ]; then
    printf '# Benchmark results\n\nAppended by bench/run.sh: one section per run, newest last.\n' \
        >"$results"
fi
{
    printf '\n## %s before and after, %s\n\n' "$program" "$date"
    printf -- '- machine: %s (%s cores), %s\n' "$cpu" "$cores" "$(uname -sr)"
    printf -- '- compiler: %s; release build, index checks off\n' "$compiler"
    printf -- '- before: commit %s, load average %s at its start\n' "$commit_before" \
        "$(cat "$work/before.load")"
    printf -- '- after: commit %s, load average %s at its start\n' "$commit_after" \
        "$(cat "$work/after.load")"
    printf -- '- medians of 9 repetitions per simulation in microseconds, wall and CPU time; ratio = before / after\n\n'
    printf '```\n%s\n```\n' "$table"
} >>"$results"
echo "results appended to $results"
