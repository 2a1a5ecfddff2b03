// The snap knob's drawing: the angle step and selected index, the label texts, angles, anchors
// and boxes for the frequency and gain lists, and the drawn knob probed pixel by pixel (label
// colours, pointer on the selected value or between the two listed values around it, short and
// empty lists drawn without invalid angles).

#include "ControlRendering.h"
#include "KnobValueLists.h"

#include "editor/controls/SnapSlider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // 1.2 pi is 216 degrees and 2.8 pi is 504, one full turn plus 144: a 288-degree arc running
    // clockwise from straight up.
    const float startAngle = juce::MathConstants<float>::pi * 1.2f;
    const float endAngle = juce::MathConstants<float>::pi * 2.8f;
    const juce::Rectangle<int> knobArea { 0, 0, 150, 120 };
    // The centre of knobArea, used as the centre for label anchors and pointer probes.
    const juce::Point<float> centre { 75.0f, 60.0f };
    const juce::Colour green { 0xff00ff00 };

    using controltest::gains;
    using controltest::highFrequencies;

    // A knob as the band strip builds it: black body, the given label colour and scale.
    std::unique_ptr<SnapSlider> makeKnob (const juce::Array<float>& values, float scale, juce::Colour text)
    {
        auto knob = std::make_unique<SnapSlider> (scale, juce::Colours::black, text, juce::Colours::transparentBlack);
        knob->setValues (values);

        // A one-value or empty list keeps the default range, as in the component test's makeKnob.
        if (values.size() > 1)
            knob->setRange (values.getFirst(), values.getLast(), 0.1);

        return knob;
    }

    juce::Image drawKnob (SnapSlider& knob)
    {
        return controltest::drawOnBlack (150, 120, [&] (juce::Graphics& g)
        {
            // Passes a slider position of 0; the pointer tests below expect the pointer to follow
            // the knob's value and list all the same.
            knob.getLookAndFeel().drawRotarySlider (g, 0, 0, 150, 120, 0.0f, startAngle, endAngle, knob);
        });
    }

    // How far apart two directions are, in degrees (0 to 180), whatever turns they include.
    float degreesApart (float radians, float degrees)
    {
        // E.g. 504 degrees against 144 gives 360, and fmod brings that to 0; 350 against 10 gives
        // 340, and jmin brings that to 20.
        const float difference = std::fmod (std::abs (juce::radiansToDegrees (radians) - degrees), 360.0f);
        return juce::jmin (difference, 360.0f - difference);
    }
}

TEST (SnapSliderLookAndFeel, AngleStep)
{
    const struct
    {
        const char* name;
        int count;
        double degreesPerStep;
    } cases[] = {
        { "four values", 4, 96.0 },
        { "eleven values", 11, 28.8 },
        { "two values", 2, 288.0 },
        { "one value: no step", 1, 0.0 },
        { "empty: no step", 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double step = SnapSliderLookAndFeel::angleStep (startAngle, endAngle, c.count);
        EXPECT_TRUE (std::isfinite (step));
        EXPECT_NEAR (juce::radiansToDegrees (step), c.degreesPerStep, 1e-4);
    }
}

TEST (SnapSliderLookAndFeel, ListPosition)
{
    const struct
    {
        const char* name;
        juce::Array<float> list;
        double value;
        double position;
    } cases[] = {
        { "first", highFrequencies, 6000.0, 0.0 },
        { "third", highFrequencies, 12000.0, 2.0 },
        { "last", highFrequencies, 16000.0, 3.0 },
        { "0 dB among the gains", gains(), 0.0, 5.0 },
        { "two equal entries: the later", { 1.0f, 2.0f, 2.0f, 3.0f }, 2.0, 2.0 },
        { "halfway between 6k and 8k", highFrequencies, 7000.0, 0.5 },
        { "a quarter of the way from 12k to 16k", highFrequencies, 13000.0, 2.25 },
        { "+1.3 dB: a third of the way from 0 to 4 dB", gains(), 1.3, 5.325 },
        { "1.5 kHz: halfway between 1k and 2k", controltest::middleFrequencies, 1500.0, 1.5 },
        { "below the list: the first", highFrequencies, 5000.0, 0.0 },
        { "above the list: the last", highFrequencies, 20000.0, 3.0 },
        { "not a number: the first", highFrequencies, std::nan (""), 0.0 },
        { "empty list", {}, 5.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (SnapSliderLookAndFeel::listPosition (c.list, c.value), c.position, 1e-9);
    }
}

TEST (SnapSliderLookAndFeel, FrequencyLabelsOfTheHighBand)
{
    auto knob = makeKnob (highFrequencies, 0.9f, green);
    auto& lookAndFeel = knob->lookAndFeel;
    const juce::Font font (15.0f);

    // 41 here and 46 for the gains are each four pixels inside the arc radii of 45 and 50.
    EXPECT_EQ (lookAndFeel.labelRadius(), 41) << "r = 45: 50 x 0.9 is exactly 45 in single precision";

    const struct
    {
        const char* name;
        const char* text;
        float degrees;
        juce::Point<float> anchor;
        int top;
        bool endsAtAnchor;
        int left; // for boxes that start at their anchor
    } cases[] = {
        { "6k", "6k", 216.0f, { 50.90f, 93.17f }, 85, true, 0 },
        { "8k", "8k", 312.0f, { 44.53f, 32.57f }, 25, true, 0 },
        { "12k", "12k", 48.0f, { 105.47f, 32.57f }, 25, false, 105 },
        { "16k", "16k", 144.0f, { 99.10f, 93.17f }, 85, false, 99 },
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto label = lookAndFeel.labelFor (i, knobArea, startAngle, endAngle, font);
        const int width = (int) std::ceil (font.getStringWidthFloat (c.text));

        EXPECT_EQ (label.text, juce::String (c.text));
        EXPECT_LT (degreesApart (label.angle, c.degrees), 1e-3f);
        EXPECT_NEAR (label.anchor.x, c.anchor.x, 0.01);
        EXPECT_NEAR (label.anchor.y, c.anchor.y, 0.01);
        EXPECT_EQ (label.box.getY(), c.top);
        EXPECT_EQ (label.box.getHeight(), 10);
        EXPECT_EQ (label.box.getWidth(), width);
        // Left of centre the box ends at its anchor, truncated, e.g. (int) (50.90 - width); right
        // of centre it starts at the truncated anchor, e.g. 105.
        EXPECT_EQ (label.box.getX(), c.endsAtAnchor ? (int) (c.anchor.x - (float) width) : c.left);
    }
}

TEST (SnapSliderLookAndFeel, FrequencyTextsOfTheOtherBands)
{
    const struct
    {
        const char* name;
        juce::Array<float> list;
        juce::StringArray texts;
    } cases[] = {
        { "middle band: below 1000 written whole", { 500.0f, 1000.0f, 2000.0f, 4000.0f }, { "500", "1k", "2k", "4k" } },
        { "low band", { 30.0f, 60.0f, 120.0f, 240.0f }, { "30", "60", "120", "240" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.list, 0.9f, green);
        juce::StringArray texts;

        for (int i = 0; i < c.list.size(); ++i)
            texts.add (knob->lookAndFeel.labelFor (i, knobArea, startAngle, endAngle, juce::Font (15.0f)).text);

        EXPECT_EQ (texts, c.texts);
    }
}

TEST (SnapSliderLookAndFeel, GainLabels)
{
    auto knob = makeKnob (gains(), 1.0f, juce::Colours::white);
    auto& lookAndFeel = knob->lookAndFeel;
    const juce::Font font (15.0f);

    EXPECT_EQ (lookAndFeel.labelRadius(), 46);

    const juce::StringArray texts { "20", "16", "12", "8", "4", "0", "4", "8", "12", "16", "20" };

    for (int i = 0; i < 11; ++i)
    {
        SCOPED_TRACE ("index " + std::to_string (i));
        const auto label = lookAndFeel.labelFor (i, knobArea, startAngle, endAngle, font);
        EXPECT_EQ (label.text, texts[i]);
        // Gain labels step 28.8 degrees from 216, so index 5 lands on 360, straight up.
        EXPECT_LT (degreesApart (label.angle, 216.0f + 28.8f * (float) i), 1e-3f);
        EXPECT_NEAR (label.anchor.getDistanceFrom (centre), 46.0f, 1e-3f);
    }

    // The middle 0 is centred on the vertical line; the labels right of it start at their anchors.
    const auto zero = lookAndFeel.labelFor (5, knobArea, startAngle, endAngle, font);
    // The 0 at the arc's top is centred on x 75, using the box width halved as an integer.
    EXPECT_EQ (zero.box.getX(), (int) (75.0f - (float) (zero.box.getWidth() / 2)));
    EXPECT_EQ (zero.box.getY(), 6);

    const struct
    {
        int index, left, top;
    } right[] = { { 6, 97, 12 }, { 7, 113, 27 }, { 8, 120, 49 }, { 9, 116, 72 }, { 10, 102, 89 } };

    for (const auto& c : right)
    {
        SCOPED_TRACE ("index " + std::to_string (c.index));
        const auto label = lookAndFeel.labelFor (c.index, knobArea, startAngle, endAngle, font);
        EXPECT_EQ (label.box.getX(), c.left);
        EXPECT_EQ (label.box.getY(), c.top);
    }
}

TEST (SnapSliderLookAndFeel, ZeroElsewhereThanTheMiddleIsPlacedByItsSide)
{
    // A 0 at index 1 of 4 is not centred: it ends at its anchor like any label left of centre.
    auto knob = makeKnob ({ -5.0f, 0.0f, 5.0f, 10.0f }, 1.0f, juce::Colours::white);
    const juce::Font font (15.0f);
    const auto label = knob->lookAndFeel.labelFor (1, knobArea, startAngle, endAngle, font);

    EXPECT_LT (label.anchor.x, centre.x);
    // A 0 left of centre follows the left-side rule, ending at its anchor, not the centring used
    // for the middle 0.
    EXPECT_EQ (label.box.getX(), (int) (label.anchor.x - (float) label.box.getWidth()));
}

TEST (SnapSliderLookAndFeel, LabelsAreDrawnInTheTextColour)
{
    const struct
    {
        const char* name;
        juce::Array<float> list;
        float scale;
        juce::Colour colour;
        double value;
        // Each area encloses one label, so the label colour must appear there and no other colour
        // may, not even from the body or the pointer.
        juce::Rectangle<int> labelArea;
    } cases[] = {
        { "frequency label 16k in green", { 6000.0f, 8000.0f, 12000.0f, 16000.0f }, 0.9f, green, 6000.0, { 100, 85, 22, 12 } },
        { "frequency label 8k in green", { 6000.0f, 8000.0f, 12000.0f, 16000.0f }, 0.9f, green, 6000.0, { 28, 23, 17, 14 } },
        { "gain label 12 in white", gains(), 1.0f, juce::Colours::white, 0.0, { 121, 47, 20, 14 } },
        { "gain label 20 (right end) in white", gains(), 1.0f, juce::Colours::white, 0.0, { 103, 87, 20, 14 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.list, c.scale, c.colour);
        knob->setValue (c.value, juce::dontSendNotification);
        const auto image = drawKnob (*knob);

        EXPECT_GT (controltest::countExactly (image, c.labelArea, c.colour), 0);
        EXPECT_TRUE (controltest::onlyShadesOf (image, c.labelArea, c.colour));
    }
}

TEST (SnapSliderLookAndFeel, PointerTurnsToTheSelectedValue)
{
    const struct
    {
        const char* name;
        juce::Array<float> list;
        float scale;
        double value;
        float degrees;
        float probeRadius;
    } cases[] = {
        { "12000 points at 48 degrees", highFrequencies, 0.9f, 12000.0, 48.0f, 37.0f },
        { "16000 points at 144 degrees", highFrequencies, 0.9f, 16000.0, 144.0f, 37.0f },
        { "7000 points halfway between 6k and 8k", highFrequencies, 0.9f, 7000.0, 264.0f, 37.0f },
        { "gain 0 points straight up", gains(), 1.0f, 0.0, 0.0f, 41.0f },
        { "+1.3 dB points a third of the way from 0 to +4 dB", gains(), 1.0f, 1.3, 9.36f, 41.0f },
        { "1.5 kHz points halfway between 1k and 2k, straight up", controltest::middleFrequencies, 0.9f, 1500.0, 0.0f, 37.0f },
        { "one value: at the start angle", { 500.0f }, 0.9f, 500.0, 216.0f, 37.0f },
        { "empty list: at the start angle", {}, 0.9f, 0.0, 216.0f, 37.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.list, c.scale, green);
        knob->setValue (c.value, juce::dontSendNotification);
        const auto image = drawKnob (*knob);

        // The white pointer line on the tab; nothing light along the list's other angles.
        const auto pointer = controltest::onCircle (centre, c.probeRadius, juce::degreesToRadians (c.degrees));
        EXPECT_TRUE (controltest::isLight (controltest::brightestNear (image, pointer), 200));

        for (const float other : { 216.0f, 312.0f, 48.0f, 144.0f })
        {
            // The probe angles are the four-value list's angles, so the eleven-value gain list
            // skips them, as does the angle the pointer itself is at.
            if (std::abs (other - c.degrees) < 1.0f || c.list.size() == 11)
                continue;

            const auto elsewhere = controltest::onCircle (centre, c.probeRadius, juce::degreesToRadians (other));
            // A lower brightness limit than the pointer's 200, so any faint light mark at another
            // listed angle still fails.
            EXPECT_FALSE (controltest::isLight (controltest::brightestNear (image, elsewhere), 120)) << other;
        }
    }
}

TEST (SnapSliderLookAndFeel, CapCoversTheCentreOnlyWhenShown)
{
    for (const bool detail : { true, false })
    {
        SCOPED_TRACE (detail ? "cap shown" : "cap hidden");
        auto knob = makeKnob (gains(), 1.0f, juce::Colours::white);
        knob->lookAndFeel.showDetail = detail;
        // A blue body tells the uncovered body apart from a light cap at the same probe.
        knob->lookAndFeel.knobColour = juce::Colour (0xff0000ff);
        const auto image = drawKnob (*knob);
        const auto probe = image.getPixelAt (68, 53); // up and left of the centre, clear of the cap's dimple

        if (detail)
        {
            EXPECT_TRUE (controltest::isLight (probe, 150));
        }
        else
        {
            EXPECT_GT (probe.getBlue(), 200) << "the body in its own colour";
            EXPECT_LT (probe.getRed(), 100);
        }
    }
}
