#!/usr/bin/env bash
# Validates the built VST3 and LV2 plug-ins with pluginval, an independent validator (a GPLv3 test
# tool kept beside the clone in ../shared/tools/pluginval, built there on first use; none of its
# code is part of this project). Strictness 10: parameter fuzzing, state round trips, many sample
# rates and block sizes, the editor opened and closed. Fails when any test fails in either format.
#
# usage: tools/run-pluginval.sh          (after tools/run-tests.sh has built the plug-ins)
#
#   PLENVOX_BUILD_DIR  the build folder holding the plug-ins (default: build)
#   PLENVOX_PLUGINVAL  the script that builds and runs pluginval
#                      (default: ../shared/tools/pluginval/pluginval.sh beside the clone)
#
# Both runs get a new, empty HOME: the plug-in writes its preset file there, and the LV2 bundle is
# installed into its ~/.lv2, the folder where the validator's LV2 host finds a plug-in by its URI.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${PLENVOX_BUILD_DIR:-build}
pluginval=${PLENVOX_PLUGINVAL:-../shared/tools/pluginval/pluginval.sh}
artefacts=$build_dir/Plenvox_artefacts/Release
vst3=$(realpath -e "$artefacts/VST3/Plenvox.vst3")
lv2=$(realpath -e "$artefacts/LV2/Plenvox.lv2")
[ -f "$pluginval" ] || { echo "run-pluginval.sh: $pluginval not found" >&2; exit 2; }

# The plug-in's URI as the bundle publishes it: the subject of the manifest's "a lv2:Plugin".
uri=$(awk '/^<[^>]*>$/ { subject = $0 } /^[[:space:]]+a lv2:Plugin/ { gsub (/[<>]/, "", subject); print subject; exit }' \
          "$lv2/manifest.ttl")
[ -n "$uri" ] || { echo "run-pluginval.sh: no plug-in URI in $lv2/manifest.ttl" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plenvox-pluginval.XXXXXX")
trap 'rm -rf "$work"' EXIT

# validate NAME TARGET: one run at strictness 10 in a HOME of its own. pluginval's exit status says
# whether every test passed; its closing line must say so too, so that a validator that died
# without a status cannot pass.
failed=0
validate() {
    local name=$1 target=$2 home=$work/$1-home log=$work/$1.log status=0 start=$SECONDS
    mkdir -p "$home/.lv2"
    [ "$name" = lv2 ] && cp -r "$lv2" "$home/.lv2/"
    HOME=$home bash "$pluginval" --strictness-level 10 --validate "$target" > "$log" 2>&1 || status=$?
    if [ $status -eq 0 ] && [ "$(tail -n 1 "$log")" = SUCCESS ] && ! grep -q -e '^!!! Test' -e '\*\*\* FAILED' "$log"; then
        echo "pluginval $name: passed in $((SECONDS - start)) s"
    else
        cat "$log"
        echo "pluginval $name: FAILED (status $status) on $target" >&2
        failed=1
    fi
}

validate vst3 "$vst3"
validate lv2 "$uri"
exit $failed
