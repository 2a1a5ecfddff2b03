// The trim knob: its settings, which steps of a range carry a label and what they read, where a
// label's box goes around the knob, and its drawing probed pixel by pixel (body colour, pointer
// direction, white labels, the centre cap).

#include "ControlRendering.h"

#include "editor/controls/KnobSlider.h"

#include <gtest/gtest.h>

namespace
{
    const float startAngle = juce::MathConstants<float>::pi * 1.2f;
    const float endAngle = juce::MathConstants<float>::pi * 2.8f;

    // The band strip's trim knob: -6 to 6 dB, step 0.1, scale 0.8, in a 150 x 120 knob area.
    std::unique_ptr<KnobSlider> makeTrimKnob (double value)
    {
        auto knob = std::make_unique<KnobSlider>();
        knob->setRange (-6.0, 6.0, 0.1);
        knob->setValue (value, juce::dontSendNotification);
        knob->knobLookAndFeel.knobScale = 0.8f;
        return knob;
    }

    juce::Image drawKnobArea (KnobSlider& knob)
    {
        return controltest::drawOnBlack (150, 120, [&] (juce::Graphics& g)
        {
            const auto proportion = (float) knob.valueToProportionOfLength (knob.getValue());
            knob.getLookAndFeel().drawRotarySlider (g, 0, 0, 150, 120, proportion, startAngle, endAngle, knob);
        });
    }

    const juce::Point<float> centre { 75.0f, 60.0f };
}

TEST (KnobSlider, SettingsOfANewKnob)
{
    KnobSlider knob;

    EXPECT_EQ (&knob.getLookAndFeel(), &knob.knobLookAndFeel);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.getTextBoxWidth(), 40);
    EXPECT_FALSE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::black);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxTextColourId), juce::Colours::white);
    EXPECT_EQ (knob.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::white);
    EXPECT_EQ (knob.knobLookAndFeel.knobScale, 0.09f);
    EXPECT_EQ (knob.knobLookAndFeel.knobColour, juce::Colour (0xff000000));
    EXPECT_TRUE (knob.knobLookAndFeel.showDetail);
    EXPECT_EQ (knob.knobLookAndFeel.findColour (juce::BubbleComponent::backgroundColourId), juce::Colours::black);

    const auto rotary = knob.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, startAngle);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, endAngle);
}

TEST (KnobSlider, LabelledStepsAndTheirTexts)
{
    const struct
    {
        const char* name;
        double start, end;
        juce::StringArray texts;
    } cases[] = {
        { "trim range", -6.0, 6.0, { "-6dB", "0", "6dB" } },
        { "gain range: not at the ends", -20.0, 20.0, { "-18dB", "-12dB", "-6dB", "0", "6dB", "12dB", "18dB" } },
        { "span not whole stops at the last whole step", -6.0, 5.5, { "-6dB", "0" } },
        { "values between -1 and 1 count as 0", -5.5, 6.0, { "-0.5", "0.5" } },
        { "zero span", 3.0, 3.0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray texts;

        for (const int step : KnobSliderLookAndFeel::labelledSteps ({ c.start, c.end }))
            texts.add (KnobSliderLookAndFeel::labelText (c.start + step));

        EXPECT_EQ (texts, c.texts);
    }
}

TEST (KnobSlider, LabelBoxesAroundTheKnob)
{
    // Anchors on a circle of radius 40 around (75, 60), as the trim knob places them; a text
    // 30 px wide and a 15 px font.
    const int width = 30;
    const float font = 15.0f;

    const struct
    {
        const char* name;
        juce::Point<float> anchor;
        int left, top;
        juce::Justification justification;
    } cases[] = {
        { "-6 dB, left and below", { 51.49f, 92.36f }, 21, 92, juce::Justification::right },
        { "0, straight up: centred, box above", { 75.0f, 20.0f }, 60, 5, juce::Justification::centred },
        { "6 dB, right and below", { 98.51f, 92.36f }, 98, 92, juce::Justification::right },
        { "right and above", { 110.0f, 40.0f }, 110, 25, juce::Justification::right },
        { "left and above", { 40.0f, 40.0f }, 10, 25, juce::Justification::right },
        { "within 1 px of the vertical line", { 75.9f, 100.0f }, 60, 100, juce::Justification::centred },
        { "level with the centre, left: lowered half a line", { 35.0f, 60.0f }, 5, 67, juce::Justification::right },
        { "level with the centre, right", { 115.0f, 60.0f }, 115, 67, juce::Justification::right },
        { "1.9 px above the centre is lowered", { 115.0f, 58.1f }, 115, 50, juce::Justification::right },
        { "2 px above the centre is not", { 115.0f, 58.0f }, 115, 43, juce::Justification::right },
        { "1 px below the centre is not", { 115.0f, 61.0f }, 115, 61, juce::Justification::right },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto box = KnobSliderLookAndFeel::labelBox (c.anchor, centre, width, font);
        EXPECT_EQ (box.left, c.left);
        EXPECT_EQ (box.top, c.top);
        EXPECT_EQ (box.justification, c.justification);
    }
}

TEST (KnobSlider, PointerFollowsTheValue)
{
    const struct
    {
        const char* name;
        double value;
        float degrees;
    } cases[] = {
        { "start of the range: lower left", -6.0, 216.0f },
        { "middle: straight up", 0.0, 360.0f },
        { "end of the range: lower right", 6.0, 504.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeTrimKnob (c.value);
        knob->knobLookAndFeel.showDetail = false;
        const auto image = drawKnobArea (*knob);
        const auto angle = juce::degreesToRadians (c.degrees);

        // The pointer line runs along the tab, 27 to 36 px out at this scale; opposite it there
        // is only background.
        const auto onPointer = controltest::onCircle (centre, 31.0f, angle);
        const auto opposite = controltest::onCircle (centre, 34.0f, angle + juce::MathConstants<float>::pi);
        EXPECT_TRUE (controltest::isLight (controltest::brightestNear (image, onPointer), 200));
        EXPECT_TRUE (controltest::isDark (controltest::brightestNear (image, opposite)));
    }
}

TEST (KnobSlider, BodyTakesTheKnobColourAndTheCapLiesOverIt)
{
    const struct
    {
        const char* name;
        juce::Colour knobColour;
        bool detail;
    } cases[] = {
        { "red body, no cap", juce::Colour (0xffff0000), false },
        { "blue body, no cap", juce::Colour (0xff0000ff), false },
        { "black body, no cap", juce::Colour (0xff000000), false },
        { "red body under the cap", juce::Colour (0xffff0000), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeTrimKnob (-6.0);
        knob->knobLookAndFeel.knobColour = c.knobColour;
        knob->knobLookAndFeel.showDetail = c.detail;
        const auto image = drawKnobArea (*knob);
        const auto middle = image.getPixelAt (75, 60);

        if (c.detail)
        {
            // Probed up and left of the centre, clear of the cap's dimple.
            const auto cap = image.getPixelAt (69, 54);
            // Spun metal: light and grey, whatever the body's colour.
            EXPECT_TRUE (controltest::isLight (cap, 150));
            EXPECT_LT (std::abs (cap.getRed() - cap.getBlue()), 16);
        }
        else
        {
            // The body's colour under a faint sheen: its strongest channel dominates.
            const auto strongest = [] (juce::Colour col) { return juce::jmax (col.getRed(), col.getGreen(), col.getBlue()); };
            const auto expected = c.knobColour;
            EXPECT_NEAR (middle.getRed(), expected.getRed(), 60);
            EXPECT_NEAR (middle.getGreen(), expected.getGreen(), 60);
            EXPECT_NEAR (middle.getBlue(), expected.getBlue(), 60);
            EXPECT_EQ (strongest (middle) == middle.getRed(), expected.getRed() == strongest (expected));
        }

        // The white outline stays white on any body: at the rim, away from nubs and tab.
        const auto rim = controltest::onCircle (centre, 28.0f, juce::degreesToRadians (216.0f + 135.0f));
        EXPECT_TRUE (controltest::isLight (controltest::brightestNear (image, rim), 200));
    }
}

TEST (KnobSlider, LabelsAreWhiteAtTheirPlaces)
{
    auto knob = makeTrimKnob (6.0);
    const auto image = drawKnobArea (*knob);

    // "0" above the knob in the box from y 5, 10 px high, centred on x 75; "-6dB" right-aligned
    // to end at its anchor x 51.49 from y 92; "6dB" from x 98 at y 92.
    const struct
    {
        const char* name;
        juce::Rectangle<int> area;
    } labels[] = {
        { "0", { 67, 2, 16, 16 } },
        { "-6dB", { 15, 90, 37, 14 } },
        { "6dB", { 98, 90, 30, 14 } },
    };

    for (const auto& label : labels)
    {
        SCOPED_TRACE (label.name);
        EXPECT_GT (controltest::countExactly (image, label.area, juce::Colours::white), 3);
        EXPECT_TRUE (controltest::onlyShadesOf (image, label.area, juce::Colours::white));
    }

    // Nowhere else on the arc: the quarter points carry no label.
    EXPECT_EQ (controltest::countNotBlack (image, { 0, 40, 30, 30 }), 0);
    EXPECT_EQ (controltest::countNotBlack (image, { 120, 40, 30, 30 }), 0);
}

TEST (KnobSlider, ZeroSpanDrawsAtTheStartWithoutInvalidAngles)
{
    auto knob = std::make_unique<KnobSlider>();
    knob->setRange (2.0, 2.0, 0.1);
    knob->knobLookAndFeel.knobScale = 0.8f;
    knob->knobLookAndFeel.showDetail = false;

    const auto image = controltest::drawOnBlack (150, 120, [&] (juce::Graphics& g)
    {
        knob->getLookAndFeel().drawRotarySlider (g, 0, 0, 150, 120, std::numeric_limits<float>::quiet_NaN(),
                                                 startAngle, endAngle, *knob);
    });

    const auto onPointer = controltest::onCircle (centre, 31.0f, startAngle);
    EXPECT_TRUE (controltest::isLight (controltest::brightestNear (image, onPointer), 200));
}
