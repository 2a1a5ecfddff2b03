#!/usr/bin/env bash
# Builds the plug-in and its tests (warnings as errors) and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${PLENVOX_BUILD_DIR:-build}"
JOBS="$(nproc)"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPLENVOX_WERROR=ON -DPLENVOX_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
# The editor tests open windows: without a display they run on a virtual one.
RUN_WITH_DISPLAY=()
if [ -z "${DISPLAY:-}" ]; then RUN_WITH_DISPLAY=(xvfb-run -a); fi

"${RUN_WITH_DISPLAY[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -LE host

# The cases that render through Ardour run apart: on a loaded machine Ardour now and then exports
# a whole render a few samples early (the output leads its own input, which no plug-in can do), so
# a host case that fails runs once more. A fault of ours fails both runs.
"${RUN_WITH_DISPLAY[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -L host --repeat until-pass:2
