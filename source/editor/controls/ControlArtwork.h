#pragma once

#include <juce_core/juce_core.h>

/** The embedded SVG documents the controls draw. Each call returns the document's full text. */
namespace ControlArtwork
{
    /** The knob body ("knob-pointer"): viewBox 0 0 100 100, a black disc about 70 units across
        with a pointer tab at 12 o'clock, three nubs and a white outline, over a transparent
        square covering the whole viewBox. Its opaque black is the colour the knobs replace. */
    juce::String knobSvg();

    /** The knob's centre cap ("knob-pointer-detail"): viewBox 0 0 100 100, a transparent square
        over the whole viewBox and a cap about 58 units across, centred; drawn unturned. */
    juce::String knobDetailSvg();

    /** The fader cap of the level faders: viewBox 0 0 177.9 385.56, drawn at a tenth of its
        size, centred on the thumb point. No colour of it is replaced. */
    juce::String faderCapSvg();
}
