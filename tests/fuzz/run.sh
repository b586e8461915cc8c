#!/bin/bash
# Builds the fuzz harnesses (libFuzzer with the address and undefined-behaviour sanitizers, by
# clang++) in build-fuzz/ and runs one harness, or all of them one after another, for the given
# number of seconds each, from a small seed corpus of the repository's example and fixture files.
#
#   tests/fuzz/run.sh <harness|all> <seconds>
#   harnesses: list_reader structure profile geometry data_formats r33 sigmacalc qex srim_cache
#              table_run_on decimal_comma
#   0 seconds: build only. FUZZ_CXX names another clang++, FUZZ_JOBS the build's jobs (3).
#   Without FUZZ_CXX the script installs Debian's clang and its libFuzzer runtime (clang,
#   libclang-rt-dev) through apt when they are missing.
#   FUZZ_NO_BUILD=1: run what build-fuzz/ holds (for several runs at once after one build).
#   VYK_FUZZ_SETUP_ONLY=1: the structure, profile and geometry harnesses stop after the
#   sample's set-up (faster; the simulation is then not fuzzed).
#
# Findings (crash-*, timeout-*, oom-* files) are left in tests/fuzz/findings/<harness>/ (kept
# out of git), the grown corpus in build-fuzz/corpus/<harness>/, the log in
# build-fuzz/logs/<harness>.log. The fuzzing is not part of CI; a finding, once fixed, is
# committed to tests/fuzz/cases/<harness>/, which the test build replays (fuzz_cases.*).
set -euo pipefail

harnesses=(list_reader structure profile geometry data_formats r33 sigmacalc qex srim_cache table_run_on
           decimal_comma)
if [ $# -ne 2 ]; then
  echo "usage: $0 <harness|all> <seconds>   harnesses: ${harnesses[*]}" >&2
  exit 2
fi
what=$1
seconds=$2
case "$seconds" in ''|*[!0-9]*) echo "seconds must be a whole number" >&2; exit 2;; esac

root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
CXX=${FUZZ_CXX:-clang++}
if [ -z "${FUZZ_CXX:-}" ]; then
  # Debian's clang and the runtime of its sanitizers and libFuzzer, only those missing.
  missing=()
  for p in clang libclang-rt-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq || true
    $SUDO apt-get install -y -qq "${missing[@]}"
  fi
fi
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "$CXX is missing: the fuzz harnesses need clang++ with libFuzzer" >&2
  exit 1
fi

if [ "$what" = all ]; then
  selected=("${harnesses[@]}")
else
  found=0
  for h in "${harnesses[@]}"; do [ "$h" = "$what" ] && found=1; done
  if [ $found = 0 ]; then echo "unknown harness $what; harnesses: ${harnesses[*]}" >&2; exit 2; fi
  selected=("$what")
fi

mkdir -p "$out"
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
flags="-fsanitize=address,undefined,float-cast-overflow,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
extra=()
[ -n "${VYK_REFERENCE_DATA:-}" ] && extra+=("-DVYK_REFERENCE_DATA=$VYK_REFERENCE_DATA")
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$flags" \
  -DVYK_TESTS=OFF -DVYK_FUZZ=ON "${extra[@]}" > "$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; exit 1; }
targets=(vyk)
for h in "${selected[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$out" -j "${FUZZ_JOBS:-3}" --target "${targets[@]}"
fi
[ "$seconds" = 0 ] && exit 0

# Seed corpus: the files of the kind each harness reads, named after their folder and name.
put() {
  local dir=$1; shift
  local f
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$dir/$(basename "$(dirname "$f")")_$(basename "$f")"
  done
  return 0
}
seed() {
  local h=$1 dir=$2
  local fx="$root/tests/fixtures" ex="$root/examples"
  case "$h" in
    list_reader) put "$dir" "$ex"/demo.* "$ex"/vyk.prf "$fx"/input/* ;;
    structure) put "$dir" "$ex"/demo.str "$fx"/e2e_rbs/*.str "$fx"/e2e_roundtrip/*.str "$fx"/input/*.str ;;
    profile) put "$dir" "$ex"/vyk.prf "$fx"/e2e_roundtrip/*.prf "$fx"/e2e_erda/*.prf "$fx"/input/*.prf ;;
    geometry) put "$dir" "$ex"/demo.geo "$fx"/e2e_roundtrip/*.geo "$fx"/geometry/*.geo "$fx"/output/*.geo ;;
    data_formats)
      # The first byte is the format number (taken modulo 41).
      local n=0
      for f in "$ex"/demo.dat "$fx"/measured/*.dat; do
        for fmt in 4 12 32 33 35 2 1; do
          { printf "\\$(printf '%03o' $fmt)"; cat "$f"; } > "$dir/seed_${fmt}_$n"
        done
        n=$((n + 1))
      done ;;
    r33) put "$dir" "$fx"/xsection/sigmacalc/*.r33 "${VYK_REFERENCE_DATA:-$root/data/reference}"/xsection/*.r33 ;;
    sigmacalc) put "$dir" "$fx"/xsection/sigmacalc/*.dat ;;
    qex) put "$dir" "$fx"/qex/*.xml "$fx"/qex/*/*.xml "$root"/tests/fuzz/cases/qex/*.xml ;;
    srim_cache) put "$dir" "$root"/tests/fuzz/cases/srim_cache/* ;;
    table_run_on) put "$dir" "$root"/tests/fuzz/cases/table_run_on/* ;;
    decimal_comma) put "$dir" "$ex"/demo.geo "$ex"/demo.spc "$ex"/*/*.geo "$ex"/*/*.ovr "$ex"/*/*.spc \
                         "$root"/tests/fuzz/cases/decimal_comma/* ;;
  esac
}

status=0
for h in "${selected[@]}"; do
  corpus="$out/corpus/$h"
  findings="$root/tests/fuzz/findings/$h"
  mkdir -p "$corpus" "$findings" "$out/logs"
  [ -z "$(ls -A "$corpus")" ] && seed "$h" "$corpus"
  echo "fuzz_$h: $seconds s"
  # The exchange-format fixtures are larger than the other inputs.
  max_len=8192
  [ "$h" = qex ] && max_len=32768
  # The whole-run harnesses change into a scratch folder: findings are written by full name.
  if ! (cd "$findings" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ASAN_OPTIONS=detect_leaks=0 \
        "$out/bin/fuzz_$h" -max_total_time="$seconds" -timeout=30 -max_len=$max_len \
        -artifact_prefix="$findings/" \
        -print_final_stats=1 "$corpus" > "$out/logs/$h.log" 2>&1); then
    echo "fuzz_$h found a fault: see $out/logs/$h.log and $findings" >&2
    status=1
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)" "$out/logs/$h.log" || true
done
exit $status
