/*
 * Parses the knob artwork from its embedded SVG text and caches the drawings. The body is parsed
 * again only when a different colour is asked for, with its black replaced by that colour. The
 * centre cap is parsed once, with no colour replaced. Both drawings are centred on the given point
 * at the given scale.
 */
#include "editor/controls/KnobDrawing.h"

#include "editor/controls/ControlArtwork.h"
#include "editor/controls/SvgDrawable.h"

namespace
{
    // The artwork's viewBox; stands in for a drawing's size should a document give none.
    constexpr int viewBoxSize = 100;
}

KnobDrawing::KnobDrawing() = default;
KnobDrawing::~KnobDrawing() = default;

void KnobDrawing::parse (juce::Colour colour)
{
    // This cache check means repeated draws in the same colour do not parse the SVG again.
    if (parsed && colour == bodyColour)
        return;

    body = createDrawableFromSvg (ControlArtwork::knobSvg(), juce::Colours::black, colour, 1.0f);
    bodyColour = colour;

    // The cap's colours never change, so it is parsed only on the first call.
    if (! parsed)
        detail = createDrawableFromSvg (ControlArtwork::knobDetailSvg(), juce::Colours::transparentBlack,
                                        juce::Colours::transparentBlack, 1.0f);

    parsed = true;
}

int KnobDrawing::getBodyWidth()
{
    // Asks for the cached colour, or for black before the first parse, so reading the size never
    // forces the SVG to be parsed again.
    parse (parsed ? bodyColour : juce::Colours::black);
    // If parsing failed, the size falls back to the 100-unit viewBox.
    return body != nullptr ? body->getWidth() : viewBoxSize;
}

int KnobDrawing::getBodyHeight()
{
    parse (parsed ? bodyColour : juce::Colours::black);
    return body != nullptr ? body->getHeight() : viewBoxSize;
}

void KnobDrawing::drawBody (juce::Graphics& g, juce::Colour colour, float angle, float scale,
                            juce::Point<float> centre)
{
    parse (colour);

    if (body == nullptr)
        return;

    // Example: w = h = 100, scale 0.5 and centre (40, 40). The artwork turns about (50, 50) and
    // shrinks to span 0 to 50, then moves by 40 − 25 = 15 to span 15 to 65, centred on 40.
    const int w = body->getWidth();
    const int h = body->getHeight();

    // Turned about the artwork's centre (halves in whole units), scaled about its origin, then
    // moved so that the scaled artwork is centred on the knob.
    const auto transform = juce::AffineTransform::rotation (angle, (float) (w / 2), (float) (h / 2))
                               .scaled (scale)
                               .translated (centre.x - (float) w * (0.5f * scale),
                                            centre.y - (float) h * (0.5f * scale));
    body->draw (g, 1.0f, transform);
}

void KnobDrawing::drawDetail (juce::Graphics& g, float scale, juce::Point<float> centre)
{
    // The cap uses the body's size, so it centres on the same point as the body. This also parses
    // the body in black if it has not been parsed yet. The cap is never rotated.
    const int w = getBodyWidth();
    const int h = getBodyHeight();

    if (detail == nullptr)
        return;

    detail->draw (g, 1.0f, juce::AffineTransform::scale (scale)
                              .translated (centre.x - (float) w * (0.5f * scale),
                                           centre.y - (float) h * (0.5f * scale)));
}
