#!/usr/bin/env bash
# Opens the Standalone application on the current X display (with no audio device it opens all
# the same), waits until its window is up, sends it one signal and checks that it quits cleanly
# and in time, having saved its settings as on every quit (the window's position, written as the
# window closes). A logout sends SIGTERM, a closing terminal SIGHUP, Ctrl-C SIGINT.
#     tools/standalone-quit-signal.sh PATH/TO/Standalone/Plenvox INT|TERM|HUP
# Exits 77 (skipped) without a display. Runs with a throw-away HOME, so the application's
# settings and the preset file never reach the user's.
set -uo pipefail

APP="${1:?usage: standalone-quit-signal.sh STANDALONE_BINARY SIGNAL}"
SIGNAL="${2:?usage: standalone-quit-signal.sh STANDALONE_BINARY SIGNAL}"
if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
if ! command -v xwininfo > /dev/null; then echo "xwininfo (x11-utils) is missing"; exit 1; fi

HOME_DIR="$(mktemp -d)"
LOG="$HOME_DIR/standalone.log"
SETTINGS="$HOME_DIR/.config/Plenvox.settings"
cleanup() { rm -rf "$HOME_DIR"; }
trap cleanup EXIT

HOME="$HOME_DIR" "$APP" > "$LOG" 2>&1 &
PID=$!

shown=0
for _ in $(seq 1 100); do
    if ! kill -0 "$PID" 2> /dev/null; then
        echo "the application ended before showing its window:"; cat "$LOG"; exit 1
    fi
    if xwininfo -root -tree 2> /dev/null | grep -q '"Plenvox"'; then shown=1; break; fi
    sleep 0.2
done

if [ "$shown" -ne 1 ]; then
    echo "no window appeared:"; cat "$LOG"; kill -KILL "$PID" 2> /dev/null; exit 1
fi

# Settings written while starting do not count: only what the quit writes.
sleep 1
rm -f "$SETTINGS"
kill -"$SIGNAL" "$PID"

for _ in $(seq 1 100); do
    if ! kill -0 "$PID" 2> /dev/null; then
        wait "$PID"; status=$?
        if [ "$status" -ne 0 ]; then echo "SIG$SIGNAL: exit status $status"; cat "$LOG"; exit 1; fi
        if ! grep -q 'windowX' "$SETTINGS" 2> /dev/null; then
            echo "SIG$SIGNAL: quit without saving its settings to $SETTINGS"; cat "$LOG"; exit 1
        fi
        echo "the Standalone quit cleanly on SIG$SIGNAL and saved its settings"
        exit 0
    fi
    sleep 0.1
done

echo "SIG$SIGNAL: the application did not quit within 10 s:"; cat "$LOG"
kill -KILL "$PID" 2> /dev/null
exit 1
