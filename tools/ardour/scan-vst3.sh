# Sourced by the headless Ardour drivers (tools/ardour/render.sh, the host tests' parameter list).
#
# scan_vst3_bundle BUNDLE LOG: writes Ardour's VST3 scan cache for BUNDLE, under the XDG folders
# of the environment, with the scanner's output in LOG; fails when the scan fails. Ardour's start-up
# only reads that cache, which its out-of-process scanner writes, and it trusts a scan only when
# it is strictly newer, in whole seconds, than the bundle's files: a bundle built or copied within
# the current second would be ignored, so the scan waits for the next second (a bundle dated in the
# future is not waited for beyond a few seconds).
scan_vst3_bundle() {
    local bundle=$1 log=$2 newest
    newest=$(find "$bundle" -printf '%T@\n' | sort -n | tail -n 1)
    for _ in $(seq 1 25); do
        [ "$(date +%s)" -gt "${newest%.*}" ] && break
        sleep 0.2
    done
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle" > "$log" 2>&1
}
