// The snap knob with value buttons: corner captions by label mode, value buttons (names, texts,
// invisible colours, placement on the arc, stacking against the knob), clicks on a value, the
// drag distance, a second list, short and empty lists, and keyboard focus.

#include "ControlRendering.h"
#include "KnobValueLists.h"

#include "editor/controls/SnapSliderComponent.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using controltest::gains;
    using controltest::highFrequencies;
    using controltest::middleFrequencies;

    // A knob as the band strip builds it: constructed, given its list, its range set (as the
    // parameter attachment does), its value set, then laid out at 150 x 120.
    std::unique_ptr<SnapSliderComponent> makeKnob (int labelMode, const juce::Array<float>& values, double value)
    {
        // Gain knobs (mode 2) use full scale and white captions; the other modes use 0.9 and
        // green, the same setups the look-and-feel tests draw.
        const float scale = labelMode == 2 ? 1.0f : 0.9f;
        auto knob = std::make_unique<SnapSliderComponent> (labelMode, juce::Colours::black,
                                                           labelMode == 2 ? juce::Colours::white : juce::Colour (0xff00ff00),
                                                           juce::Colours::transparentBlack, scale);
        knob->setValues (values);

        // A range is set only for two or more values; a one-value or empty list keeps the slider's
        // default range.
        if (values.size() > 1)
            knob->snapSlider.setRange (values.getFirst(), values.getLast(), 0.1);

        // Synchronous notification, so whatever reacts to the value, such as the restacking
        // checked below, has run before the knob is returned.
        knob->snapSlider.setValue (value, juce::sendNotificationSync);
        // Bounds come last, so the layout is done for the final list and the final size.
        knob->setBounds (0, 0, 150, 120);
        return knob;
    }

    int childIndex (const juce::Component& parent, const juce::Component& child)
    {
        // Gives -1 when the child is not a direct child of the parent.
        return parent.getIndexOfChildComponent (&child);
    }

    // The current value's button lies directly behind the knob, every other one in front of it.
    void expectStacking (const SnapSliderComponent& knob, const juce::String& currentName)
    {
        // Higher child index means further in front: the current value's button must sit exactly
        // one below the slider, every other button above it. A name that matches no button, such
        // as "none", requires every button to be in front.
        const int sliderIndex = childIndex (knob, knob.snapSlider);

        for (int i = 0; i < knob.getNumValueButtons(); ++i)
        {
            const auto* button = knob.getValueButton (i);
            SCOPED_TRACE (button->getName().toStdString());

            if (button->getName() == currentName)
                EXPECT_EQ (childIndex (knob, *button), sliderIndex - 1);
            else
                EXPECT_GT (childIndex (knob, *button), sliderIndex);
        }
    }

    // Records each value the slider reports, so a test can check that one click notifies listeners
    // exactly once.
    struct ValueRecorder : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider* slider) override { values.add (slider->getValue()); }
        juce::Array<double> values;
    };
}

TEST (SnapSliderComponent, CaptionsByLabelMode)
{
    const struct
    {
        const char* name;
        int mode;
        const char* right;
        const char* left;
        juce::Rectangle<int> rightBounds, leftBounds;
    } cases[] = {
        { "frequency: Hz top right", 1, "Hz", "", { 120, 0, 30, 24 }, {} },
        { "gain: minus and plus", 2, "+", "-", { 120, 6, 30, 24 }, { 0, 6, 30, 24 } },
        { "mode 0: none", 0, "", "", {}, {} },
        { "mode 3: none", 3, "", "", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.mode, highFrequencies, 6000.0);

        EXPECT_EQ (knob->getRightLabel().getText(), juce::String (c.right));
        EXPECT_EQ (knob->getLeftLabel().getText(), juce::String (c.left));
        EXPECT_EQ (knob->getRightLabel().getBounds(), c.rightBounds);
        EXPECT_EQ (knob->getLeftLabel().getBounds(), c.leftBounds);
        // Value buttons exist in every mode, four here for the four-value list.
        EXPECT_EQ (knob->snapSlider.getBounds(), knob->getLocalBounds()) << "the knob fills the component";
        EXPECT_EQ (knob->getNumValueButtons(), 4) << "buttons whatever the mode";

        if (c.mode == 1 || c.mode == 2)
        {
            // Justification is checked only for the modes that show a caption.
            EXPECT_EQ (knob->getRightLabel().getJustificationType(), juce::Justification::centred);
        }
    }
}

TEST (SnapSliderComponent, ValueButtonsNamesTextsAndDragDistance)
{
    const struct
    {
        const char* name;
        int mode;
        juce::Array<float> list;
        juce::StringArray names, texts;
        int dragDistance, buttonHeight;
    } cases[] = {
        { "high band", 1, highFrequencies, { "6000", "8000", "12000", "16000" }, { "6k", "8k", "12k", "16k" }, 200, 24 },
        { "middle band", 1, middleFrequencies, { "500", "1000", "2000", "4000" }, { "500", "1k", "2k", "4k" }, 200, 24 },
        { "gains", 2, gains(),
          { "-20", "-16", "-12", "-8", "-4", "0", "4", "8", "12", "16", "20" },
          { "20", "16", "12", "8", "4", "0", "4", "8", "12", "16", "20" }, 550, 22 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.mode, c.list, c.list.getFirst());

        ASSERT_EQ (knob->getNumValueButtons(), c.list.size());
        // The list must reach all three places: the component, its slider, and the slider's
        // look-and-feel.
        EXPECT_EQ (knob->getSnapValues(), c.list);
        EXPECT_EQ (knob->snapSlider.getSnapValues(), c.list);
        EXPECT_EQ (knob->snapSlider.lookAndFeel.snapValues, c.list);
        EXPECT_EQ (knob->snapSlider.getMouseDragSensitivity(), c.dragDistance);

        for (int i = 0; i < c.list.size(); ++i)
        {
            const auto* button = knob->getValueButton (i);
            EXPECT_EQ (button->getName(), c.names[i]);
            EXPECT_EQ (button->getButtonText(), c.texts[i]);
            EXPECT_EQ (button->getHeight(), c.buttonHeight);
            EXPECT_TRUE (button->isVisible());

            // Every value button is transparent in all four colours yet still visible, so it can
            // take clicks while the knob's own labels show through.
            for (const auto id : { juce::TextButton::textColourOnId, juce::TextButton::textColourOffId,
                                   juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
                EXPECT_EQ (button->findColour (id), juce::Colours::transparentBlack);
        }
    }
}

TEST (SnapSliderComponent, ButtonsSitOnTheKnobsRimAtTheirValuesAngles)
{
    const struct
    {
        const char* name;
        int mode;
        juce::Array<float> list;
        int index;
        juce::Point<float> centre;
    } cases[] = {
        { "6k at 216 degrees", 1, highFrequencies, 0, { 48.6f, 96.4f } },
        { "8k at 312 degrees", 1, highFrequencies, 1, { 41.6f, 29.9f } },
        { "12k at 48 degrees", 1, highFrequencies, 2, { 108.4f, 29.9f } },
        { "16k at 144 degrees", 1, highFrequencies, 3, { 101.5f, 96.4f } },
        { "-20 dB at 216 degrees", 2, gains(), 0, { 45.6f, 100.5f } },
        { "0 dB at the top", 2, gains(), 5, { 75.0f, 10.0f } },
        { "+20 dB at 144 degrees", 2, gains(), 10, { 104.4f, 100.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto knob = makeKnob (c.mode, c.list, c.list.getFirst());
        const auto bounds = knob->getValueButton (c.index)->getBounds().toFloat();

        // Whole-pixel bounds: the centre lies within a pixel of the arc point.
        EXPECT_NEAR (bounds.getCentreX(), c.centre.x, 1.0f);
        EXPECT_NEAR (bounds.getCentreY(), c.centre.y, 1.0f);
    }

    // The expected radii are 50 x scale: 45 at 0.9 and 50 at 1.0.
    EXPECT_FLOAT_EQ (makeKnob (1, highFrequencies, 6000.0)->getArcRadius(), 45.0f);
    EXPECT_FLOAT_EQ (makeKnob (2, gains(), 0.0)->getArcRadius(), 50.0f);
}

TEST (SnapSliderComponent, RelativeButtonHeight)
{
    const float pi = juce::MathConstants<float>::pi;

    const struct
    {
        const char* name;
        int count;
        float step;
        float expected;
    } cases[] = {
        { "one value", 1, 0.0f, 0.2f },
        { "four values", 4, pi * 1.6f / 3.0f, 0.2f },
        { "nine values", 9, pi * 1.6f / 8.0f, 0.2f },
        { "ten values", 10, pi * 1.6f / 9.0f, 0.75f * std::sin (pi * 1.6f / 18.0f) },
        { "eleven values", 11, pi * 1.6f / 10.0f, 0.1865f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (SnapSliderComponent::relativeButtonHeight (c.count, c.step), c.expected, 1e-4f);
    }
}

TEST (SnapSliderComponent, CurrentValuesButtonLiesBehindTheKnob)
{
    auto knob = makeKnob (1, highFrequencies, 8000.0);
    expectStacking (*knob, "8000");

    // A value set from outside (the parameter) restacks at once.
    knob->snapSlider.setValue (12000.0, juce::sendNotificationSync);
    expectStacking (*knob, "12000");

    // A value between the listed ones leaves every button in front.
    knob->snapSlider.setValue (7000.0, juce::sendNotificationSync);
    // 7000 lies between 6k and 8k, so no button is current and all of them must be in front.
    expectStacking (*knob, "none");

    // So a click on the current value's label reaches the knob, any other label its button.
    knob->snapSlider.setValue (6000.0, juce::sendNotificationSync);
    // getComponentAt returns nothing for an invisible component, so the knob must be made visible
    // before the hit checks.
    knob->setVisible (true);
    const auto sixK = knob->getValueButton (0)->getBounds().getCentre();
    const auto eightK = knob->getValueButton (1)->getBounds().getCentre();
    // The 6k button sits just behind the slider, so its centre hits the slider; the 8k button is
    // in front and is hit itself.
    EXPECT_EQ (knob->getComponentAt (sixK), &knob->snapSlider);
    EXPECT_EQ (knob->getComponentAt (eightK), knob->getValueButton (1));
}

TEST (SnapSliderComponent, ClickOnAValueSetsTheKnob)
{
    auto knob = makeKnob (1, highFrequencies, 6000.0);
    ValueRecorder recorder;
    knob->snapSlider.addListener (&recorder);

    // triggerClick is delivered through the message loop, so the dispatch loop must run before the
    // value is checked.
    knob->getValueButton (1)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (knob->snapSlider.getValue(), 8000.0);
    // One click must produce exactly one listener call with the clicked value, with no
    // intermediate values.
    EXPECT_EQ (recorder.values, juce::Array<double> ({ 8000.0 })) << "listeners hear of it once";
    expectStacking (*knob, "8000");

    knob->snapSlider.removeListener (&recorder);
}

TEST (SnapSliderComponent, SecondListReplacesTheButtons)
{
    auto knob = makeKnob (2, highFrequencies, 6000.0);
    // Three fixed children (the slider and the two captions, as the empty list's count of 3 shows)
    // plus one per value button.
    ASSERT_EQ (knob->getNumChildComponents(), 3 + 4);

    knob->setValues (gains());
    EXPECT_EQ (knob->getNumValueButtons(), 11);
    // Child count back to 3 + 11 proves the four earlier buttons were removed, not merely hidden.
    EXPECT_EQ (knob->getNumChildComponents(), 3 + 11) << "the old buttons are gone";
    EXPECT_EQ (knob->snapSlider.getMouseDragSensitivity(), 550);
    EXPECT_EQ (knob->getValueButton (10)->getName(), juce::String ("20"));
    EXPECT_EQ (knob->getValueButton (10)->getHeight(), 22) << "laid out at once";

    knob->setValues (highFrequencies);
    EXPECT_EQ (knob->getNumChildComponents(), 3 + 4);
    // 200 again after 550 shows the drag distance is recomputed from the list, not scaled from the
    // previous value.
    EXPECT_EQ (knob->snapSlider.getMouseDragSensitivity(), 200) << "from the base, not compounded";
}

TEST (SnapSliderComponent, OneValueAndEmptyLists)
{
    // One value sets no range; its button sits at the arc's start angle, 216 degrees, with the
    // 24-pixel height of the short lists.
    auto single = makeKnob (1, { 500.0f }, 500.0);
    ASSERT_EQ (single->getNumValueButtons(), 1);
    EXPECT_EQ (single->snapSlider.getMouseDragSensitivity(), 50);

    const auto bounds = single->getValueButton (0)->getBounds().toFloat();
    const auto expected = controltest::onCircle ({ 75.0f, 60.0f }, 45.0f, juce::MathConstants<float>::pi * 1.2f);
    EXPECT_NEAR (bounds.getCentreX(), expected.x, 1.0f) << "at the start of the arc";
    EXPECT_NEAR (bounds.getCentreY(), expected.y, 1.0f);
    EXPECT_EQ (bounds.getHeight(), 24.0f);

    // An empty list keeps the 200-pixel drag distance and adds nothing to the three fixed
    // children.
    auto empty = makeKnob (1, {}, 0.0);
    EXPECT_EQ (empty->getNumValueButtons(), 0);
    EXPECT_EQ (empty->snapSlider.getMouseDragSensitivity(), 200);
    EXPECT_EQ (empty->getNumChildComponents(), 3);
}

TEST (SnapSliderComponent, TheWheelOverAValueButtonOrCaptionTurnsTheKnob)
{
    // The value buttons and captions lie over the knob and would pass a wheel event up to the
    // panel; it must turn the knob instead, one listed value per notch. What the knob does not
    // use (disabled, wheel switched off) goes on up to the panel, once.
    struct Panel : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelEvents; }
        int wheelEvents = 0;
    };

    enum class Under { currentValueButton, otherValueButton, rightCaption, leftCaption, knob };

    const struct
    {
        const char* name;
        Under under;
        bool knobEnabled, wheelEnabled;
        double expected;
        int panelEvents;
    } cases[] = {
        { "the current value's button", Under::currentValueButton, true, true, 4.0, 0 },
        { "another value's button", Under::otherValueButton, true, true, 4.0, 0 },
        { "the + caption", Under::rightCaption, true, true, 4.0, 0 },
        { "the - caption", Under::leftCaption, true, true, 4.0, 0 },
        { "the knob itself", Under::knob, true, true, 4.0, 0 },
        { "a button, the knob's wheel switched off", Under::otherValueButton, true, false, 0.0, 1 },
        { "a button, the knob disabled", Under::otherValueButton, false, true, 0.0, 1 },
        { "the knob itself, its wheel switched off", Under::knob, true, false, 0.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Panel panel;
        auto knob = makeKnob (2, gains(), 0.0);
        panel.addAndMakeVisible (*knob);
        knob->snapSlider.setEnabled (c.knobEnabled);
        knob->snapSlider.setScrollWheelEnabled (c.wheelEnabled);

        // Looks the label up in the knob's child list, giving it as a plain juce::Component for
        // the target choice below.
        const auto caption = [&knob] (const juce::Label& label) { return knob->getChildComponent (childIndex (*knob, label)); };
        juce::Component& target = c.under == Under::currentValueButton ? *knob->getValueButton (5)
                                : c.under == Under::otherValueButton   ? *knob->getValueButton (8)
                                : c.under == Under::rightCaption       ? *caption (knob->getRightLabel())
                                : c.under == Under::leftCaption        ? *caption (knob->getLeftLabel())
                                                                       : static_cast<juce::Component&> (knob->snapSlider);

        const auto at = target.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        // The hand-built event names the target as both event and originator component, so calling
        // its mouseWheelMove directly stands in for real delivery without a window.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(),
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &target, &target, now, at, now, 0, false);
        juce::MouseWheelDetails wheel {};
        // One notch from 0 dB, list index 5, must land on the next listed gain, +4 dB at index 6,
        // wherever the pointer is.
        wheel.deltaY = SnapSlider::wheelNotch;
        target.mouseWheelMove (event, wheel);

        EXPECT_EQ (knob->snapSlider.getValue(), c.expected);
        // When the knob does not use the wheel, its value stays at 0 and the panel receives the
        // event exactly once.
        EXPECT_EQ (panel.wheelEvents, c.panelEvents);
    }
}

TEST (SnapSliderComponent, NoValueButtonTakesKeyboardFocus)
{
    // On screen, a focused invisible button would turn Return into a click on a value nobody
    // sees: neither the layout, nor a click, nor the window gaining focus gives one the focus.
    PLENVOX_SKIP_WITHOUT_DISPLAY();

    auto knob = makeKnob (2, gains(), 0.0);
    // Installed before addToDesktop gives the component a native window.
    plenvox::test::installHostLikeXErrorHandler();
    knob->addToDesktop (0);
    knob->setVisible (true);
    // 121 rather than 120, so the size changes and a fresh layout runs while the knob is on
    // screen.
    knob->setBounds (0, 0, 150, 121);
    knob->grabKeyboardFocus();

    // Button 3 of the gain list is -8 dB; clicking it must change the value without giving the
    // button focus.
    knob->getValueButton (3)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (knob->snapSlider.getValue(), -8.0);

    for (int i = 0; i < knob->getNumValueButtons(); ++i)
    {
        SCOPED_TRACE (i);
        // Checks both that no button asks for focus and that none received it.
        EXPECT_FALSE (knob->getValueButton (i)->getWantsKeyboardFocus());
        EXPECT_FALSE (knob->getValueButton (i)->hasKeyboardFocus (false));
    }

    knob->removeFromDesktop();
}

TEST (SnapSliderComponent, PaintsNothingOfItsOwnBesideTheKnob)
{
    // With the knob hidden, only the captions could show: mode 0 has none, so nothing at all.
    auto knob = makeKnob (0, highFrequencies, 6000.0);
    // With the slider hidden, only the captions could draw, and mode 0 has none, so every pixel
    // must remain transparent.
    knob->snapSlider.setVisible (false);
    const auto shot = knob->createComponentSnapshot (knob->getLocalBounds(), true, 1.0f);

    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            ASSERT_EQ (shot.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}
