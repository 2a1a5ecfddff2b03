/*
 * Paints a vertical fader in three layers: the dB scale, the grooved track with its value fill,
 * then the fader cap. Tick positions come from the slider's own valueToProportionOfLength, so they
 * follow the parameter's skew. The cap artwork is parsed on the first paint and kept; other styles
 * fall through to the framework's drawing.
 */
#include "editor/controls/LinearSliderLookAndFeel.h"

#include "editor/controls/ControlArtwork.h"
#include "editor/controls/SvgDrawable.h"

#include <cmath>

namespace
{
    const juce::Colour scaleColour { 0xff808080 };
    constexpr float labelFontHeight = 12.0f;
    constexpr int labelBoxHeight = 10;
    // Passed to the artwork parser and used again to work out the cap's placement offsets.
    constexpr float faderCapScale = 0.1f;
    constexpr double topOfScaleDb = 12.0;
    // The tick value written as minus infinity; with 108 dB of range below +12 dB the last tick
    // lands here.
    constexpr double bottomOfScaleDb = -96.0;

    // Ticks every 1 dB; long (and labelled) every 12 dB down to the 48th, then only the tick that
    // ends the range.
    bool isLongTick (int index, double span)
    {
        // Example: a span of 108 gives long ticks at 0, 12, 24, 36, 48 and 108, labelled 12, 0,
        // -12, -24, -36 and -96.
        if (index <= 48)
            return index % 12 == 0;

        const auto wholeSpan = (int) std::floor (span);
        // Past 48 only the index equal to the whole span is long, since the loop stops there; a
        // span under 1 floors to 0, which is checked before the modulo.
        return wholeSpan != 0 && index % wholeSpan == 0;
    }

    void strokeVertical (juce::Graphics& g, float centreX, float fromY, float toY, float thickness,
                         juce::Colour colour)
    {
        juce::Path line;
        line.startNewSubPath (centreX, fromY);
        line.lineTo (centreX, toY);
        g.setColour (colour);
        // Clamped at zero because the inner strokes are 2 px thinner than the outer ones and go
        // negative on narrow sliders.
        g.strokePath (line, juce::PathStrokeType (juce::jmax (0.0f, thickness),
                                                  juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }
}

LinearSliderLookAndFeel::LinearSliderLookAndFeel()
{
    setColour (juce::Slider::trackColourId, juce::Colour (0xff333333));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colours::black);
}

LinearSliderLookAndFeel::~LinearSliderLookAndFeel() = default;

juce::String LinearSliderLookAndFeel::scaleLabelText (double decibels)
{
    // The exact comparison works because tick values are 12 minus whole numbers, which doubles
    // hold exactly.
    if (decibels == bottomOfScaleDb)
        return juce::String ("-") + juce::String::charToString ((juce::juce_wchar) 0x221e);

    return juce::String (decibels);
}

void LinearSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        // Only vertical faders use this look; any other style gets the framework's drawing.
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos,
                                          maxSliderPos, style, slider);
        return;
    }

    // Scale: ticks from +12 dB downwards, one per dB over the slider's span, each placed by the
    // slider's own value mapping (with the parameter's skew), mirrored left and right of the track.
    const double centre = width * 0.5;
    const auto tickX = (float) (centre - 2.0);
    juce::Path shortTick, longTick;
    shortTick.addRectangle (tickX, (float) y, 4.0f, 1.0f);
    longTick.addRectangle (tickX, (float) y, 8.0f, 1.0f);

    g.setColour (scaleColour);

    const double span = slider.getMaximum() - slider.getMinimum();

    if (span > 0.0)
    {
        const juce::Font labelFont (labelFontHeight);

        for (int i = 0; i <= span; ++i)
        {
            const double value = topOfScaleDb - i;
            const double proportion = slider.valueToProportionOfLength (value);
            // Proportion 1 is the top of the track, so the offset counts down from y; where the
            // skew compresses dB, ticks bunch together.
            const auto offset = (float) ((1.0 - proportion) * height);
            const bool isLong = isLongTick (i, span);

            const auto& tick = isLong ? longTick : shortTick;
            // Short ticks end up from centre+7 to +11 and centre-12 to -8, long ones from centre+3
            // to +11 and centre-12 to -4, so all share their outer ends and long ones reach nearer
            // the track.
            g.fillPath (tick, juce::AffineTransform::translation (isLong ? 5.0f : 9.0f, offset));
            g.fillPath (tick, juce::AffineTransform::translation (-10.0f, offset));

            if (! isLong)
                continue;

            g.setColour (scaleColour);
            g.setFont (labelFont);
            const auto text = scaleLabelText (value);
            const auto textWidth = (int) std::ceil (labelFont.getStringWidthFloat (text));
            const auto tickTop = (float) y + offset;
            // A 12 px label is centred on the 1 px tick: its top is at the tick plus 1, minus 6.
            const auto boxTop = (int) (tickTop + 1.0f - labelFontHeight * 0.5f);

            // The left label's right edge is 16 px left of centre and the right label starts 13 px
            // right of it, clear of the ticks' outer ends at -12 and +11.
            g.drawText (text, (int) (centre - 12.0 - 4.0 - textWidth), boxTop, textWidth, labelBoxHeight,
                        juce::Justification::right, true);
            g.drawText (text, (int) (centre + 3.0 + 10.0), boxTop, textWidth, labelBoxHeight,
                        juce::Justification::left, true);
        }
    }

    // Groove, then the value track from the bottom up to the thumb: a grey border line with the
    // slider's own colour inside.
    const auto trackWidth = juce::jmin (6.0f, (float) width * 0.25f);
    const auto trackX = (float) x + (float) width * 0.5f;
    const auto bottom = (float) (y + height);

    // An outer grey stroke, then the colour stroke 2 px thinner, leaves a 1 px grey border on each
    // side; the value fill repeats this from the bottom up to sliderPos.
    strokeVertical (g, trackX, bottom, (float) y, trackWidth, scaleColour);
    strokeVertical (g, trackX, bottom, (float) y, trackWidth - 2.0f,
                    slider.findColour (juce::Slider::backgroundColourId));
    strokeVertical (g, trackX, bottom, sliderPos, trackWidth, scaleColour);
    strokeVertical (g, trackX, bottom, sliderPos, trackWidth - 2.0f,
                    slider.findColour (juce::Slider::trackColourId));

    // Fader cap, a tenth of the artwork's size, centred on the thumb point.
    if (! faderCapParsed)
    {
        faderCap = createDrawableFromSvg (ControlArtwork::faderCapSvg(), juce::Colours::transparentBlack,
                                          juce::Colours::transparentBlack, faderCapScale);
        // Set even when parsing yields nothing, so missing artwork is not parsed again on every
        // paint.
        faderCapParsed = true;
    }

    if (faderCap != nullptr)
    {
        // Half the cap's scaled width and height, floored and then halved in integers; the cap is
        // moved back by these from the thumb point (trackX, sliderPos).
        const int offsetX = ((int) std::floor ((float) faderCap->getWidth() * faderCapScale)) / 2;
        const int offsetY = ((int) std::floor ((float) faderCap->getHeight() * faderCapScale)) / 2;
        faderCap->draw (g, 1.0f, juce::AffineTransform::translation (trackX - (float) offsetX,
                                                                     sliderPos - (float) offsetY));
    }
}
