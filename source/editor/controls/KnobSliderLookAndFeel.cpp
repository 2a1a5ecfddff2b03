/*
 * Paints the trim knob in one pass: the turned body, then white labels on a circle of the body's
 * scaled half-width, then the unturned cap on top. The label helpers are static and pure, so step
 * choice, text and box placement can be checked apart from painting; drawRotarySlider only
 * supplies anchors, text widths and the font height.
 */
#include "editor/controls/KnobSliderLookAndFeel.h"

#include <cmath>

namespace
{
    constexpr float labelFontHeight = 15.0f;
    constexpr int labelBoxHeight = 10;
    // A step is labelled when its value's whole part divides by this; a range of -6 to 6 gives -6,
    // 0 and 6.
    constexpr int labelledEvery = 6;
}

KnobSliderLookAndFeel::KnobSliderLookAndFeel()
{
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colours::black);
}

KnobSliderLookAndFeel::~KnobSliderLookAndFeel() = default;

juce::String KnobSliderLookAndFeel::labelText (double value)
{
    const auto text = juce::String (value);
    // Only a whole part of zero drops the unit: 6 gives "6dB" and 0 gives "0", and through
    // truncation 0.5 and -0.5 also read without "dB".
    return (int) value == 0 ? text : text + "dB";
}

KnobSliderLookAndFeel::LabelBox KnobSliderLookAndFeel::labelBox (juce::Point<float> anchor,
                                                                 juce::Point<float> centre,
                                                                 int textWidth, float fontHeight)
{
    const bool left = anchor.x < centre.x;
    const bool above = anchor.y < centre.y;

    LabelBox box;
    // On the left the box ends at the anchor and on the right it starts there, so the text grows
    // away from the knob.
    box.left = left ? (int) (anchor.x - (float) textWidth) : (int) anchor.x;

    if (std::abs (anchor.x - centre.x) < 1.0f)
    {
        box.left = (int) ((double) centre.x - 0.5 * textWidth);
        box.justification = juce::Justification::centred;
    }

    box.top = (int) (above ? anchor.y - fontHeight : anchor.y);

    // Beside the centre line the box would sit wholly above or below its anchor; lower it by
    // half a line so the text straddles the anchor's height.
    const float rise = anchor.y - centre.y;

    // Example with a 15 px font: an anchor 1 px above the centre has rise -1, so its top moves
    // from anchor.y - 15 to anchor.y - 7.5, then truncated.
    if (rise > -2.0f && rise < 1.0f)
        box.top = (int) ((float) box.top + 0.5f * fontHeight);

    return box;
}

juce::Array<int> KnobSliderLookAndFeel::labelledSteps (juce::Range<double> range)
{
    juce::Array<int> steps;
    const double span = std::abs (range.getEnd() - range.getStart());

    // Only whole units up to the span are visited, so a fractional end is never a step; a span of
    // 12 gives i from 0 to 12.
    for (int i = 0; i <= span; ++i)
        if ((int) (range.getStart() + i) % labelledEvery == 0)
            steps.add (i);

    return steps;
}

void KnobSliderLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle,
                                              float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Point<float> centre ((float) x + 0.5f * (float) width, (float) y + 0.5f * (float) height);

    // A range without extent gives the framework no proportion: the knob then rests at the start.
    if (! std::isfinite (sliderPosProportional))
        sliderPosProportional = 0.0f;

    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    artwork.drawBody (g, knobColour, angle, knobScale, centre);

    // Labels: one step per whole unit of the range, on a circle at the knob's rim; only steps
    // whose whole part is a multiple of 6 are written.
    const int radius = (int) ((float) (int) (0.5f * (float) artwork.getBodyWidth()) * knobScale);
    const juce::Font font (labelFontHeight);
    g.setFont (font);
    const float fontHeight = g.getCurrentFont().getHeight();

    const auto range = slider.getRange();
    const double low = range.getStart();
    const double span = std::abs (range.getEnd() - range.getStart());
    // Every unit turns the same angle, so step i sits i units along the arc from the start angle;
    // a zero span puts every label at the start angle.
    const double anglePerUnit = span > 0.0 ? std::abs ((double) (rotaryEndAngle - rotaryStartAngle) / span) : 0.0;

    g.setColour (juce::Colours::white);

    for (const int i : labelledSteps (range))
    {
        const double value = low + i;
        const auto tickAngle = (float) (rotaryStartAngle + i * anglePerUnit);
        // Angles run clockwise from 12 o'clock, so sin gives the x offset and minus cos the y
        // offset, y growing downwards.
        const juce::Point<float> anchor (centre.x + (float) radius * std::sin (tickAngle),
                                         centre.y - (float) radius * std::cos (tickAngle));
        const auto text = labelText (value);
        const auto textWidth = (int) std::ceil (font.getStringWidthFloat (text));
        const auto box = labelBox (anchor, centre, textWidth, fontHeight);

        g.drawText (text, box.left, box.top, textWidth, labelBoxHeight, box.justification, true);
    }

    // Drawn last, so the cap sits over the turned body.
    if (showDetail)
        artwork.drawDetail (g, knobScale, centre);
}
