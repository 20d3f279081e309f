#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan) in their own build folder and runs them all
# in parallel for SECONDS each (default 60), starting from the seed corpora in
# tests/fuzz/corpus/. New inputs go to a scratch corpus below the build folder, so the seeds
# in the repository stay as they are. Exit 0 when no target found anything; otherwise the
# failing targets are named with their log and crash input.
#   FUZZ_BUILD_DIR (build-fuzz)  FUZZ_JOBS (6: build jobs and targets at once)
#   FUZZ_KEEP=1 keeps the scratch corpus of an earlier run (a long campaign in steps)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
build="${FUZZ_BUILD_DIR:-build-fuzz}"
jobs="${FUZZ_JOBS:-6}"
targets=(fuzz_csv fuzz_reply fuzz_store_readers fuzz_hive fuzz_svdrp fuzz_joblist fuzz_time fuzz_merge fuzz_recorddb
  fuzz_engine_state fuzz_scenario)

mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DVELK_FUZZ=ON -DVELK_BUILD_TESTS=OFF \
  -DVELK_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target velk_fuzzers

out="$build/fuzz-out"
[ "${FUZZ_KEEP:-0}" = 1 ] || rm -rf "$out"
mkdir -p "$out"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
command -v llvm-symbolizer-14 >/dev/null && export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"

run() {
  local t="$1"
  mkdir -p "$out/$t.corpus"
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$out/$t-" "$out/$t.corpus" "tests/fuzz/corpus/$t" \
    >"$out/$t.log" 2>&1
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each (logs in $out)"
pids=()
running=0
for t in "${targets[@]}"; do
  run "$t" &
  pids+=("$!")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
done
failed=()
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" 2>/dev/null || true
done
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$' || true)
  if grep -qE '^==[0-9]+==ERROR|runtime error:|\*\*\* property failed|deadly signal|Test unit written' "$out/$t.log"; then
    failed+=("$t")
    echo "FAIL $t (${runs:-?} runs): $out/$t.log"
    ls "$out/$t-"* 2>/dev/null | sed 's/^/     input: /' || true
  else
    echo "ok   $t (${runs:-?} runs)"
  fi
done
[ ${#failed[@]} -eq 0 ]
