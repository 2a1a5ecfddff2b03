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

# The cases that render through Ardour run apart, once each. What Ardour's export itself varies is
# handled where it arises: the render driver exports again a render that its marker shows off the
# timeline (tools/ardour/render.sh), and the cases that compare exports accept exactly the take-over
# and the rounding that another cut of the export's blocks changes (tests/host/HostRenderDifference.h).
# A failed case keeps its renders and says what differed.
"${RUN_WITH_DISPLAY[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" -L host
