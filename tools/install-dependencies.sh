#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing, benchmarking, the headless host and
# the plug-in validator (tools/run-pluginval.sh) need. Safe to run again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y \
    build-essential cmake pkg-config git \
    juce-modules-source libflac-dev libvorbis-dev lv2-dev liblilv-dev \
    libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev libkissfft-dev \
    clang libclang-rt-14-dev valgrind \
    fonts-dejavu-core xvfb xauth x11-utils imagemagick xdotool sox gnuplot-nox
$SUDO apt-get install -y --no-install-recommends ardour
# The peers of the LV2 benchmark (bench/lv2).
$SUDO apt-get install -y --no-install-recommends x42-plugins lsp-plugins-lv2
