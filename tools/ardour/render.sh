#!/usr/bin/env bash
# Renders a WAV file through an LV2 or VST3 plug-in in headless Ardour 7 (Debian 12's ardour 7.3:
# ardour7-lua and ardour7-export on the "None (Dummy)" backend). Needs no display, JACK or sound
# card.
#
# usage: render.sh lv2  LV2_BUNDLE  LV2_URI      IN.wav OUT.wav [PARAMS] [WORK_DIR]
#        render.sh vst3 VST3_BUNDLE PLUGIN_NAME  IN.wav OUT.wav [PARAMS] [WORK_DIR]
#
#   PARAMS    "name=value;name=value". LV2: the parameter id and its value in the parameter's own
#             units. VST3: "#N" for the plug-in's N-th parameter (from 0), its value normalised
#             to 0..1 as Ardour shows VST3 parameters.
#   WORK_DIR  where the session, the logs and Ardour's own configuration go (a new temporary
#             folder by default). HOME and the XDG folders point into it, so Ardour neither reads
#             nor writes the user's configuration, plug-in cache or presets.
#
# Three processes, one step each: build the session and set the parameters; re-open it, so the
# host restores the plug-in's saved state into a new instance, and check it; render the session
# with ardour7-export, which restores the state once more. The output is a 32-bit float WAV of the
# input's rate and length, stereo (Ardour's master bus).
set -euo pipefail

if [ $# -lt 5 ]; then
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

for tool in ardour7-lua ardour7-export soxi; do
    command -v "$tool" > /dev/null || { echo "render.sh: $tool not found (run tools/install-dependencies.sh)" >&2; exit 1; }
done

mkdir -p "$work"
work=$(realpath "$work")
export HOME=$work/home XDG_CONFIG_HOME=$work/xdg-config XDG_CACHE_HOME=$work/xdg-cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

case $format in
    lv2)
        # lilv reads LV2_PATH; the system folders stay on it for Ardour's own bundles.
        export LV2_PATH=$(dirname "$bundle"):/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2
        plugin_type=LV2 ;;
    vst3)
        # Ardour reads VST3_PATH when it starts without a configuration, as it does here, and its
        # start-up only reads the scan cache, which its out-of-process scanner writes.
        export VST3_PATH=$(dirname "$bundle")
        # Ardour trusts a scan only when it is strictly newer, in whole seconds, than the bundle's
        # files: a bundle built or copied within the current second would be ignored. (A bundle
        # dated in the future is not waited for beyond a few seconds.)
        newest=$(find "$bundle" -printf '%T@\n' | sort -n | tail -n 1)
        for _ in $(seq 1 25); do
            [ "$(date +%s)" -gt "${newest%.*}" ] && break
            sleep 0.2
        done
        LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle" \
            > "$work/scan.log" 2>&1 || { cat "$work/scan.log" >&2; echo "render.sh: VST3 scan failed" >&2; exit 1; }
        plugin_type=VST3 ;;
    *)
        echo "render.sh: format must be lv2 or vst3" >&2; exit 2 ;;
esac

session=$work/session
rm -rf "$session"
export AR_SESSION_DIR=$session AR_SESSION_NAME=render AR_IN_WAV=$input
export AR_NFRAMES=$(soxi -s "$input" 2> /dev/null) AR_NCHAN=$(soxi -c "$input" 2> /dev/null) AR_RATE=$(soxi -r "$input" 2> /dev/null)
export AR_PLUGIN=$plugin AR_PLUGIN_TYPE=$plugin_type AR_PARAMS=$params

# Ardour 7.3 now and then stalls while it starts its transport (its butler and process threads
# wait for each other). The step then hangs; or an export gets past the stall and renders nothing,
# aborts in its clean-up ("double free or corruption" while freeing its export channels), or
# renders the whole file a few samples early. Seen a few times in a hundred runs on a loaded
# machine; valgrind finds no fault in the plug-in on the same sessions, and exporting such a
# session again gives the right result. So each step runs under a time limit and is run again
# (status 75) when it hangs, dies by a signal or renders nothing, and a render counts only once two
# exports agree sample for sample. Any other failure ends the script at once.
worth_repeating() { [ "$1" -eq 124 ] || [ "$1" -ge 128 ]; }

build_session() {
    local status=0
    rm -rf "$session"
    timeout -k 5 30 env AR_MODE=build ardour7-lua "$here/build_session.lua" > "$work/build.log" 2>&1 || status=$?
    grep -q '^BUILD-OK' "$work/build.log" && return 0
    worth_repeating $status && return 75
    return 1
}
verify_session() {
    local status=0
    timeout -k 5 30 env AR_MODE=verify ardour7-lua "$here/build_session.lua" > "$work/verify.log" 2>&1 || status=$?
    grep -q '^VERIFY-OK' "$work/verify.log" && return 0
    worth_repeating $status && return 75
    return 1
}

# export_take FILE: one export of the session into FILE.
export_take() {
    local take=$1 status=0
    rm -f "$take"
    timeout -k 5 30 ardour7-export -b float -o "$take" "$session" render > "$work/export.log" 2>&1 || status=$?
    if [ $status -eq 0 ] && [ "$(soxi -s "$take" 2> /dev/null)" = "$AR_NFRAMES" ]; then return 0; fi
    if [ $status -eq 0 ] || worth_repeating $status; then return 75; fi
    return 1
}

# same_audio A B: the two renders hold the same samples. Only the data at the end of the files is
# compared: the header carries a time stamp.
same_audio() {
    local bytes=$((AR_NFRAMES * 2 * 4))
    cmp -s <(tail -c "$bytes" "$1") <(tail -c "$bytes" "$2")
}

export_session() {
    local takes=() take previous status attempt
    for attempt in 1 2 3 4; do
        take=$work/take-$attempt.wav
        status=0
        export_take "$take" || status=$?
        cp "$work/export.log" "$work/export.log.$attempt"
        [ $status -eq 0 ] || { [ $status -eq 75 ] && continue; return $status; }
        for previous in "${takes[@]}"; do
            if same_audio "$previous" "$take"; then
                mv "$take" "$output"
                return 0
            fi
        done
        takes+=("$take")
    done
    echo "render.sh: no two of four exports agreed" >&2
    return 1
}

# run_step STEP LOG: runs STEP, up to three times while it asks to be repeated.
run_step() {
    local step=$1 log=$2 attempt status
    for attempt in 1 2 3; do
        status=0
        "$step" || status=$?
        [ $status -eq 0 ] && return 0
        [ $status -eq 75 ] || break
        cp "$log" "$log.$attempt"
        echo "render.sh: $step hung, crashed or rendered nothing (attempt $attempt); see $log.$attempt" >&2
    done
    tail -n 40 "$log" >&2
    echo "render.sh: $step failed, full log in $log" >&2
    exit 1
}

run_step build_session "$work/build.log"
run_step verify_session "$work/verify.log"
export_session || { tail -n 40 "$work/export.log" >&2; echo "render.sh: export failed, logs in $work" >&2; exit 1; }
