#!/usr/bin/env bash
# Renders a WAV file through an LV2 or VST3 plug-in in headless Ardour 7 (Debian 12's ardour 7.3:
# ardour7-lua and ardour7-export on the "None (Dummy)" backend). Needs no display, JACK or sound
# card.
#
# usage: render.sh [OPTIONS] lv2  LV2_BUNDLE  LV2_URI      IN.wav OUT.wav [PARAMS] [WORK_DIR]
#        render.sh [OPTIONS] vst3 VST3_BUNDLE PLUGIN_NAME  IN.wav OUT.wav [PARAMS] [WORK_DIR]
#
#   PARAMS    "name=value;name=value". LV2: the parameter id and its value in the parameter's own
#             units. VST3: "#N" for the plug-in's N-th parameter (from 0), its value normalised
#             to 0..1 as Ardour shows VST3 parameters.
#   WORK_DIR  where the session, the logs and Ardour's own configuration go (a new temporary
#             folder by default). HOME and the XDG folders point into it, so Ardour neither reads
#             nor writes the user's configuration, plug-in cache or presets.
#
# OPTIONS
#   --automate LANES  automation lanes, played back: "name=sample:value,sample:value;name=…" with
#                     names and values as in PARAMS and positions in samples from the start of the
#                     session. A lane steps: each point's value holds up to the next point.
#   --exports N       export the same session N times (default 1): the first export goes to
#                     OUT.wav, export k to OUT.k.wav, so that callers can check that renders repeat.
#   --play PARK       after the first export, play the session in real time from the start twice
#                     (the transport located to 0 and rolled each time), each pass recorded into
#                     OUT.pass-k.wav (track T's output, the input's length), then park the
#                     transport at sample PARK and save the session; the other exports follow.
#
# Three processes, one step each: build the session and set the parameters; re-open it, so the
# host restores the plug-in's saved state into a new instance, and check it; render the session
# with ardour7-export, which restores the state once more. The output is a 32-bit float WAV of the
# input's rate and length, stereo (channels 1 and 2 of Ardour's master bus; a third channel
# carries a marker that checks the export's place on the timeline, see below).
set -euo pipefail

automation=
exports=1
play=
while [ $# -gt 0 ]; do
    case $1 in
        --automate) automation=$2; shift 2 ;;
        --exports) exports=$2; shift 2 ;;
        --play) play=$2; shift 2 ;;
        *) break ;;
    esac
done

if [ $# -lt 5 ] || ! [[ $exports =~ ^[1-9][0-9]*$ ]] || ! [[ $play =~ ^[0-9]*$ ]]; then
    sed -n '6,7p' "$0" >&2
    exit 2
fi

format=$1
bundle=$(realpath -e "$2")
plugin=$3
input=$(realpath -e "$4")
output=$(realpath -m "$5")
params=${6:-}
work=${7:-$(mktemp -d "${TMPDIR:-/tmp}/plenvox-ardour.XXXXXX")}
here=$(dirname "$(realpath "$0")")
# shellcheck source=scan-vst3.sh
source "$here/scan-vst3.sh"

for tool in ardour7-lua ardour7-export soxi; do
    command -v "$tool" > /dev/null || { echo "render.sh: $tool not found (run tools/install-dependencies.sh)" >&2; exit 1; }
done

mkdir -p "$work"
work=$(realpath "$work")
export HOME=$work/home XDG_CONFIG_HOME=$work/xdg-config XDG_CACHE_HOME=$work/xdg-cache
# Ardour 7.3 picks an AVX-512 mixing routine on processors that have it, and that routine writes 4
# samples past a buffer: exports then abort at exit ("double free or corruption", "free(): invalid
# next size") in about one run in three, with or without a plug-in on the track (mended upstream
# in Ardour 8.5). Flags 15 select the plain SSE routines, which give the same audio. Every Ardour
# process below inherits it, the VST3 scanner included.
export ARDOUR_FPU_FLAGS=15
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

case $format in
    lv2)
        # lilv reads LV2_PATH; the system folders stay on it for Ardour's own bundles.
        export LV2_PATH=$(dirname "$bundle"):/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2
        plugin_type=LV2 ;;
    vst3)
        # Ardour reads VST3_PATH when it starts without a configuration, as it does here, and its
        # start-up only reads the scan cache (see scan-vst3.sh).
        export VST3_PATH=$(dirname "$bundle")
        scan_vst3_bundle "$bundle" "$work/scan.log" \
            || { cat "$work/scan.log" >&2; echo "render.sh: VST3 scan failed" >&2; exit 1; }
        plugin_type=VST3 ;;
    *)
        echo "render.sh: format must be lv2 or vst3" >&2; exit 2 ;;
esac

session=$work/session
export AR_SESSION_DIR=$session AR_SESSION_NAME=render AR_IN_WAV=$input
export AR_NFRAMES=$(soxi -s "$input" 2> /dev/null) AR_NCHAN=$(soxi -c "$input" 2> /dev/null) AR_RATE=$(soxi -r "$input" 2> /dev/null)
export AR_PLUGIN=$plugin AR_PLUGIN_TYPE=$plugin_type AR_PARAMS=$params AR_AUTOMATION=$automation

# The marker: a sample of 1.0 halfway through, played by a track of its own into a third master
# channel. Now and then (a few exports in a hundred on a loaded machine) Ardour 7.3 ends the
# pre-roll before an export 16 samples earlier in its cycle than usual (752 samples into a
# 1024-sample cycle instead of 768). With a single track, some of those exports also started the
# file 16 samples into the timeline, so that the whole render led its input (3 in 255 measured).
# With the marker's track beside it, exports still come out off the timeline, if more rarely: none
# in the first 645 measured, then 3 in one later round of test runs (each caught here and made
# again), and none in the 495 of the runs after that. The marker shows such an export whatever the
# plug-in does, and it is made again.
marker_at=$((AR_NFRAMES / 2))
export AR_MARKER_WAV=$work/marker.wav
perl "$here/marker.pl" make "$AR_MARKER_WAV" "$AR_RATE" "$AR_NFRAMES" "$marker_at"

# What remains with those flags: now and then (one export in forty on a loaded machine) an Ardour
# process stops at the start of its transport, before it renders anything, and would wait forever.
# Each step therefore runs under a time limit, many times its usual few seconds, and is run again
# when it hits the limit, at most three times. Any other failure ends the render at once.
run_step() {
    local name=$1 log=$2 attempt status
    shift 2
    for attempt in 1 2 3; do
        status=0
        timeout -k 5 60 "$@" > "$log" 2>&1 || status=$?
        [ $status -eq 0 ] && return 0
        [ $status -eq 124 ] || break
        cp "$log" "$log.hung-$attempt"
        echo "render.sh: $name hung (attempt $attempt); see $log.hung-$attempt" >&2
    done
    tail -n 40 "$log" >&2
    echo "render.sh: $name failed (status $status); full log in $log" >&2
    exit 1
}

# Each mode of the Lua script prints its last line only when every check in it passed; the step
# needs both that line and a clean exit.
# The build starts from no session folder, also when it runs again.
run_step "building the session" "$work/build.log" \
    bash -c 'rm -rf "$1" && exec env AR_MODE=build ardour7-lua "$2"' build "$session" "$here/build_session.lua"
grep -q '^BUILD-OK' "$work/build.log" || { tail -n 40 "$work/build.log" >&2; echo "render.sh: building the session failed" >&2; exit 1; }
run_step "re-opening the session" "$work/verify.log" env AR_MODE=verify ardour7-lua "$here/build_session.lua"
grep -q '^VERIFY-OK' "$work/verify.log" || { tail -n 40 "$work/verify.log" >&2; echo "render.sh: re-opening the session failed" >&2; exit 1; }

# Each export goes to a three-channel file in the work folder; when its marker is in place, its
# first two channels, the render, become the output. A misplaced one is kept beside its log and
# the export runs again, at most three times.
# Real-time passes, then the session saved where the transport is parked (--play).
play_session() {
    local passes=2 k
    run_step "playing the session" "$work/play.log" \
        env AR_MODE=play AR_PASSES=$passes AR_PARK="$play" AR_TAKES="$work/take" ardour7-lua "$here/build_session.lua"
    grep -q '^PLAY-OK' "$work/play.log" || { tail -n 40 "$work/play.log" >&2; echo "render.sh: playing the session failed" >&2; exit 1; }
    for k in $(seq 1 $passes); do
        # Both channels into one file of the input's length.
        sox -V1 -M "$work/take-$k-L.wav" "$work/take-$k-R.wav" -b 32 -e floating-point "${output%.*}.pass-$k.${output##*.}" \
            trim 0 "$AR_NFRAMES"s \
            || { echo "render.sh: cannot join the channels of pass $k" >&2; exit 1; }
    done
}

for take in $(seq 1 "$exports"); do
    if [ "$take" -eq 2 ] && [ -n "$play" ]; then play_session; fi
    file=$output
    [ "$take" -gt 1 ] && file=${output%.*}.$take.${output##*.}
    raw=$work/export-$take.wav
    rm -f "$file"
    for attempt in 1 2 3; do
        rm -f "$raw"
        run_step "export $take" "$work/export-$take.log" ardour7-export -b float -o "$raw" "$session" render
        length=$(soxi -s "$raw" 2> /dev/null || true)
        [ "$length" = "$AR_NFRAMES" ] || { echo "render.sh: export $take holds ${length:-no} samples, expected $AR_NFRAMES; log in $work/export-$take.log" >&2; exit 1; }
        status=0
        offset=$(perl "$here/marker.pl" take "$raw" "$file" "$marker_at") || status=$?
        [ $status -eq 0 ] && break
        [ $status -eq 3 ] || { echo "render.sh: cannot read the marker of export $take ($raw)" >&2; exit 1; }
        mv "$raw" "$work/export-$take.misplaced-$attempt.wav"
        cp "$work/export-$take.log" "$work/export-$take.misplaced-$attempt.log"
        echo "render.sh: export $take (attempt $attempt) put the timeline ${offset#offset } samples off (the marker's offset); kept as $work/export-$take.misplaced-$attempt.wav" >&2
    done
    [ $status -eq 0 ] || { echo "render.sh: export $take came out off the timeline three times" >&2; exit 1; }
done
if [ "$exports" -eq 1 ] && [ -n "$play" ]; then play_session; fi
