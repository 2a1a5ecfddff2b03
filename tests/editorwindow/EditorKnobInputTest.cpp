// The band strips' knobs under a user's hand: the editor in a window of its own on the display,
// and pointer presses, drags and wheel notches handed to that window's peer as the windowing
// system hands them, so they reach the knobs through the framework's own mouse handling. A
// frequency or gain knob steps one listed value per wheel notch either way, wherever over the
// knob the pointer is (its value labels, the invisible buttons over them and its captions
// included, on every snap knob of both section panels), a click on a label selects its value, a
// press with a few pixels of jitter changes nothing, and a value between the listed ones (set by
// a host) is drawn between their labels. The trim knob keeps the framework's wheel.

#include "EditorRig.h"
#include "../editorcontrols/ControlRendering.h"

#include "editor/controls/SnapValueText.h"
#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include <string>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr float wheelNotch = 50.0f / 256.0f; // what the framework reports for one notch on X11

enum class Knob { frequency, gain, trim };

class EditorKnobInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLENVOX_SKIP_WITHOUT_DISPLAY();

        installHostLikeXErrorHandler();
        rig.prepare (48000.0, 256);
        auto& editor = rig.openEditor();
        editor.addToDesktop (0);
        editor.setVisible (true);
        peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        pumpMessages (100);
    }

    juce::Slider& slider (Knob knob) const
    {
        auto& strip = rig.strip (1, 0);
        return knob == Knob::frequency ? static_cast<juce::Slider&> (strip.frequencyControl.snapSlider)
             : knob == Knob::gain      ? static_cast<juce::Slider&> (strip.gainControl.snapSlider)
                                       : static_cast<juce::Slider&> (strip.trimKnob);
    }

    const char* parameterPrefix (Knob knob) const
    {
        return knob == Knob::frequency ? "frequency_" : knob == Knob::gain ? "gain_" : "out_";
    }

    /** The centre of a knob in the window, checked to be the knob that a pointer there reaches. */
    juce::Point<float> centreOf (Knob knob) const
    {
        auto& s = slider (knob);
        const auto local = s.getLocalBounds().getCentre();
        const auto inWindow = rig.editor->getLocalPoint (&s, local);
        EXPECT_EQ (rig.editor->getComponentAt (inWindow), &s) << "nothing lies over the knob's centre";
        return inWindow.toFloat();
    }

    /** As a host or an automation lane sets the parameter; the knob follows on the message loop. */
    void setFromHost (Knob knob, float value) const
    {
        rig.set (bandId (parameterPrefix (knob), 1, 1), value);
        pumpMessages();
    }

    float parameter (Knob knob) const { return rig.get (bandId (parameterPrefix (knob), 1, 1)); }

    void mouse (juce::Point<float> at, bool buttonDown, juce::ModifierKeys keys = {})
    {
        // Well apart in time, so that no two presses make a double-click (which would set the
        // parameter's default).
        time += 1000;
        const auto mods = keys.withFlags (buttonDown ? juce::ModifierKeys::leftButtonModifier : 0);

        // The framework takes the keys held from here, which the windowing system's event
        // handler sets from each event before it hands the event on.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }

    /** Moves to the knob, presses, moves through `path` (offsets from the press) and releases at
        its last point, with `keys` held throughout. */
    void pressAndDrag (Knob knob, const std::vector<juce::Point<float>>& path, juce::ModifierKeys keys = {})
    {
        const auto start = centreOf (knob);
        mouse (start, false, keys);
        mouse (start, true, keys);
        auto last = start;

        for (const auto offset : path)
            mouse (last = start + offset, true, keys);

        mouse (last, false, keys);
        mouse (last, false);
        pumpMessages();
    }

    void wheel (Knob knob, float deltaY, int notches)
    {
        const auto at = centreOf (knob);
        mouse (at, false);

        for (int i = 0; i < notches; ++i)
        {
            juce::MouseWheelDetails details {};
            details.deltaY = deltaY;
            time += 50;
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, time, details);
        }

        pumpMessages();
    }

    /** The window point of a point of a component, checked to lie over that component: the
        pointer there reaches it or one of its children, nothing lying in front. */
    juce::Point<float> overComponent (juce::Component& component, juce::Point<float> local) const
    {
        const auto inWindow = rig.editor->getLocalPoint (&component, local);
        const auto* hit = rig.editor->getComponentAt (inWindow.toInt());
        EXPECT_TRUE (hit == &component || component.isParentOf (hit))
            << "something else lies over (" << local.x << ", " << local.y << ")";
        return inWindow;
    }

    /** One notch of an ordinary wheel at a point of the window, the pointer moved there first. */
    void notchAt (juce::Point<float> at, bool up)
    {
        mouse (at, false);
        juce::MouseWheelDetails details {};
        details.deltaY = up ? wheelNotch : -wheelNotch;
        time += 50;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, time, details);
    }

    /** Shows the panel of a section, as the processing mode does: Left for 1, Right for 2. */
    void showSection (int section)
    {
        rig.setMode (section == 1 ? "L" : "R", false);
        pumpMessages();
        ASSERT_TRUE (rig.panel (section).isVisible());
        ASSERT_FALSE (rig.panel (3 - section).isVisible());
    }

    EditorRig rig;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

std::string joined (const std::vector<std::string>& names)
{
    std::string text;

    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;

    return text;
}

/** Every snap knob of a section panel: each band's frequency and gain knob. */
struct SnapKnob
{
    std::string name;
    SnapSliderComponent& knob;
    juce::String parameterId;
};

std::vector<SnapKnob> snapKnobsOf (const EditorRig& rig, int section)
{
    std::vector<SnapKnob> knobs;

    for (int band = 0; band < 3; ++band)
    {
        auto& strip = rig.strip (section, band);
        const auto where = "section " + std::to_string (section) + ", band " + std::to_string (band + 1);
        knobs.push_back ({ where + " frequency", strip.frequencyControl, bandId ("frequency_", section, band + 1) });
        knobs.push_back ({ where + " gain", strip.gainControl, bandId ("gain_", section, band + 1) });
    }

    return knobs;
}

/** Where the label of listed value `index` shows on a knob: the bounds of the pixels drawn in the
    label colour near the place the knob's look-and-feel gives the label, with the knob turned
    away from it so that its pointer adds nothing. Empty when no pixel of the label is seen. */
juce::Rectangle<int> drawnLabelArea (SnapSliderComponent& knob, int index)
{
    auto& slider = knob.snapSlider;
    const auto& values = slider.getSnapValues();
    const auto before = slider.getValue();
    slider.setValue (values[(index + values.size() / 2) % values.size()], juce::sendNotificationSync);

    const auto image = controltest::snapshotOnBlack (slider);
    slider.setValue (before, juce::sendNotificationSync);

    const auto& rotary = slider.getRotaryParameters();
    const auto box = slider.lookAndFeel.labelFor (index, slider.getLocalBounds(), rotary.startAngleRadians,
                                                  rotary.endAngleRadians, juce::Font (15.0f)).box;
    const auto colour = slider.lookAndFeel.textColour;
    // The 15 px line of text is centred on the 10 px box: 2.5 px over it at the top and bottom.
    // Any further, the label below the knob's first or last one could be taken in.
    const auto near = box.expanded (2, 3).getIntersection (image.getBounds());

    // A pixel shows the label when it is strong in the label colour's lit channels and dark in
    // the others.
    const auto shows = [colour] (juce::Colour c)
    {
        const auto matches = [] (juce::uint8 wanted, juce::uint8 seen) { return wanted == 255 ? seen >= 128 : seen <= 64; };
        return matches (colour.getRed(), c.getRed()) && matches (colour.getGreen(), c.getGreen())
               && matches (colour.getBlue(), c.getBlue());
    };

    juce::Rectangle<int> drawn;

    for (int y = near.getY(); y < near.getBottom(); ++y)
        for (int x = near.getX(); x < near.getRight(); ++x)
            if (shows (image.getPixelAt (x, y)))
                drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                        : drawn.getUnion ({ x, y, 1, 1 });

    return drawn;
}

/** Points over the label of listed value `index`, in the knob's coordinates: the middle and the
    four corner pixels of the drawn text, and the value's point on the ring (the middle of its
    value button). */
std::vector<juce::Point<float>> labelProbes (SnapSliderComponent& knob, int index)
{
    const auto area = drawnLabelArea (knob, index);
    EXPECT_FALSE (area.isEmpty()) << "label " << index << " is drawn";
    const auto pixel = [] (int x, int y) { return juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f); };

    return { area.toFloat().getCentre(),
             pixel (area.getX(), area.getY()), pixel (area.getRight() - 1, area.getY()),
             pixel (area.getX(), area.getBottom() - 1), pixel (area.getRight() - 1, area.getBottom() - 1),
             knob.getValueButton (index)->getBounds().toFloat().getCentre() };
}

TEST_F (EditorKnobInput, EachWheelNotchStepsASnapKnobByOneListedValue)
{
    const struct
    {
        const char* name;
        Knob knob;
        float start;
        int notches; // up when positive
        float expected;
    } cases[] = {
        { "8 kHz, one notch up", Knob::frequency, 8000.0f, 1, 12000.0f },
        { "8 kHz, ten notches up stop at 16 kHz", Knob::frequency, 8000.0f, 10, 16000.0f },
        { "8 kHz, one notch down", Knob::frequency, 8000.0f, -1, 6000.0f },
        { "0 dB, one notch up", Knob::gain, 0.0f, 1, 4.0f },
        { "0 dB, three notches up", Knob::gain, 0.0f, 3, 12.0f },
        { "0 dB, ten notches up", Knob::gain, 0.0f, 10, 20.0f },
        { "0 dB, one notch down", Knob::gain, 0.0f, -1, -4.0f },
        { "+1.3 dB, one notch up: the next listed value", Knob::gain, 1.3f, 1, 4.0f },
        { "+1.3 dB, one notch down: the listed value below", Knob::gain, 1.3f, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setFromHost (c.knob, c.start);
        wheel (c.knob, c.notches > 0 ? wheelNotch : -wheelNotch, std::abs (c.notches));
        EXPECT_FLOAT_EQ ((float) slider (c.knob).getValue(), c.expected);
        EXPECT_FLOAT_EQ (parameter (c.knob), c.expected) << "the host hears of it";
    }
}

TEST_F (EditorKnobInput, TheTrimKnobKeepsTheFrameworksWheel)
{
    // The reference: a plain framework slider of the same range and style, given the same notch.
    juce::Slider reference (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    reference.setRange (-6.0, 6.0, 0.1);
    reference.setValue (0.0);
    juce::MouseWheelDetails details {};
    details.deltaY = wheelNotch;
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(),
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &reference, &reference, juce::Time::getCurrentTime(),
                                  {}, juce::Time::getCurrentTime(), 0, false);
    reference.mouseWheelMove (event, details);
    ASSERT_GT (reference.getValue(), 0.0);

    setFromHost (Knob::trim, 0.0f);
    wheel (Knob::trim, wheelNotch, 1);
    EXPECT_NEAR (slider (Knob::trim).getValue(), reference.getValue(), 1e-6) << "up to the parameter's single precision";
}

TEST_F (EditorKnobInput, APressMovesAKnobOnlyBeyondHalfAStep)
{
    // 50 px per listed value; nothing changes within 25 px of the press, either way. Right and up
    // both count up.
    const struct
    {
        const char* name;
        Knob knob;
        float start;
        std::vector<juce::Point<float>> path;
        float expected;
    } cases[] = {
        { "a click on 0 dB", Knob::gain, 0.0f, {}, 0.0f },
        { "1 px down from 0 dB", Knob::gain, 0.0f, { { 0.0f, 1.0f } }, 0.0f },
        { "a click with a few pixels of jitter", Knob::gain, 0.0f,
          { { 2.0f, 1.0f }, { -1.0f, 3.0f }, { 1.0f, -2.0f }, { 0.0f, 2.0f } }, 0.0f },
        { "24 px up", Knob::gain, 0.0f, { { 0.0f, -24.0f } }, 0.0f },
        { "24 px down", Knob::gain, 0.0f, { { 0.0f, 24.0f } }, 0.0f },
        { "26 px up", Knob::gain, 0.0f, { { 0.0f, -26.0f } }, 4.0f },
        { "26 px down", Knob::gain, 0.0f, { { 0.0f, 26.0f } }, -4.0f },
        { "26 px to the right", Knob::gain, 0.0f, { { 26.0f, 0.0f } }, 4.0f },
        { "76 px up: two values", Knob::gain, 0.0f, { { 0.0f, -76.0f } }, 8.0f },
        { "8 kHz, 1 px down", Knob::frequency, 8000.0f, { { 0.0f, 1.0f } }, 8000.0f },
        { "8 kHz, 26 px down", Knob::frequency, 8000.0f, { { 0.0f, 26.0f } }, 6000.0f },
        { "8 kHz, 26 px up", Knob::frequency, 8000.0f, { { 0.0f, -26.0f } }, 12000.0f },
        { "a click keeps +1.3 dB", Knob::gain, 1.3f, { { 0.0f, 1.0f } }, 1.3f },
        { "a click keeps 7 kHz", Knob::frequency, 7000.0f, {}, 7000.0f },
        { "+1.3 dB, 26 px down: 0 dB", Knob::gain, 1.3f, { { 0.0f, 26.0f } }, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setFromHost (c.knob, c.start);
        const auto before = parameter (c.knob);
        pressAndDrag (c.knob, c.path);
        EXPECT_FLOAT_EQ (parameter (c.knob), c.start == c.expected ? before : c.expected);
    }
}

TEST_F (EditorKnobInput, AValueBetweenListedOnesIsDrawnBetweenTheirLabels)
{
    // The white line on the knob's tab, probed on a circle round the knob's centre: it must lie
    // at the value's place between its neighbours' angles (216 degrees plus the list position
    // times the step), and not at the first label.
    const struct
    {
        const char* name;
        int band;
        Knob knob;
        float value;
        float degrees;
        float probeRadius;
    } cases[] = {
        { "+1.3 dB: a third of the way from 0 to +4 dB", 1, Knob::gain, 1.3f, 216.0f + 5.325f * 28.8f, 41.0f },
        { "7 kHz: halfway between 6k and 8k", 1, Knob::frequency, 7000.0f, 216.0f + 0.5f * 96.0f, 37.0f },
        { "1.5 kHz on band 2: halfway between 1k and 2k", 2, Knob::frequency, 1500.0f, 216.0f + 1.5f * 96.0f, 37.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.set (bandId (parameterPrefix (c.knob), 1, c.band), c.value);
        pumpMessages();

        auto& strip = rig.strip (1, c.band - 1);
        auto& knob = c.knob == Knob::gain ? strip.gainControl.snapSlider : strip.frequencyControl.snapSlider;
        EXPECT_NEAR (knob.getValue(), c.value, 1e-4) << "the knob holds the value as set";

        const auto image = controltest::snapshotOnBlack (knob);
        const auto centre = knob.getLocalBounds().toFloat().getCentre();
        const auto pointer = controltest::onCircle (centre, c.probeRadius, juce::degreesToRadians (c.degrees));
        const auto firstLabel = controltest::onCircle (centre, c.probeRadius, juce::degreesToRadians (216.0f));
        EXPECT_TRUE (controltest::isLight (controltest::brightestNear (image, pointer), 200));
        EXPECT_FALSE (controltest::isLight (controltest::brightestNear (image, firstLabel), 120));
    }
}
} // namespace

namespace
{
TEST_F (EditorKnobInput, AWheelNotchOverAnyLabelOfASnapKnobStepsIt)
{
    // Every label of every frequency and gain knob of both section panels (45 a panel), probed at
    // its drawn text and at its point on the ring: from the second listed value one notch up
    // gives the third and one notch down the second again, whichever label lies under the
    // pointer, the current value's included.
    int labelsProbed = 0;

    for (const int section : { 1, 2 })
    {
        showSection (section);
        std::vector<std::string> deadLabels;

        for (const auto& k : snapKnobsOf (rig, section))
        {
            SCOPED_TRACE (k.name);
            auto& slider = k.knob.snapSlider;
            const auto& values = slider.getSnapValues();
            ASSERT_GE (values.size(), 3);

            for (int i = 0; i < values.size(); ++i, ++labelsProbed)
            {
                bool steps = true;

                for (const auto probe : labelProbes (k.knob, i))
                {
                    const auto at = overComponent (k.knob, probe);
                    slider.setValue (values[1], juce::sendNotificationSync);
                    notchAt (at, true);
                    steps = steps && slider.getValue() == (double) values[2];
                    notchAt (at, false);
                    steps = steps && slider.getValue() == (double) values[1];
                }

                if (! steps)
                    deadLabels.push_back (k.name + " " + snapValueName (values[i]).toStdString());
            }
        }

        EXPECT_TRUE (deadLabels.empty()) << deadLabels.size() << " labels of section " << section
                                         << " ignore the wheel: " << joined (deadLabels);
    }

    EXPECT_EQ (labelsProbed, 90);
}

TEST_F (EditorKnobInput, AWheelNotchAnywhereOverASnapKnobStepsIt)
{
    // Every third pixel of every frequency and gain knob of both section panels, wherever the
    // pointer there reaches the knob or one of its parts (value buttons, captions): one notch
    // down from the second listed value gives the first. Points where a neighbour (the type
    // buttons) lies over the knob's corner are not the knob's.
    for (const int section : { 1, 2 })
    {
        showSection (section);

        for (const auto& k : snapKnobsOf (rig, section))
        {
            SCOPED_TRACE (k.name);
            auto& slider = k.knob.snapSlider;
            const auto& values = slider.getSnapValues();
            int probed = 0;
            std::vector<juce::Point<int>> dead;

            for (int y = 1; y < k.knob.getHeight(); y += 3)
            {
                for (int x = 1; x < k.knob.getWidth(); x += 3)
                {
                    const auto at = rig.editor->getLocalPoint (&k.knob, juce::Point<int> (x, y));
                    const auto* hit = rig.editor->getComponentAt (at);

                    if (hit != &k.knob && ! k.knob.isParentOf (hit))
                        continue;

                    ++probed;
                    slider.setValue (values[1], juce::sendNotificationSync);
                    notchAt (at.toFloat(), false);

                    if (slider.getValue() != (double) values[0])
                        dead.push_back ({ x, y });
                }
            }

            EXPECT_GT (probed, 50 * 40 * 3 / 4) << "most of the knob is its own";
            EXPECT_TRUE (dead.empty()) << dead.size() << " of " << probed << " points ignore the wheel, the first at ("
                                       << (dead.empty() ? 0 : dead.front().x) << ", " << (dead.empty() ? 0 : dead.front().y) << ")";
        }
    }
}

TEST_F (EditorKnobInput, AClickOnALabelSelectsItsValue)
{
    // A click at the middle of each label's drawn text, from another listed value: the knob and
    // its parameter take the label's value. A click on the current value's own label keeps it.
    for (const int section : { 1, 2 })
    {
        showSection (section);

        for (const auto& k : snapKnobsOf (rig, section))
        {
            auto& slider = k.knob.snapSlider;
            const auto& values = slider.getSnapValues();

            for (int i = 0; i < values.size(); ++i)
            {
                SCOPED_TRACE (k.name + " " + snapValueName (values[i]).toStdString());
                const auto at = overComponent (k.knob, drawnLabelArea (k.knob, i).toFloat().getCentre());

                for (const auto start : { values[i == 0 ? 1 : 0], values[i] })
                {
                    slider.setValue (start, juce::sendNotificationSync);
                    mouse (at, false);
                    mouse (at, true);
                    mouse (at, false);
                    pumpMessages (10);
                    EXPECT_EQ (slider.getValue(), (double) values[i]);
                    EXPECT_EQ (rig.get (k.parameterId), values[i]);
                }
            }
        }
    }
}

TEST_F (EditorKnobInput, ADragWithCtrlOrCmdHeldStepsThroughTheListedValues)
{
    // Ctrl (Cmd is the same key here) would make the framework's drag its fine, velocity-driven
    // one, in which every small move fell back to the knob's value: however far the hand went,
    // nothing changed. Moved a pixel at a time, the drag steps one listed value per 50 px past the
    // first 25 px, as without a key.
    const auto pixelByPixel = [] (float dx, float dy)
    {
        std::vector<juce::Point<float>> path;
        const auto steps = (int) juce::jmax (std::abs (dx), std::abs (dy));

        for (int i = 1; i <= steps; ++i)
            path.push_back ({ dx * (float) i / (float) steps, dy * (float) i / (float) steps });

        return path;
    };

    const struct
    {
        const char* name;
        juce::ModifierKeys keys;
    } modifiers[] = {
        { "no key", {} },
        { "Ctrl", juce::ModifierKeys::ctrlModifier },
        { "Ctrl and Shift", juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier },
    };

    const struct
    {
        const char* name;
        Knob knob;
        float start;
        float dx, dy;
        float expected;
    } drags[] = {
        { "8 kHz, 20 px up: no step", Knob::frequency, 8000.0f, 0.0f, -20.0f, 8000.0f },
        { "8 kHz, 30 px up", Knob::frequency, 8000.0f, 0.0f, -30.0f, 12000.0f },
        { "8 kHz, 30 px down", Knob::frequency, 8000.0f, 0.0f, 30.0f, 6000.0f },
        { "8 kHz, 80 px to the right", Knob::frequency, 8000.0f, 80.0f, 0.0f, 16000.0f },
        { "0 dB, 80 px up", Knob::gain, 0.0f, 0.0f, -80.0f, 8.0f },
        { "0 dB, 130 px down", Knob::gain, 0.0f, 0.0f, 130.0f, -12.0f },
        { "-20 dB, 300 px up and right", Knob::gain, -20.0f, 150.0f, -150.0f, 4.0f },
    };

    for (const auto& m : modifiers)
    {
        for (const auto& d : drags)
        {
            SCOPED_TRACE (std::string (m.name) + ", " + d.name);
            setFromHost (d.knob, d.start);
            pressAndDrag (d.knob, pixelByPixel (d.dx, d.dy), m.keys);
            EXPECT_FLOAT_EQ ((float) slider (d.knob).getValue(), d.expected);
            EXPECT_FLOAT_EQ (parameter (d.knob), d.expected) << "the host hears of it";
        }
    }
}
} // namespace
