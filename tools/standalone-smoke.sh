#!/usr/bin/env bash
# Opens the Standalone application on the current X display, waits until its window shows the
# editor (at least 800 x 518), checks that the section panel shows its band strips (knobs, labels,
# type buttons: on a machine without a working audio device the processor is never prepared, and
# the strips must be there all the same), then sends it one signal that asks a program to end
# and checks that it quits cleanly and in time, having saved its settings as on every quit (the
# window's position, written as the window closes, and the plug-in's state, written as the
# close button writes it): Ctrl-C sends SIGINT (the default), a logout SIGTERM, a closing
# terminal SIGHUP.
#     tools/standalone-smoke.sh PATH/TO/Standalone/Plenvox [INT|TERM|HUP]
# Exits 77 (skipped) without a display it can open. Runs with a throw-away HOME, so the
# application's settings and the preset file never reach the user's.
set -uo pipefail

APP="${1:?usage: standalone-smoke.sh STANDALONE_BINARY [INT|TERM|HUP]}"
SIGNAL="${2:-INT}"
if [ -z "${DISPLAY:-}" ]; then echo "no display: skipped"; exit 77; fi
if ! command -v xwininfo > /dev/null; then echo "xwininfo (x11-utils) is missing"; exit 1; fi
# DISPLAY may name a server that is not there (a closed session, a stale variable).
if ! xwininfo -root > /dev/null 2>&1; then echo "display $DISPLAY cannot be opened: skipped"; exit 77; fi
if ! command -v import > /dev/null; then echo "import (imagemagick) is missing"; exit 1; fi

HOME_DIR="$(mktemp -d)"
LOG="$HOME_DIR/standalone.log"
SETTINGS="$HOME_DIR/.config/Plenvox.settings"
cleanup() { rm -rf "$HOME_DIR"; }
trap cleanup EXIT

HOME="$HOME_DIR" "$APP" > "$LOG" 2>&1 &
PID=$!

# The window is there once a top-level window named after the product is at least the
# editor's size.
shown=0
window=""
for _ in $(seq 1 100); do
    if ! kill -0 "$PID" 2> /dev/null; then
        echo "the application ended before showing its window:"; cat "$LOG"; exit 1
    fi
    window=$(xwininfo -root -tree 2> /dev/null | grep '"Plenvox"' \
        | awk '{ if (match ($0, /[0-9]+x[0-9]+\+/)) { split (substr ($0, RSTART, RLENGTH - 1), s, "x");
                 if (s[1] >= 800 && s[2] >= 518) { print $1, s[1], s[2]; exit } } }')
    if [ -n "$window" ]; then
        shown=1; break
    fi
    sleep 0.2
done

if [ "$shown" -ne 1 ]; then
    echo "no window of the editor's size appeared:"; xwininfo -root -tree | grep -i plenvox; cat "$LOG"
    kill -KILL "$PID" 2> /dev/null; exit 1
fi

# The editor sits at the bottom of the window, centred, with as much border below as on each
# side. Inside its section panel (the editor's x 110 to 590, y 70 to 480) the band strips draw
# their knobs, labels and type buttons; without them the panel is black inside its outline.
# A busy machine may take a while to paint the window first, so it is looked at until the strips
# show or 10 s have passed.
read -r id width height <<< "$window"
left=$(( (width - 800) / 2 ))
top=$(( height - 518 - left ))
lit=-1
for _ in $(seq 1 20); do
    sleep 0.5
    # Bounded: the capture holds the X server, and every other client of the display waits.
    lit=$(timeout 5 import -window "$id" -crop "480x410+$(( left + 110 ))+$(( top + 70 ))" +repage -depth 8 gray:- \
        | od -An -v -tu1 | awk '{ for (i = 1; i <= NF; ++i) { ++n; if ($i > 32) ++lit } }
                                END { printf "%d", n == 480 * 410 ? 1000 * lit / n : -1 }')
    if [ "${lit:--1}" -ge 50 ]; then break; fi
done
if [ "${lit:--1}" -lt 50 ]; then
    echo "the section panel shows no band strips (lit per mille: ${lit:-none})"; cat "$LOG"
    kill -KILL "$PID" 2> /dev/null; exit 1
fi

# Settings written while starting do not count: only what the quit writes.
rm -f "$SETTINGS"
kill -"$SIGNAL" "$PID"

for _ in $(seq 1 100); do
    if ! kill -0 "$PID" 2> /dev/null; then
        wait "$PID"; status=$?
        if [ "$status" -ne 0 ]; then echo "SIG$SIGNAL: exit status $status:"; cat "$LOG"; exit 1; fi
        if ! grep -q 'windowX' "$SETTINGS" 2> /dev/null; then
            echo "SIG$SIGNAL: quit without saving its settings to $SETTINGS"; cat "$LOG"; exit 1
        fi
        if ! grep -q 'name="filterState"' "$SETTINGS"; then
            echo "SIG$SIGNAL: quit without saving the plug-in's state to $SETTINGS"; cat "$LOG"; exit 1
        fi
        echo "the Standalone showed its editor with its band strips and quit cleanly on SIG$SIGNAL, saving its settings and state"
        exit 0
    fi
    sleep 0.1
done

echo "SIG$SIGNAL: the application did not quit within 10 s:"; cat "$LOG"
kill -KILL "$PID" 2> /dev/null
exit 1
