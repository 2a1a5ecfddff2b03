#!/usr/bin/env bash
# A newcomer's first command: installs the dependencies, builds the plug-ins (Release), installs the
# VST3 into ~/.vst3 and the LV2 into ~/.lv2, and renders a short demo signal through the installed
# VST3 in headless Ardour 7. Prints the path of the WAV it wrote on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${PLENVOX_BUILD_DIR:-build}"

bash tools/install-dependencies.sh

# Configured as tools/run-tests.sh configures it: a build folder configured with other options
# compiles everything again when the tests run next.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPLENVOX_WERROR=ON -DPLENVOX_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$(nproc)" --target Plenvox_VST3 Plenvox_LV2 Plenvox_Standalone

artefacts="$BUILD_DIR/Plenvox_artefacts/Release"
install_bundle() {
    local bundle=$1 destination=$2
    mkdir -p "$destination"
    rm -rf "${destination:?}/$(basename "$bundle")"
    cp -R --preserve=timestamps "$bundle" "$destination/"
    echo "Installed $destination/$(basename "$bundle")"
}
install_bundle "$artefacts/VST3/Plenvox.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Plenvox.lv2" "$HOME/.lv2"

# Four seconds of a stereo demo signal: a slow sine sweep on the left, pink noise on the right,
# at a moderate level with short fades.
demo="$BUILD_DIR/demo"
mkdir -p "$demo"
input="$demo/demo-input.wav"
output="$(realpath -m "$demo/plenvox-demo.wav")"
sox -q -n -r 48000 -b 32 -e floating-point -c 2 "$input" synth 4 sine 40-16000 pinknoise \
    gain -12 fade 0.05 4 0.05

echo "Rendering the demo signal through Plenvox in headless Ardour..."
rm -rf "$demo/ardour"
bash tools/ardour/render.sh vst3 "$HOME/.vst3/Plenvox.vst3" Plenvox "$input" "$output" "" "$demo/ardour"
echo "$output"
