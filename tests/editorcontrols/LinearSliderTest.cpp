// The level fader: its settings, and its drawing probed pixel by pixel: the decibel scale (tick
// positions by the slider's own skewed mapping, long and short ticks, which ticks are labelled),
// the groove and value track colours, and the fader cap centred on the value.

#include "ControlRendering.h"

#include "editor/controls/LinearSlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The track area the tests hand to the drawing: 65 px wide, so the centre line is at 32.5.
    constexpr int areaX = 0, areaY = 10, areaWidth = 65, areaHeight = 300;
    // Equal to areaX + areaWidth / 2, so every probe taken at this x lies on the middle of the
    // track.
    constexpr float centreX = 32.5f;
    const juce::Colour trackColour { 0xffa9b0b7 };
    // The groove colour the fader itself specifies for backgroundColourId, as SettingsOfANewFader
    // checks; the tests compare pixels against it exactly.
    const juce::Colour grooveColour { 0xff333333 };

    // Sets an explicit track colour because the look-and-feel's own trackColourId is 0xff333333,
    // the same grey as the groove, so without it the value track and the groove could not be told
    // apart in an image. The interval is 0.1 and the skew defaults to 4.
    std::unique_ptr<LinearSlider> makeFader (double minimum, double maximum, double skew = 4.0)
    {
        auto fader = std::make_unique<LinearSlider>();
        fader->setNormalisableRange ({ minimum, maximum, 0.1, skew });
        fader->setColour (juce::Slider::trackColourId, trackColour);
        return fader;
    }

    // Independent of the slider: the framework's skewed mapping, written out.
    double proportionOf (double value, double minimum, double maximum, double skew)
    {
        // Clamped to 0..1, so values outside the range pin to an end. Worked example for 0 dB on
        // -96..12 with skew 4: 96 / 108 = 0.8889, raised to the 4th power is 0.624, which is the
        // "about 62 % up" checked later.
        return std::pow (juce::jlimit (0.0, 1.0, (value - minimum) / (maximum - minimum)), skew);
    }

    float tickTop (double value)
    {
        // Image y grows downward, so proportion 1 (+12 dB) lands on areaY = 10 and proportion 0
        // (-96 dB) on 310. For 0 dB: 10 + (1 - 0.624) * 300 ≈ 122.7. Valid only for faders made on
        // -96..12 with skew 4.
        return (float) areaY + (float) ((1.0 - proportionOf (value, -96.0, 12.0, 4.0)) * areaHeight);
    }

    // The image is 340 px high: 10 px above the track and 30 below it, so a cap parked at either
    // end of the track still lies inside the image. sliderPos is the thumb's y in image
    // coordinates.
    juce::Image drawFader (LinearSlider& fader, float sliderPos)
    {
        return controltest::drawOnBlack (areaWidth, areaY + areaHeight + 30, [&] (juce::Graphics& g)
        {
            fader.getLookAndFeel().drawLinearSlider (g, areaX, areaY, areaWidth, areaHeight, sliderPos, 0.0f, 0.0f,
                                                     juce::Slider::LinearVertical, fader);
        });
    }

    // The 2 px value line may straddle the row the thumb point truncates to, so callers pass two
    // adjacent rows and accept the darker one.
    juce::Colour darkerOf (juce::Colour a, juce::Colour b)
    {
        return a.getBrightness() < b.getBrightness() ? a : b;
    }

    // Grey level summed over the rows a 1 px tick starting at `top` can touch, in one column.
    int tickInk (const juce::Image& image, int x, float top)
    {
        // Four rows, from floor(top) - 1 to floor(top) + 2, so a tick antialiased across two rows
        // or offset by rounding is still counted. Only red is summed because ticks and background
        // are grey. Callers treat a sum above 100 as ink.
        int ink = 0;

        for (int y = (int) std::floor (top) - 1; y <= (int) std::floor (top) + 2; ++y)
            ink += image.getPixelAt (x, y).getRed();

        return ink;
    }
}

TEST (LinearSlider, SettingsOfANewFader)
{
    LinearSlider fader;

    EXPECT_EQ (fader.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (fader.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (&fader.getLookAndFeel(), &fader.linearLookAndFeel);

    // Each colour must be specified on the slider itself, not merely found through the
    // look-and-feel.
    const struct
    {
        const char* name;
        int id;
        juce::uint32 onSlider;
    } colours[] = {
        { "text box background", juce::Slider::textBoxBackgroundColourId, 0xff000000 },
        { "text box text", juce::Slider::textBoxTextColourId, 0xff4ecaee },
        { "text box outline", juce::Slider::textBoxOutlineColourId, 0xffffffff },
        { "groove", juce::Slider::backgroundColourId, 0xff333333 },
    };

    for (const auto& c : colours)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (fader.isColourSpecified (c.id));
        EXPECT_EQ (fader.findColour (c.id).getARGB(), c.onSlider);
    }

    // The look-and-feel's track and groove greys coincide, which is why makeFader overrides the
    // track colour.
    EXPECT_EQ (fader.linearLookAndFeel.findColour (juce::Slider::trackColourId).getARGB(), 0xff333333u);
    EXPECT_EQ (fader.linearLookAndFeel.findColour (juce::Slider::backgroundColourId).getARGB(), 0xff333333u);
    EXPECT_EQ (fader.linearLookAndFeel.findColour (juce::BubbleComponent::backgroundColourId).getARGB(), 0xff000000u);
}

TEST (LinearSlider, ScaleLabelTexts)
{
    // Positive values carry no plus sign, and the bottom of the range is written as a minus sign
    // followed by the infinity sign rather than as a number.
    const struct
    {
        const char* name;
        double decibels;
        juce::String text;
    } cases[] = {
        { "top, no plus sign", 12.0, "12" },
        { "zero", 0.0, "0" },
        { "minus twelve", -12.0, "-12" },
        { "minus thirty-six", -36.0, "-36" },
        { "bottom reads minus infinity", -96.0, juce::String ("-") + juce::String::charToString ((juce::juce_wchar) 0x221e) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LinearSliderLookAndFeel::scaleLabelText (c.decibels), c.text);
    }
}

TEST (LinearSlider, TicksSitWhereTheSkewedMappingPutsTheirValues)
{
    // The cap (about 18 x 39 px around the thumb) is parked around -6 dB, clear of every probe.
    auto fader = makeFader (-96.0, 12.0);
    // tickTop(-6) = 10 + (1 - (90/108)^4) * 300 ≈ 165.3, so the roughly 39 px cap spans about 146
    // to 185. The nearest probes, -1 dB at about 130 and -12 dB at about 200, lie outside that
    // span.
    const auto image = drawFader (*fader, tickTop (-6.0));

    // Right of the track a long tick spans 35.5..43.5 and a short one 39.5..43.5; left of it,
    // 20.5..28.5 and 20.5..24.5. Column 37 (right) and 26 (left) show long ticks only; columns
    // 41 and 22 show every tick.
    const struct
    {
        const char* name;
        double decibels;
        bool isLong;
    } cases[] = {
        { "+12, top", 12.0, true },
        { "+11", 11.0, false },
        { "0 dB, about 62 % up", 0.0, true },
        { "-1", -1.0, false },
        { "-12", -12.0, true },
        { "-24", -24.0, true },
        { "-36", -36.0, true },
        { "-38", -38.0, false },
        { "-48 is short: past the 48th tick only the last is long", -48.0, false },
        { "-60", -60.0, false },
        { "-96, the 109th tick", -96.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float top = tickTop (c.decibels);
        // Columns 41 and 22 fall inside both tick lengths, so ink there only proves a tick exists.
        // Columns 37 and 26 fall inside long ticks alone, so ink there must match isLong.
        EXPECT_GT (tickInk (image, 41, top), 100) << "right tick drawn";
        EXPECT_GT (tickInk (image, 22, top), 100) << "left tick drawn";
        EXPECT_EQ (tickInk (image, 37, top) > 100, c.isLong) << "right tick length";
        EXPECT_EQ (tickInk (image, 26, top) > 100, c.isLong) << "left tick length";
    }

    // This checks the mapping itself rather than the drawing: (96/108)^4 ≈ 0.624.
    EXPECT_NEAR (1.0 - (tickTop (0.0) - areaY) / areaHeight, 0.62, 0.01);
}

TEST (LinearSlider, OnlyLongTicksCarryLabels)
{
    auto fader = makeFader (-96.0, 12.0);
    const auto image = drawFader (*fader, tickTop (-6.0));

    // Right labels start at x = 45; left labels end at x = 16.
    const struct
    {
        const char* name;
        double decibels;
        bool labelled;
    } cases[] = {
        { "+12", 12.0, true },
        { "0", 0.0, true },
        { "-24", -24.0, true },
        { "-36", -36.0, true },
        { "-6 between long ticks", -6.0, false },
        { "-18", -18.0, false },
        { "-30", -30.0, false },
        { "-96 (minus infinity)", -96.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Truncating tickTop gives the row the label should be centred on; the 8 px boxes reach 4
        // rows above and below it.
        const auto row = (int) tickTop (c.decibels);
        const juce::Rectangle<int> right (45, row - 4, 20, 8), left (0, row - 4, 17, 8);
        EXPECT_EQ (controltest::countNotBlack (image, right) > 0, c.labelled);
        EXPECT_EQ (controltest::countNotBlack (image, left) > 0, c.labelled);
        // Only the right box is checked for colour. An empty box also passes, because black counts
        // as the zero shade of any hue.
        EXPECT_TRUE (controltest::onlyShadesOf (image, right, juce::Colour (0xff808080))) << "labels are grey";
    }
}

TEST (LinearSlider, GrooveAndValueTrackColours)
{
    const struct
    {
        const char* name;
        // With the thumb at 0 dB (y ≈ 122.7), probes at 280 and 40 fall below and above it. At -96
        // the thumb is at 310, so row 190 lies above it. At +12 the thumb is at 10, so row 190
        // lies below it.
        double value;
        float probeY;
        juce::Colour expected;
    } cases[] = {
        { "below the thumb: the track colour", 0.0, 280.0f, trackColour },
        { "above the thumb: the groove", 0.0, 40.0f, grooveColour },
        { "at the minimum the value track has no length", -96.0, 190.0f, grooveColour },
        { "at the maximum it covers the groove", 12.0, 190.0f, trackColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto fader = makeFader (-96.0, 12.0);
        const auto image = drawFader (*fader, tickTop (c.value));

        for (const int x : { 31, 32, 33 }) // the inner line, 4 px wide around 32.5
            EXPECT_EQ (image.getPixelAt (x, (int) c.probeY), c.expected) << "x " << x;

        // Both sides of the inner line must read the same, so a border drawn on only one side
        // fails.
        EXPECT_EQ (image.getPixelAt (29, (int) c.probeY).getRed(), image.getPixelAt (35, (int) c.probeY).getRed())
            << "grey border on both sides";
        EXPECT_GT (image.getPixelAt (35, (int) c.probeY).getRed(), 0x30);
    }
}

TEST (LinearSlider, CapIsCentredOnTheValueAtEveryPosition)
{
    // The two ends put the thumb at y 10 and y 310. There the probes 8 px away depend on the
    // margins that drawFader leaves around the track.
    for (const double value : { -96.0, -40.0, 0.0, 12.0 })
    {
        SCOPED_TRACE ("value " + std::to_string (value));
        auto fader = makeFader (-96.0, 12.0);
        const float thumb = tickTop (value);
        const auto image = drawFader (*fader, thumb);

        // The cap's dark value line, 2 px high, lies on the thumb point; its body is light 8 px
        // above and below, and it is about 18 px wide around the track's centre.
        EXPECT_TRUE (controltest::isDark (darkerOf (controltest::pixel (image, centreX, thumb),
                                                    controltest::pixel (image, centreX, thumb + 1.0f))));
        EXPECT_TRUE (controltest::isLight (controltest::pixel (image, centreX, thumb - 8.0f), 170));
        EXPECT_TRUE (controltest::isLight (controltest::pixel (image, centreX, thumb + 8.0f), 150));
        // The cap is about 18 px wide around 32.5, so x 29.5 lies on its body while x 44.5 is past
        // its right edge at about 41.5.
        EXPECT_TRUE (controltest::isLight (controltest::pixel (image, centreX - 3.0f, thumb - 8.0f), 130));
        EXPECT_FALSE (controltest::isLight (controltest::pixel (image, centreX + 12.0f, thumb - 8.0f), 130));
    }
}

TEST (LinearSlider, RangeOfLessThanOneDecibelHasOneLabelledTick)
{
    // Skew 1 and a span of half a decibel leave 12 as the only whole decibel, at the top of the
    // track (y = areaY). The thumb is parked at 160, so the cap covers about rows 135 to 185.
    auto fader = makeFader (11.5, 12.0, 1.0);
    const auto image = drawFader (*fader, 160.0f);

    int rowsWithTicks = 0;

    // Counts rows of column 41 with any ink, skipping the cap. Antialiasing may spread the one
    // tick over two rows, hence the bound of 1 to 2.
    for (int y = 0; y < image.getHeight(); ++y)
        if ((y < 135 || y > 185) && image.getPixelAt (41, y).getRed() > 20) // rows clear of the cap
            ++rowsWithTicks;

    EXPECT_GE (rowsWithTicks, 1);
    EXPECT_LE (rowsWithTicks, 2) << "a single tick, at the top";
    EXPECT_GT (tickInk (image, 37, (float) areaY), 100) << "and it is long";
    EXPECT_GT (controltest::countNotBlack (image, { 45, areaY - 6, 20, 12 }), 0) << "labelled 12";
}

TEST (LinearSlider, EmptyRangeDrawsNoScaleButTheGroove)
{
    auto fader = std::make_unique<LinearSlider>();
    // A zero-length range leaves no span to map values across.
    fader->setRange (0.0, 0.0, 0.1);
    const auto image = drawFader (*fader, (float) areaY + areaHeight);

    // The box stops 30 px above the track's bottom so the cap, parked at y 310, stays out of it.
    EXPECT_EQ (controltest::countNotBlack (image, { 39, 0, 5, areaY + areaHeight - 30 }), 0) << "no ticks";
    EXPECT_EQ (controltest::countNotBlack (image, { 45, 0, 20, image.getHeight() }), 0) << "no labels";
    EXPECT_EQ (image.getPixelAt (32, 100), grooveColour);
}

TEST (LinearSlider, WholeFaderShowsItsTrackColourBelowTheCap)
{
    auto fader = makeFader (-96.0, 12.0);
    // Here the fader lays itself out and paints through its own paint routine, so the thumb comes
    // from getPositionOfValue rather than from tickTop.
    fader->setBounds (0, 0, 65, 300);
    fader->setValue (0.0, juce::dontSendNotification);

    const auto image = controltest::snapshotOnBlack (*fader);
    const auto thumb = (float) fader->getPositionOfValue (0.0);

    // 60 px from the thumb is well clear of the roughly 39 px cap on either side.
    EXPECT_EQ (controltest::pixel (image, 32.0f, thumb + 60.0f), trackColour);
    EXPECT_EQ (controltest::pixel (image, 32.0f, thumb - 60.0f), grooveColour);
    EXPECT_TRUE (controltest::isDark (darkerOf (controltest::pixel (image, 32.5f, thumb),
                                                controltest::pixel (image, 32.5f, thumb + 1.0f))));
}
