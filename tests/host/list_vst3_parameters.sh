#!/usr/bin/env bash
# Lists the parameters that headless Ardour 7 shows for a VST3 bundle (see list_parameters.lua).
#
# usage: list_vst3_parameters.sh VST3_BUNDLE PLUGIN_NAME WORK_DIR
#
# HOME and the XDG folders point into WORK_DIR, so that Ardour neither reads nor writes the user's
# configuration or plug-in cache. The traps are those that tools/ardour/render.sh describes.
set -euo pipefail

[ $# -eq 3 ] || { sed -n '4p' "$0" >&2; exit 2; }
bundle=$(realpath -e "$1")
plugin=$2
work=$3
here=$(dirname "$(realpath "$0")")

mkdir -p "$work"
work=$(realpath "$work")
export HOME=$work/home XDG_CONFIG_HOME=$work/xdg-config XDG_CACHE_HOME=$work/xdg-cache
export ARDOUR_FPU_FLAGS=15 VST3_PATH=$(dirname "$bundle")
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# shellcheck source=../../tools/ardour/scan-vst3.sh
source "$here/../../tools/ardour/scan-vst3.sh"
scan_vst3_bundle "$bundle" "$work/scan.log" || { cat "$work/scan.log" >&2; echo "VST3 scan failed" >&2; exit 1; }

# A process that stops at start-up now and then is run again, at most three times.
for attempt in 1 2 3; do
    status=0
    rm -rf "$work/session"
    AR_SESSION_DIR=$work/session AR_PLUGIN=$plugin timeout -k 5 60 ardour7-lua "$here/list_parameters.lua" \
        > "$work/list.log" 2>&1 || status=$?
    [ $status -eq 124 ] || break
done

if [ $status -ne 0 ] || ! grep -q '^LIST-OK' "$work/list.log"; then
    tail -n 40 "$work/list.log" >&2
    echo "listing the parameters failed (status $status)" >&2
    exit 1
fi

grep '^PARAM' "$work/list.log"
