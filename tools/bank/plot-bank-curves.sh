#!/usr/bin/env bash
# Draws docs/bank-curves.png: for one frequency per band, the change of every type at -20 and
# +20 dB against its 0 dB sibling, and the 0 dB curve shared by all responses.
#
#     tools/bank/plot-bank-curves.sh <path to PlenvoxBankGenerator> [output.png]
set -euo pipefail

generator="$1"
output="${2:-$(dirname "$0")/../../docs/bank-curves.png}"
data="$(mktemp)"
trap 'rm -f "$data"' EXIT

"$generator" /dev/null --curves "$data"
mkdir -p "$(dirname "$output")"

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,900 font "DejaVu Sans,10"
set output "$output"
set multiplot layout 2,2 title "Plenvox response bank: change against the 0 dB response at -20 and +20 dB, from the level far from where each type acts"
set logscale x
set xrange [20:20000]
set grid
set xlabel "Hz"
set ylabel "dB"
set key outside right top
types = "LE B MB MS S HE"
colours = "#1f77b4 #ff7f0e #2ca02c #d62728 #9467bd #8c564b"

do for [panel = 0:2] {
    if (panel == 0) { set title "HF, 8000 Hz" }
    if (panel == 1) { set title "MF, 1000 Hz" }
    if (panel == 2) { set title "LF, 60 Hz" }
    set yrange [-24:24]
    plot for [t = 1:6] "$data" using 1:(column(3 + panel * 12 + (t - 1) * 2)) with lines lw 1.5 lc rgb word(colours, t) title word(types, t), \
         for [t = 1:6] "$data" using 1:(column(4 + panel * 12 + (t - 1) * 2)) with lines lw 1.5 lc rgb word(colours, t) notitle
}

set title "0 dB response (all frequencies and types), full-scale peak"
set xrange [20:40000]
set yrange [-70:15]
plot "$data" using 1:2 with lines lw 2 lc rgb "black" title "0 dB"
unset multiplot
GNUPLOT
echo "$output"
