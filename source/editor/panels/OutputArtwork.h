#pragma once

#include <juce_core/juce_core.h>

/** The embedded SVG documents of the output column and the processing-mode selector. Each call
    returns the document's full text. Every button document is a 90-unit-wide dark plate (the
    reset plate 90 x 90.41, the others 90 x 60) carrying one glyph in pure white, the colour the
    buttons replace by their off and on colours. */
namespace OutputArtwork
{
    juce::String leftButtonSvg();   ///< the letter L
    juce::String rightButtonSvg();  ///< the letter R
    juce::String midButtonSvg();    ///< the letter M
    juce::String sideButtonSvg();   ///< the letter S
    juce::String allButtonSvg();    ///< the letter A
    juce::String speakerSvg();      ///< a loudspeaker with three sound arcs (solo buttons)
    juce::String linkSvg();         ///< two interlocked chain links (link buttons)
    juce::String phaseSvg();        ///< a circle struck through (polarity buttons)
    juce::String resetSvg();        ///< a circular arrow, viewBox 0 0 90 90.41

    /** The wordmark, viewBox 0 0 500 340: "Plenvox" in the one fill 0xff7df97d under a white
        arc, on a white rule. */
    juce::String logoSvg();
}
