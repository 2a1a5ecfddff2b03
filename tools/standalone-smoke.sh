#!/usr/bin/env bash
# Opens the Standalone application on the current X display, waits until its window shows the
# editor (at least 800 x 518), asks it to quit the way a terminal's Ctrl-C does (SIGINT, which
# JUCE turns into a normal quit) and checks that it exits cleanly and in time.
#     tools/standalone-smoke.sh PATH/TO/Standalone/Plenvox
# Exits 77 (skipped) without a display it can open. Runs with a throw-away HOME, so the
# application's settings and the preset file never reach the user's.
set -uo pipefail

APP="${1:?usage: standalone-smoke.sh STANDALONE_BINARY}"
if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
if ! command -v xwininfo > /dev/null; then echo "xwininfo (x11-utils) is missing"; exit 1; fi
# DISPLAY may name a server that is not there (a closed session, a stale variable).
if ! xwininfo -root > /dev/null 2>&1; then echo "display $DISPLAY cannot be opened: skipped"; exit 77; fi

HOME_DIR="$(mktemp -d)"
LOG="$HOME_DIR/standalone.log"
cleanup() { rm -rf "$HOME_DIR"; }
trap cleanup EXIT

HOME="$HOME_DIR" "$APP" > "$LOG" 2>&1 &
PID=$!

# The window is there once a top-level window named after the product is at least the
# editor's size.
shown=0
for _ in $(seq 1 100); do
    if ! kill -0 "$PID" 2> /dev/null; then
        echo "the application ended before showing its window:"; cat "$LOG"; exit 1
    fi
    if xwininfo -root -tree 2> /dev/null | grep '"Plenvox"' \
        | grep -Eo '[0-9]+x[0-9]+\+' | tr -d '+' \
        | awk -Fx '$1 >= 800 && $2 >= 518 { found = 1 } END { exit found ? 0 : 1 }'; then
        shown=1; break
    fi
    sleep 0.2
done

if [ "$shown" -ne 1 ]; then
    echo "no window of the editor's size appeared:"; xwininfo -root -tree | grep -i plenvox; cat "$LOG"
    kill -KILL "$PID" 2> /dev/null; exit 1
fi

# Let it draw for a moment, then quit.
sleep 1
kill -INT "$PID"

for _ in $(seq 1 100); do
    if ! kill -0 "$PID" 2> /dev/null; then
        wait "$PID"; status=$?
        if [ "$status" -ne 0 ]; then echo "exit status $status:"; cat "$LOG"; exit 1; fi
        echo "the Standalone showed its editor and quit cleanly"
        exit 0
    fi
    sleep 0.1
done

echo "the application did not quit within 10 s:"; cat "$LOG"
kill -KILL "$PID" 2> /dev/null
exit 1
