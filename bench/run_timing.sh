#!/bin/sh
# Times whole runs of the program on the example sample (examples/) in simulate mode: each run
# in a fresh copy of the example folder, wall-clock time, CPU time (user + system) and peak
# resident memory of every run, their medians, appended with the machine and the date to
# bench/RESULTS.md. Not part of CI.
#
#   bench/run_timing.sh [runs]          runs: how many timed runs (default 7, at least 1)
#
# VYK   the program to time (default build/bin/vyk of this checkout; build it first)
# ARGS  the arguments after the batch name (default those of `make demo`)
# METER time or python3: how the peak memory is measured (default: time when it is there)
# RESULTS  the file the results are appended to (default bench/RESULTS.md)
#
# The program waits half a second at start-up for a front end that may still be writing its
# files; that wait is in the wall-clock time but not in the CPU time.
#
# Peak memory comes from /usr/bin/time -v when it is there, otherwise from getrusage of the
# child through python3 (that peak counts the launcher's own pages too; the floor is reported).
# A run that ends with a non-zero status stops the script; nothing is
# appended then.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
results=${RESULTS:-$here/RESULTS.md}
runs=${1:-7}
bin=${VYK:-$top/build/bin/vyk}
args=${ARGS:-0 0 1 0 0 0 n 1 0}

case $runs in
    '' | *[!0-9]*) echo "runs must be a whole number, not '$runs'" >&2; exit 2 ;;
esac
[ "$runs" -ge 1 ] || { echo "runs must be at least 1" >&2; exit 2; }
[ -x "$bin" ] || { echo "no program at $bin (build it first, or set VYK)" >&2; exit 1; }
[ -f "$top/examples/demo.spc" ] || { echo "no example batch $top/examples/demo.spc" >&2; exit 1; }

if [ -n "${METER:-}" ]; then
    meter=$METER
elif [ -x /usr/bin/time ] && /usr/bin/time -v true >/dev/null 2>&1; then
    meter=time
elif command -v python3 >/dev/null 2>&1; then
    meter=python3
else
    echo "neither /usr/bin/time nor python3 is there to measure the peak memory" >&2
    exit 1
fi

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

work=$(mktemp -d "${TMPDIR:-/tmp}/vyk_timing.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
table="$work/table"
: >"$table"

# Runs "$2..." with /dev/null as its input; "wall cpu peak_kib" of that child to file $1.
python_meter() {
    "$python" - "$@" <<'EOF'
import os, subprocess, sys, time
t0 = time.perf_counter()
child = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL)
_, status, u = os.wait4(child.pid, 0)  # the usage of this child alone
wall = time.perf_counter() - t0
with open(sys.argv[1], "w") as f:
    f.write("%.4f %.3f %d\n" % (wall, u.ru_utime + u.ru_stime, u.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status) & 255)
EOF
}

# Times one run in folder $1; appends "wall cpu peak_kib" to the table.
time_run() {
    folder=$1
    cd "$folder"
    if [ "$meter" = time ]; then
        t0=$(date +%s%N)
        set +e
        # ARGS is a word list on purpose: unquoted.
        /usr/bin/time -v -o "$work/usage" "$bin" demo.spc $args </dev/null >"$work/out" 2>&1
        rc=$?
        set -e
        t1=$(date +%s%N)
        wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        cpu=$(awk -F: '/User time \(seconds\)/ { u = $2 } /System time \(seconds\)/ { s = $2 }
                       END { printf "%.3f", u + s }' "$work/usage")
        peak=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/usage")
    else
        set +e
        python_meter "$work/usage" "$bin" demo.spc $args >"$work/out" 2>&1
        rc=$?
        set -e
        read -r wall cpu peak <"$work/usage"
    fi
    cd "$top"
    if [ "$rc" -ne 0 ]; then
        echo "the run in $folder ended with status $rc; its last lines:" >&2
        tail -n 5 "$work/out" >&2
        exit 1
    fi
    echo "$wall $cpu $peak" >>"$table"
}

i=1
while [ "$i" -le "$runs" ]; do
    folder="$work/run$i"
    mkdir -p "$folder"
    cp -r "$top/examples/." "$folder/"
    time_run "$folder"
    i=$((i + 1))
done

# Median of column $1 of the table.
median() {
    awk -v c="$1" '{ print $c }' "$table" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
wall_med=$(median 1)
cpu_med=$(median 2)
peak_med=$(median 3)
peak_max=$(awk 'BEGIN { m = 0 } $3 > m { m = $3 } END { print m }' "$table")

cpu_name=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1)
[ -n "$cpu_name" ] || cpu_name=$(uname -m)
cores=$(nproc 2>/dev/null || echo "?")
load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo "?")
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo "?")
date=$(date -u '+%Y-%m-%d %H:%M UTC')
cache="$(dirname "$(dirname "$bin")")/CMakeCache.txt"
build_type="?"
checked="?"
if [ -f "$cache" ]; then
    build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
    checked=$(sed -n 's/^VYK_CHECKED:[A-Z]*=//p' "$cache")
fi

# A child started from python3 counts the launcher's pages in its peak: measure that floor.
floor=""
if [ "$meter" = python3 ]; then
    python_meter "$work/floor" true >/dev/null 2>&1
    read -r _ _ floor_kib <"$work/floor"
    floor="; an empty program measured the same way peaks at $floor_kib KiB"
fi

report=$(
    printf 'run   wall (s)   cpu (s)   peak RSS (KiB)\n'
    awk '{ printf "%3d %10.3f %9.3f %16d\n", NR, $1, $2, $3 }' "$table"
    printf 'median %7.3f %9.3f %16d   (largest peak %d KiB)\n' \
        "$wall_med" "$cpu_med" "$peak_med" "$peak_max"
)
printf '%s\n' "$report"

if [ ! -f "$results" ]; then
    printf '# Benchmark results\n\nAppended by bench/run.sh: one section per run, newest last.\n' \
        >"$results"
fi
{
    printf '\n## vyk whole run, examples/demo.spc, %s\n\n' "$date"
    printf -- '- machine: %s (%s cores, load %s), %s\n' "$cpu_name" "$cores" "$load" "$(uname -sr)"
    printf -- '- program: %s (build type %s, index checks %s); commit %s\n' \
        "${bin#"$top"/}" "$build_type" "$checked" "$commit"
    printf -- '- command: vyk demo.spc %s, %d runs, each in a fresh copy of examples/; ' \
        "$args" "$runs"
    printf 'memory from %s%s\n' \
        "$([ "$meter" = time ] && echo '/usr/bin/time -v' || echo 'getrusage (python3)')" "$floor"
    printf -- '- wall time includes the half-second start-up wait of the program\n\n'
    printf '```\n%s\n```\n' "$report"
} >>"$results"
echo "results appended to $results"
