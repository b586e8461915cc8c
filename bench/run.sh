#!/bin/sh
# Builds the benchmarks in their own release build (index checks off) in bench/build, runs
# every benchmark program and appends the results, with the machine and the date, to
# bench/RESULTS.md. Not part of CI.
#
#   bench/run.sh [benchmark options...]     e.g. --benchmark_filter=potential
#
# JOBS (default 3) limits the parallel compile jobs. REPS (default 9) is the number of
# repetitions of each benchmark that does not set its own; the figure recorded is the median
# of the repetitions' CPU times (the wall-clock median beside it), with the machine's load
# average (1, 5, 15 minutes) read just before and just after the program ran: on a shared
# machine the wall time follows the load, the CPU time much less.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build="$here/build"
results="$here/RESULTS.md"
jobs=${JOBS:-3}
reps=${REPS:-9}
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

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

work=$(mktemp -d "${TMPDIR:-/tmp}/vyk_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The medians of a Google Benchmark JSON file ($1) as a table: per benchmark its CPU-time and
# wall-time medians and the number of repetitions (a benchmark run once gives its one value).
medians() {
    "$python" - "$1" <<'EOF_PY'
import json, sys
runs = json.load(open(sys.argv[1])).get("benchmarks", [])
rows, singles = [], {}
for r in runs:
    name = r.get("run_name", r["name"])
    if r.get("run_type") == "aggregate":
        if r.get("aggregate_name") == "median":
            rows.append((name, r["cpu_time"], r["real_time"], r["time_unit"], r.get("repetitions", "?")))
    elif r.get("error_occurred"):
        rows.append((name, None, None, r.get("error_message", "error"), 0))
    else:
        singles.setdefault(name, []).append(r)
have = {row[0] for row in rows}
for name, rs in singles.items():
    if name in have:
        continue
    cpu = sorted(x["cpu_time"] for x in rs)
    wall = sorted(x["real_time"] for x in rs)
    mid = len(rs) // 2
    med = lambda v: v[mid] if len(v) % 2 else (v[mid - 1] + v[mid]) / 2
    rows.append((name, med(cpu), med(wall), rs[0]["time_unit"], len(rs)))
width = max([len("benchmark")] + [len(r[0]) for r in rows])
print("%-*s  %14s  %14s  %11s" % (width, "benchmark", "CPU median", "wall median", "repetitions"))
for name, cpu, wall, unit, n in rows:
    if cpu is None:
        print("%-*s  not run: %s" % (width, name, unit))
    else:
        print("%-*s  %11.4g %-2s  %11.4g %-2s  %11s" % (width, name, cpu, unit, wall, unit, n))
EOF_PY
}

found=0
for prog in "$build"/bin/bench_*; do
    [ -x "$prog" ] || continue
    found=1
    name=$(basename "$prog")
    load_before=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "?")
    out=$("$prog" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
        --benchmark_out="$work/$name.json" --benchmark_out_format=json "$@" 2>&1)
    load_after=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "?")
    table=$(medians "$work/$name.json")
    printf '%s\n%s\n' "$out" "$table"
    {
        printf '\n## %s, %s\n\n' "$name" "$date"
        printf -- '- machine: %s (%s cores), %s\n' "$cpu" "$cores" "$(uname -sr)"
        printf -- '- load average (1, 5, 15 min): %s before, %s after\n' "$load_before" "$load_after"
        printf -- '- compiler: %s; release build, index checks off; commit %s\n' \
            "$compiler" "$commit"
        printf -- '- figure: the median over the repetitions of the CPU time per iteration\n\n'
        printf '```\n%s\n```\n' "$table"
    } >>"$results"
done
[ "$found" = 1 ] || { echo "no benchmark programs in $build/bin" >&2; exit 1; }
echo "results appended to $results"
