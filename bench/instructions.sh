#!/bin/sh
# Counts the instructions (valgrind's callgrind, repeatable on a loaded machine where times are
# not) of an earlier checkout and of this one on the same work, and appends the counts and
# their ratios to bench/RESULTS.md. Both trees are built in release (index checks off) in their
# own bench/build. Not part of CI.
#
#   bench/instructions.sh BEFORE
#
# BEFORE  a checkout of the earlier code, e.g. made by
#         git worktree add ../before <commit>
#
# The work, each counted whole and for the function that does it:
#   pixe_fit      the local search of examples/pixe (`vyk pix.spc x 0 1 0 0 0 n 1 0`), some
#                 3200 PIXE simulations, each printing its result lines; function
#                 run_pixe_spectrum
#   local_search  bench_local_search's search of the two-layer RBS sample 20 % off (five
#                 searches); function local_grid_search
#
# JOBS (default 3) limits the parallel compile jobs.
set -eu

[ $# -ge 1 ] || { echo "usage: $0 BEFORE" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
before=$(cd "$1" && pwd)
results="$here/RESULTS.md"
jobs=${JOBS:-3}

build_tree() {
    cmake -S "$1" -B "$1/bench/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_CHECKED=OFF \
        -DVYK_BENCH=ON -DVYK_TESTS=OFF >/dev/null
    cmake --build "$1/bench/build" -j "$jobs" --target vyk vyk_data bench_local_search
}
build_tree "$before"
build_tree "$top"

work=$(mktemp -d "${TMPDIR:-/tmp}/vyk_instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The instructions of the whole run (callgrind file $1) and, inclusive, of function $2.
counts() {
    total=$(callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }')
    inner=$(callgrind_annotate --inclusive=yes "$1" 2>/dev/null |
        awk -v f="$2" 'index($0, "::" f "(") { gsub(",", "", $1); print $1; exit }')
    echo "$total ${inner:-0}"
}

# Runs the work of tree $1 under callgrind; its counts go to $work/$2.<work>.
run_tree() {
    bin="$1/bench/build/bin"
    mkdir -p "$work/$2_pixe"
    cp "$top"/examples/pixe/* "$work/$2_pixe/"
    (cd "$work/$2_pixe" && valgrind --tool=callgrind --callgrind-out-file="$work/$2_pixe.cg" \
        "$bin/vyk" pix.spc x 0 1 0 0 0 n 1 0 >/dev/null 2>"$work/$2_pixe.err")
    counts "$work/$2_pixe.cg" run_pixe_spectrum >"$work/$2.pixe_fit"
    valgrind --tool=callgrind --callgrind-out-file="$work/$2_ls.cg" "$bin/bench_local_search" \
        --benchmark_filter=20_percent >/dev/null 2>"$work/$2_ls.err"
    counts "$work/$2_ls.cg" local_grid_search >"$work/$2.local_search"
}
run_tree "$before" before
run_tree "$top" after

table=$(
    printf '%-14s %16s %16s %8s %16s %16s %8s\n' work "whole before" "whole after" "change" \
        "function before" "function after" "change"
    for w in pixe_fit local_search; do
        read -r tb fb <"$work/before.$w"
        read -r ta fa <"$work/after.$w"
        awk -v w="$w" -v tb="$tb" -v ta="$ta" -v fb="$fb" -v fa="$fa" 'BEGIN {
            printf "%-14s %16.0f %16.0f %+7.2f%% %16.0f %16.0f %+7.2f%%\n", w, tb, ta,
                100 * (ta - tb) / tb, fb, fa, (fb > 0 ? 100 * (fa - fb) / fb : 0)
        }'
    done
)
printf '%s\n' "$table"

compiler=$(c++ --version 2>/dev/null | head -n 1 || echo "?")
commit_before=$(git -C "$before" rev-parse --short HEAD 2>/dev/null || echo "?")
commit_after=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo "?")
date=$(date -u '+%Y-%m-%d %H:%M UTC')
{
    printf '\n## Instructions before and after (callgrind), %s\n\n' "$date"
    printf -- '- compiler: %s; release build, index checks off\n' "$compiler"
    printf -- '- before: commit %s; after: commit %s\n' "$commit_before" "$commit_after"
    printf -- '- instructions of the whole run and of the function doing the work (inclusive);\n'
    printf -- '  pixe_fit: run_pixe_spectrum, local_search: local_grid_search\n\n'
    printf '```\n%s\n```\n' "$table"
} >>"$results"
echo "results appended to $results"
