#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer on
# everything, JUCE included), seeds each from inputs the project makes itself plus every input
# a fuzzer ever found a fault with (tests/fixtures/fuzz/<target>/), and fuzzes each target for a
# bounded time, all targets side by side. Fails on any crash, leak, timeout, out-of-memory or
# sanitizer report; the input that caused it is left in BUILD/fuzz-artifacts/<target>/ and
# belongs in tests/fixtures/fuzz/<target>/ once the fault is fixed. Prints the executions of
# every target. The XML targets (host state, preset file, bank document) take inputs up to 64 KB
# and the dictionary tests/fuzz/xml.dict of the markup they read.
#
# Usage: tools/run-fuzzers.sh [SECONDS_PER_TARGET [TARGET...]]   (default: 60 s, every target)
# Build folder: build-fuzz (PLENVOX_FUZZ_BUILD_DIR changes it).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-60}"
shift || true
BUILD_DIR="${PLENVOX_FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="$(nproc)"

cmake -S . -B "$BUILD_DIR" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVOX_FUZZ=ON -DPLENVOX_WERROR=ON -DPLENVOX_BUILD_BENCH=OFF -DPLENVOX_BUILD_TOOLS=OFF >/dev/null

if [ "$#" -gt 0 ]; then
    TARGETS="$*"
else
    TARGETS="$(tr ';' ' ' < "$BUILD_DIR/fuzz-targets.txt")"
fi

build_targets="PlenvoxFuzzSeeds"
for t in $TARGETS; do build_targets="$build_targets PlenvoxFuzz_$t"; done
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j "$JOBS" --target $build_targets

BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
SEEDS="$BUILD_DIR/fuzz-seeds"
rm -rf "$SEEDS" "$BUILD_DIR/fuzz-artifacts" "$BUILD_DIR/fuzz-logs"
mkdir -p "$SEEDS" "$BUILD_DIR/fuzz-logs"
# shellcheck disable=SC2086
(cd "$BUILD_DIR" && ./tests/fuzz/PlenvoxFuzzSeeds "$SEEDS" $TARGETS)

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# A fixed seed by default, so that a CI run retraces the inputs a developer's run explored;
# PLENVOX_FUZZ_SEED=0 lets libFuzzer pick one for a longer hunt.
FUZZ_SEED="${PLENVOX_FUZZ_SEED:-1}"

# One fuzzer per target, at most one per core; the corpus grows in a folder of its own.
run_one()
{
    local t="$1"
    local status corpus="$BUILD_DIR/fuzz-corpus/$t" artifacts="$BUILD_DIR/fuzz-artifacts/$t/"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "tests/fixtures/fuzz/$t" ]; then
        cp tests/fixtures/fuzz/"$t"/* "$corpus"/ 2>/dev/null || true
    fi
    # The XML targets: inputs as long as the deep-nesting seeds, and the markup they read.
    local extra=()
    case "$t" in
        HostState|PresetFile|BankDocument) extra=(-max_len=65536 -dict=tests/fuzz/xml.dict) ;;
    esac
    "$BUILD_DIR/tests/fuzz/PlenvoxFuzz_$t" "$corpus" "$SEEDS/$t" "${extra[@]}" \
        -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=3072 -seed="$FUZZ_SEED" \
        -print_final_stats=1 -artifact_prefix="$artifacts" \
        > "$BUILD_DIR/fuzz-logs/$t.log" 2>&1 && status=0 || status=$?
    echo "$status" > "$BUILD_DIR/fuzz-logs/$t.status"
}

running=0
for t in $TARGETS; do
    if [ "$running" -ge "$JOBS" ]; then wait -n || true; running=$((running - 1)); fi
    run_one "$t" &
    running=$((running + 1))
done
wait

failed=0
printf '%-14s %14s %10s  %s\n' target executions exec/s result
for t in $TARGETS; do
    status="$(cat "$BUILD_DIR/fuzz-logs/$t.status")"
    log="$BUILD_DIR/fuzz-logs/$t.log"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
    found="$(find "$BUILD_DIR/fuzz-artifacts/$t" -type f | wc -l)"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        printf '%-14s %14s %10s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "FAILED (exit $status, $found inputs kept)"
        echo "---- $t: last lines of $log"
        tail -n 60 "$log"
        failed=1
    else
        printf '%-14s %14s %10s  %s\n' "$t" "$runs" "$speed" "clean"
    fi
done

exit "$failed"
