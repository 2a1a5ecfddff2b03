// The snap slider: short texts and names of listed values, its value mapping (every listed value
// owns an equal share of the travel and sits in its middle), snapping up to the next listed value,
// the drag distance per list, real drags measured in pixels (a modifier key held or not) and wheel
// notches.

#include "KnobValueLists.h"

#include "editor/controls/SnapSlider.h"
#include "editor/controls/SnapValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using controltest::gains;
    using controltest::highFrequencies;

    // Builds a knob the way the editor does: the list is set first, then the range runs from the
    // first to the last listed value with a 0.1 interval. An empty list leaves the range at its
    // default. The first three constructor arguments are the look-and-feel's knobScale, knobColour
    // and textColour, as SettingsOfANewKnob checks.
    std::unique_ptr<SnapSlider> makeKnob (const juce::Array<float>& values)
    {
        auto knob = std::make_unique<SnapSlider> (0.9f, juce::Colours::black, juce::Colours::green,
                                                  juce::Colours::transparentBlack);
        knob->setValues (values);

        if (! values.isEmpty())
            knob->setRange (values.getFirst(), values.getLast(), 0.1); // as the attachment does

        // 150 by 120 bounds put the centre at (75, 60), the press point both drag helpers use.
        knob->setBounds (0, 0, 150, 120);
        return knob;
    }

    // Presses at the knob's centre, moves right by `pixels` (and not up), releases.
    void drag (juce::Slider& slider, float pixels)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> start (75.0f, 60.0f);
        const auto now = juce::Time::getCurrentTime();

        // All three events share one time stamp and record the press at `start`. Only the position
        // and the dragged flag differ between them.
        const auto event = [&] (juce::Point<float> at, bool dragged)
        {
            return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &slider, &slider, now, start, now, 1, dragged);
        };

        slider.mouseDown (event (start, false));
        // One jump straight to the end, so the slider sees the whole distance in a single drag
        // event rather than a pixel at a time.
        slider.mouseDrag (event (start + juce::Point<float> (pixels, 0.0f), true));
        slider.mouseUp (event (start + juce::Point<float> (pixels, 0.0f), true));
    }

    // Presses at the knob's centre with `keys` held, moves up (down for negative `pixels`) one
    // pixel per event, releases.
    void dragPixelByPixel (juce::Slider& slider, float pixels, juce::ModifierKeys keys)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> start (75.0f, 60.0f);
        // Adds the left button to the held keys so the framework treats the events as a
        // left-button drag with those modifiers.
        const auto mods = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
        auto time = juce::Time::getCurrentTime();

        const auto event = [&] (float moved)
        {
            // Each event is 10 ms after the one before, so no two events carry the same time.
            time = time + juce::RelativeTime::milliseconds (10);
            // Screen y grows downward, so subtracting a positive `moved` moves the pointer up. For
            // example, pixels = -30 gives points 1 to 30 px below the start.
            const auto at = start - juce::Point<float> (0.0f, moved);
            return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation,
                                     juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                     &slider, &slider, time, start, time, 1, moved != 0.0f);
        };

        slider.mouseDown (event (0.0f));
        const auto direction = pixels < 0.0f ? -1.0f : 1.0f;

        // Steps are whole pixels up to |pixels|. Every case passes a whole number, so the final
        // drag lands exactly where the release does.
        for (float moved = 1.0f; moved <= std::abs (pixels); moved += 1.0f)
            slider.mouseDrag (event (direction * moved));

        slider.mouseUp (event (pixels));
    }
}

// Short text drops the sign and writes thousands with a k, keeping one decimal only when needed
// (1500 gives "1.5k", 999 stays "999"). The name is the plain number with its sign.
TEST (SnapValueText, ShortTextAndNameOfAValue)
{
    const struct
    {
        const char* name;
        float value;
        const char* shortText;
        const char* fullName;
    } cases[] = {
        { "6000", 6000.0f, "6k", "6000" },
        { "8000", 8000.0f, "8k", "8000" },
        { "12000", 12000.0f, "12k", "12000" },
        { "16000", 16000.0f, "16k", "16000" },
        { "1000 is exactly 1k", 1000.0f, "1k", "1000" },
        { "1500", 1500.0f, "1.5k", "1500" },
        { "999 stays whole", 999.0f, "999", "999" },
        { "500", 500.0f, "500", "500" },
        { "30", 30.0f, "30", "30" },
        { "240", 240.0f, "240", "240" },
        { "-20 loses its sign", -20.0f, "20", "-20" },
        { "-4", -4.0f, "4", "-4" },
        { "0", 0.0f, "0", "0" },
        { "20", 20.0f, "20", "20" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (snapValueShortText (c.value), juce::String (c.shortText));
        EXPECT_EQ (snapValueName (c.value), juce::String (c.fullName));
        // Each name must parse back to exactly the value it came from, so a name can be read back
        // without loss.
        EXPECT_EQ ((float) snapValueName (c.value).getDoubleValue(), c.value) << "a name reads back as its value";
    }
}

// The four high frequencies each own a quarter of the travel, chosen by proportion × 4. For
// example, 0.2499 gives 0.9996 and 6000, while 0.25 gives 1 and 8000. The end (1.0) still gives
// the last value. A full step outside the travel, NaN or infinity gives 0.0.
TEST (SnapSlider, ProportionToValue)
{
    auto knob = makeKnob (highFrequencies);

    const struct
    {
        const char* name;
        double proportion, value;
    } cases[] = {
        { "start", 0.0, 6000.0 },
        { "just below a quarter", 0.2499, 6000.0 },
        { "a quarter", 0.25, 8000.0 },
        { "a half", 0.5, 12000.0 },
        { "three quarters", 0.75, 16000.0 },
        { "just below the end", 0.999, 16000.0 },
        { "the end", 1.0, 16000.0 },
        { "within a step before the start", -0.1, 6000.0 },
        { "a full step before the start", -0.25, 0.0 },
        { "beyond the end", 1.3, 0.0 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "infinite", std::numeric_limits<double>::infinity(), 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (knob->proportionOfLengthToValue (c.proportion), c.value);
    }
}

// Listed value i of n sits at (i + 0.5) / n, the middle of its share, so 8000 (i = 1 of 4) gives
// 1.5 / 4 = 0.375. Values between two listed ones are interpolated between their middles, and
// values below the list stay at the first middle.
TEST (SnapSlider, ValueToProportion)
{
    auto frequencyKnob = makeKnob (highFrequencies);
    auto gainKnob = makeKnob (gains());

    const struct
    {
        const char* name;
        SnapSlider& knob;
        double value, proportion;
    } cases[] = {
        { "first value: the middle of the first quarter", *frequencyKnob, 6000.0, 0.125 },
        { "second value", *frequencyKnob, 8000.0, 0.375 },
        { "last value: the middle of the last quarter", *frequencyKnob, 16000.0, 0.875 },
        { "halfway between 6k and 8k: between their middles", *frequencyKnob, 7000.0, 0.25 },
        { "below the list: the first value's middle", *frequencyKnob, 5000.0, 0.125 },
        { "0 dB of eleven gains", *gainKnob, 0.0, 5.5 / 11.0 },
        { "+1 dB, a quarter of the way to +4 dB", *gainKnob, 1.0, 5.75 / 11.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Divisions by 11 are not exact in binary, so a tolerance is used instead of equality.
        EXPECT_NEAR (c.knob.valueToProportionOfLength (c.value), c.proportion, 1e-12);
    }
}

// The test expects snapping to the smallest listed value at or above the attempted one, capped at
// the last value. For example, 7000 goes to 8000 rather than the nearer 6000.
TEST (SnapSlider, SnapsUpToTheNextListedValue)
{
    auto knob = makeKnob (highFrequencies);

    const struct
    {
        const char* name;
        double attempted, snapped;
    } cases[] = {
        { "below the list", 5000.0, 6000.0 },
        { "on a value", 6000.0, 6000.0 },
        { "between values goes up, not to the nearest", 7000.0, 8000.0 },
        { "just past a value", 8000.0001, 12000.0 },
        { "the last value", 16000.0, 16000.0 },
        { "above the list stays on the last value", 20000.0, 16000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The drag mode passed is absoluteDrag; only the snapped result is checked.
        EXPECT_EQ (knob->snapValue (c.attempted, juce::Slider::absoluteDrag), c.snapped);
    }
}

// A round trip through the middle of each value's share must give back exactly the listed value.
// That is checked with exact equality for both lists.
TEST (SnapSlider, EveryListedValueMapsBackToItself)
{
    for (const auto& list : { highFrequencies, gains() })
    {
        auto knob = makeKnob (list);

        for (const auto value : list)
        {
            SCOPED_TRACE (juce::String (value).toStdString());
            EXPECT_EQ (knob->proportionOfLengthToValue (knob->valueToProportionOfLength (value)), (double) value);
        }
    }
}

TEST (SnapSlider, OneValueAndEmptyLists)
{
    auto single = makeKnob ({ 500.0f });
    // A single value owns the whole travel, so its middle is 0.5.
    EXPECT_EQ (single->valueToProportionOfLength (500.0), 0.5);

    // Any proportion from -0.99 up to 1.0 falls to that one value.
    for (const double proportion : { -0.99, -0.5, 0.0, 0.3, 1.0 })
        EXPECT_EQ (single->proportionOfLengthToValue (proportion), 500.0) << "proportion " << proportion;

    EXPECT_EQ (single->snapValue (123.0, juce::Slider::absoluteDrag), 500.0);

    // An empty list is never read: the attempted value comes back unchanged.
    auto empty = makeKnob ({});
    EXPECT_EQ (empty->snapValue (7.5, juce::Slider::absoluteDrag), 7.5);
    EXPECT_EQ (empty->proportionOfLengthToValue (0.5), 0.0);
    // With no values, a value maps to an infinite proportion.
    EXPECT_TRUE (std::isinf (empty->valueToProportionOfLength (3.0)));
}

// The drag distance is 50 px times the list size: 4 values give 200 and 11 give 550. A knob
// without a list starts at 200.
TEST (SnapSlider, DragDistanceIsFiftyPixelsPerValueFromTheBase)
{
    SnapSlider knob (1.0f, juce::Colours::black, juce::Colours::white, juce::Colours::transparentBlack);
    EXPECT_EQ (knob.getMouseDragSensitivity(), 200) << "before any list";

    const struct
    {
        const char* name;
        juce::Array<float> list;
        int distance;
    } cases[] = {
        { "one value", { 1.0f }, 50 },
        { "four frequencies", highFrequencies, 200 },
        { "eleven gains", gains(), 550 },
        { "back to four: derived afresh, not compounded", highFrequencies, 200 },
        { "empty list keeps the distance", {}, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        knob.setValues (c.list);
        EXPECT_EQ (knob.getMouseDragSensitivity(), c.distance);
        EXPECT_EQ (knob.getSnapValues(), c.list);
        // The look-and-feel holds its own list, which must be replaced on every setValues call
        // along with the slider's.
        EXPECT_EQ (knob.lookAndFeel.snapValues, c.list) << "the drawing gets its own copy";
    }
}

TEST (SnapSlider, SettingsOfANewKnob)
{
    SnapSlider knob (0.9f, juce::Colour (0xff000000), juce::Colour (0xff00ff00), juce::Colour (0x00000000));

    // The knob is a rotary slider dragged either horizontally or vertically, so drag() moving
    // right acts like the "up" its case names use.
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    // The knob draws with its own look-and-feel member, so the scale and colours checked next are
    // the ones used for drawing.
    EXPECT_EQ (&knob.getLookAndFeel(), &knob.lookAndFeel);
    EXPECT_EQ (knob.lookAndFeel.knobScale, 0.9f);
    EXPECT_EQ (knob.lookAndFeel.knobColour, juce::Colour (0xff000000));
    EXPECT_EQ (knob.lookAndFeel.textColour, juce::Colour (0xff00ff00));
    EXPECT_TRUE (knob.lookAndFeel.showDetail);

    const auto rotary = knob.getRotaryParameters();
    // The arc runs from 1.2π to 2.8π, a 1.6π (288°) sweep that stops at both ends instead of
    // wrapping.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
    EXPECT_TRUE (rotary.stopAtEnd);
}

// Worked from 6000 with 50 px per value: 74 px is 25 + 49, one step to 8000, while 76 px is 25 +
// 51, two steps to 12000. From the off-list 7000, 26 px moves to the neighbour in that direction.
TEST (SnapSlider, DragsStepOneListedValuePerFiftyPixels)
{
    // A value changes only beyond half a step (25 px) from the press, either way; after that
    // every 50 px is one more listed value.
    const struct
    {
        const char* name;
        juce::Array<float> list;
        double start;
        float pixels;
        double expected;
    } cases[] = {
        { "press without moving keeps a listed value", highFrequencies, 8000.0, 0.0f, 8000.0 },
        { "1 px down from 0 dB changes nothing", gains(), 0.0, -1.0f, 0.0 },
        { "1 px up from 0 dB changes nothing", gains(), 0.0, 1.0f, 0.0 },
        { "25 px up is not yet a step", highFrequencies, 8000.0, 25.0f, 8000.0 },
        { "25 px down is not yet a step", highFrequencies, 8000.0, -25.0f, 8000.0 },
        { "26 px up is one step", highFrequencies, 8000.0, 26.0f, 12000.0 },
        { "26 px down is one step", highFrequencies, 8000.0, -26.0f, 6000.0 },
        { "74 px is still one step", highFrequencies, 6000.0, 74.0f, 8000.0 },
        { "76 px, two steps over uneven spacing", highFrequencies, 6000.0, 76.0f, 12000.0 },
        { "a long drag stops at the last value", highFrequencies, 6000.0, 400.0f, 16000.0 },
        { "dragging back down", highFrequencies, 16000.0, -100.0f, 8000.0 },
        { "gain: 50 px from 0 dB is +4", gains(), 0.0, 50.0f, 4.0 },
        { "gain: -26 px from 0 dB is -4", gains(), 0.0, -26.0f, -4.0 },
        { "gain: -250 px from 0 dB is -20", gains(), 0.0, -250.0f, -20.0 },
        { "off the list: a press keeps the value", highFrequencies, 7000.0, 0.0f, 7000.0 },
        { "off the list: 25 px keeps the value", highFrequencies, 7000.0, 25.0f, 7000.0 },
        { "off the list: 26 px up is the value above", highFrequencies, 7000.0, 26.0f, 8000.0 },
        { "off the list: 26 px down is the value below", highFrequencies, 7000.0, -26.0f, 6000.0 },
        { "+1.3 dB: 26 px down is 0 dB", gains(), 1.3, -26.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.list);
        // dontSendNotification sets the start without any listener reacting.
        knob->setValue (c.start, juce::dontSendNotification);
        // Kept because setValue may round the start to the 0.1 interval, and an unchanged knob
        // must match what it actually holds.
        const auto before = knob->getValue();
        drag (*knob, c.pixels);
        // When no change is expected, the knob is compared with the stored value rather than the
        // literal start, for example 1.3 after rounding.
        EXPECT_EQ (knob->getValue(), c.start == c.expected ? before : c.expected);
    }
}

TEST (SnapSlider, ADragWithAModifierKeyHeldStepsLikeAPlainOne)
{
    // The framework turns a drag with Ctrl, Cmd or Alt held into its fine, velocity-driven drag,
    // which moves a proportion by a little per event from the value it last set: on a knob of a
    // few listed values each little move falls back to the same value, and the knob never moves.
    // Held or not, a drag moved a pixel at a time, as a hand moves a mouse, steps one listed value
    // per 50 px once past the first 25 px.
    const struct
    {
        const char* name;
        juce::ModifierKeys keys;
    } modifiers[] = {
        { "no key", {} },
        { "Ctrl", juce::ModifierKeys::ctrlModifier },
        { "Cmd", juce::ModifierKeys::commandModifier },
        { "Ctrl and Shift", juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier },
        { "Ctrl and Alt", juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier },
        { "Alt", juce::ModifierKeys::altModifier },
    };

    const struct
    {
        const char* name;
        juce::Array<float> list;
        double start;
        float pixels;
        double expected;
    } drags[] = {
        { "20 px from 8k is no step", highFrequencies, 8000.0, 20.0f, 8000.0 },
        { "30 px up from 8k", highFrequencies, 8000.0, 30.0f, 12000.0 },
        { "30 px down from 8k", highFrequencies, 8000.0, -30.0f, 6000.0 },
        { "80 px up from 6k", highFrequencies, 6000.0, 80.0f, 12000.0 },
        { "80 px up from 0 dB", gains(), 0.0, 80.0f, 8.0 },
        { "300 px up from 0 dB", gains(), 0.0, 300.0f, 20.0 },
        { "130 px down from 0 dB", gains(), 0.0, -130.0f, -12.0 },
    };

    for (const auto& m : modifiers)
    {
        for (const auto& d : drags)
        {
            SCOPED_TRACE (std::string (m.name) + ", " + d.name);
            auto knob = makeKnob (d.list);
            knob->setValue (d.start, juce::dontSendNotification);
            // Each modifier set is paired with every drag, and each pair gets a fresh knob so
            // earlier drags leave no state behind.
            dragPixelByPixel (*knob, d.pixels, m.keys);
            EXPECT_EQ (knob->getValue(), d.expected);
        }
    }
}

TEST (SnapSlider, EachWheelNotchStepsOneListedValue)
{
    // A notch as the framework reports it on Linux, a larger one as on Windows, and a trackpad's
    // small smooth amounts, which count once they add up to a notch.
    const float notch = SnapSlider::wheelNotch;

    struct Move
    {
        float deltaY;
        bool smooth;
        int times;
    };

    const struct
    {
        const char* name;
        juce::Array<float> list;
        double start;
        std::vector<Move> moves;
        double expected;
    } cases[] = {
        { "one notch up from 8k", highFrequencies, 8000.0, { { notch, false, 1 } }, 12000.0 },
        { "one notch down from 8k", highFrequencies, 8000.0, { { -notch, false, 1 } }, 6000.0 },
        { "ten notches up stop at the last value", highFrequencies, 8000.0, { { notch, false, 10 } }, 16000.0 },
        { "ten notches up from 0 dB", gains(), 0.0, { { notch, false, 10 } }, 20.0 },
        { "two notches up from 0 dB", gains(), 0.0, { { notch, false, 2 } }, 8.0 },
        { "a Windows notch (120 / 512) is one step", gains(), 0.0, { { 120.0f / 512.0f, false, 1 } }, 4.0 },
        { "a small discrete notch still counts", gains(), 0.0, { { -0.04f, false, 1 } }, -4.0 },
        { "a wheel event of two notches", gains(), 0.0, { { 2.0f * notch, false, 1 } }, 8.0 },
        { "trackpad: below a notch changes nothing", gains(), 0.0, { { notch / 4.0f, true, 3 } }, 0.0 },
        { "trackpad: a notch's worth is one step", gains(), 0.0, { { notch / 4.0f, true, 4 } }, 4.0 },
        { "trackpad: turning back starts afresh", gains(), 0.0,
          { { notch / 4.0f, true, 3 }, { -notch / 4.0f, true, 3 } }, 0.0 },
        { "between two listed values, up goes to the one above", gains(), 1.3, { { notch, false, 1 } }, 4.0 },
        { "between two listed values, down goes to the one below", gains(), 1.3, { { -notch, false, 1 } }, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.list);
        knob->setValue (c.start, juce::dontSendNotification);
        const auto before = knob->getValue();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto time = juce::Time::getCurrentTime();

        for (const auto& move : c.moves)
        {
            for (int i = 0; i < move.times; ++i)
            {
                // The time advances 10 ms per event.
                time = time + juce::RelativeTime::milliseconds (10); // a repeated time is a duplicate
                const juce::Point<float> at (75.0f, 60.0f);
                const juce::MouseEvent event (source, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                              juce::MouseInputSource::defaultOrientation,
                                              juce::MouseInputSource::defaultRotation,
                                              juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                              knob.get(), knob.get(), time, at, time, 0, false);
                // Value-initialised so the fields not set here start at zero or false.
                juce::MouseWheelDetails wheel {};
                wheel.deltaY = move.deltaY;
                wheel.isSmooth = move.smooth;
                knob->mouseWheelMove (event, wheel);
            }
        }

        // Same comparison as the drag test: an unchanged knob is checked against its stored start
        // value.
        EXPECT_EQ (knob->getValue(), c.start == c.expected ? before : c.expected);
    }
}
