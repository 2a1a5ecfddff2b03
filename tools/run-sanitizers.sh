#!/usr/bin/env bash
# Builds the test programs with sanitizers (JUCE's module code instrumented too) and runs them:
#   address  AddressSanitizer + UndefinedBehaviorSanitizer (leaks included), the whole suite
#            except the tests labelled `host` (those drive a real host in another process);
#   thread   ThreadSanitizer, the tests that run the processor from several threads: every test
#            labelled `threads`, and the older threading tests picked by name (THREAD_TESTS).
# Any report fails the run: nothing of ours is suppressed.
#
# Usage: tools/run-sanitizers.sh [address|thread|all]      (default: all)
# Build folders: build-asan and build-tsan (PLENVOX_SANITIZER_BUILD_PREFIX changes "build-").
set -euo pipefail
cd "$(dirname "$0")/.."

WHICH="${1:-all}"
JOBS="$(nproc)"
PREFIX="${PLENVOX_SANITIZER_BUILD_PREFIX:-build-}"

# Threading tests of programs that carry no `threads` label (their programs hold other tests too).
THREAD_TESTS='^(RealTime[./]|Automation/IdleEnd\.|RealTime/SteadyState\.|FftFirstFill\.|EqStress\.|ResponseHandOver\.|PresetFileTest\.WritingWaitsForAnotherProcessHoldingTheLock$|BandTypeMoves\.RandomSequences|Sequences/BandTypeMoves\.)'

# Programs never built here: the host test drives the plug-in bundles in a real host (label
# `host`), and an instrumented bundle cannot be loaded into an uninstrumented host.
SKIPPED_PROGRAMS='PlenvoxTests_host'


export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4"

# The editor tests open windows: without a display they run on a virtual one.
RUN_WITH_DISPLAY=()
if [ -z "${DISPLAY:-}" ]; then RUN_WITH_DISPLAY=(xvfb-run -a); fi

# Every test program (PlenvoxTests_*) of a configured build folder but the skipped ones.
list_test_programs()
{
    cmake --build "$1" --target help | grep -oE 'PlenvoxTests_[A-Za-z0-9_]+' | sort -u \
        | grep -vxE "$(echo "$SKIPPED_PROGRAMS" | tr ' ' '|')"
}

# ctest's stand-ins for the skipped programs' tests.
SKIPPED_TESTS="^($(echo "$SKIPPED_PROGRAMS" | tr ' ' '|'))_NOT_BUILT\$"

# configure_and_build FOLDER SANITIZER: the test programs only, not the plug-in formats nor the
# bank generator (the normal build checks that the committed bank is what it writes).
configure_and_build()
{
    local dir="$1" sanitizer="$2"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENVOX_WERROR=ON \
          -DPLENVOX_SANITIZE="$sanitizer" -DPLENVOX_BUILD_BENCH=OFF -DPLENVOX_BUILD_TOOLS=OFF >/dev/null
    local targets
    targets="$(list_test_programs "$dir")"
    # shellcheck disable=SC2086
    cmake --build "$dir" -j "$JOBS" --target $targets
}

run_address()
{
    local dir="${PREFIX}asan"
    echo "=== AddressSanitizer + UndefinedBehaviorSanitizer: build"
    configure_and_build "$dir" address
    echo "=== AddressSanitizer + UndefinedBehaviorSanitizer: every test but label host"
    "${RUN_WITH_DISPLAY[@]}" ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -LE host -E "$SKIPPED_TESTS"
}

run_thread()
{
    local dir="${PREFIX}tsan"
    echo "=== ThreadSanitizer: build"
    configure_and_build "$dir" thread
    echo "=== ThreadSanitizer: tests labelled threads"
    "${RUN_WITH_DISPLAY[@]}" ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -L threads -E "$SKIPPED_TESTS" --no-tests=error
    echo "=== ThreadSanitizer: threading tests by name"
    "${RUN_WITH_DISPLAY[@]}" ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -LE threads -R "$THREAD_TESTS" -E "$SKIPPED_TESTS" --no-tests=error
}

case "$WHICH" in
    address) run_address ;;
    thread)  run_thread ;;
    all)     run_address; run_thread ;;
    *)       echo "usage: $0 [address|thread|all]" >&2; exit 2 ;;
esac
echo "=== sanitizer runs clean: $WHICH"
