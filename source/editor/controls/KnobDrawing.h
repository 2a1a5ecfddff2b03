#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The knob artwork of the rotary controls, parsed once and kept between paints: the body (its
    opaque black replaced by the knob colour, parsed again only when that colour changes) and the
    centre cap. A document that gives no drawing is drawn as nothing. Message thread only.
*/
class KnobDrawing
{
public:
    KnobDrawing();
    ~KnobDrawing();

    /** The body's width and height as the framework sets them (the viewBox, 100 x 100); the
        viewBox size when the document gave no drawing. */
    int getBodyWidth();
    int getBodyHeight();

    /** Draws the body, black replaced by `colour`, turned by `angle` (radians clockwise from 12
        o'clock) about its centre, scaled by `scale` and centred on `centre`. */
    void drawBody (juce::Graphics& g, juce::Colour colour, float angle, float scale,
                   juce::Point<float> centre);

    /** Draws the centre cap, unturned, scaled by `scale`, placed where `drawBody` puts the body. */
    void drawDetail (juce::Graphics& g, float scale, juce::Point<float> centre);

private:
    void parse (juce::Colour colour);

    std::unique_ptr<juce::Drawable> body;
    std::unique_ptr<juce::Drawable> detail;
    juce::Colour bodyColour;
    bool parsed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobDrawing)
};
