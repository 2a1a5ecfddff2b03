// The value push button: its flat background (none below 2 x 2 pixels, the same hovered or
// pressed), its own look-and-feel's colours, and the invisible form the snap knob gives it.

#include "ControlRendering.h"

#include "editor/controls/PushButton.h"

#include <gtest/gtest.h>

namespace
{
    // Pure opaque red, counted by exact match so that only fully covered fill pixels count and the
    // black backdrop never does.
    const juce::Colour red { 0xffff0000 };

    // The background as the button would paint it: the clip is the button's own area.
    juce::Image drawBackground (PushButton& button, juce::Colour colour, bool over, bool down)
    {
        // The 6 x 6 canvas is at least as large as every button size tested, so the clip to the
        // button's bounds, not the canvas, is what limits the fill.
        return controltest::drawOnBlack (6, 6, [&] (juce::Graphics& g)
        {
            g.reduceClipRegion (button.getLocalBounds());
            // Calls the button's own look-and-feel directly with the given hover and press flags,
            // so those states are drawn without any mouse events.
            button.getLookAndFeel().drawButtonBackground (g, button, colour, over, down);
        });
    }

    // Sets all four text and background colour ids to transparent black on the button itself; the
    // snap knob test expects these same four ids on its value buttons.
    void makeInvisible (juce::Button& button)
    {
        for (const auto id : { juce::TextButton::textColourOnId, juce::TextButton::textColourOffId,
                               juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
            button.setColour (id, juce::Colours::transparentBlack);
    }
}

TEST (PushButton, NameTextAndLookAndFeel)
{
    PushButton button ("8000");

    EXPECT_EQ (button.getName(), juce::String ("8000"));
    EXPECT_EQ (button.getButtonText(), juce::String ("8000"));
    // The button uses its public lookAndFeel member rather than a shared default, so its colours
    // below come from that member.
    EXPECT_EQ (&button.getLookAndFeel(), &button.lookAndFeel);
    // With clicking toggles off, a click alone leaves the toggle state as it was, which is why the
    // tests set the state with setToggleState.
    EXPECT_FALSE (button.getClickingTogglesState());
    EXPECT_EQ (button.getRadioGroupId(), 0);

    // Read from the look-and-feel rather than the button, so colours set on a single button, such
    // as makeInvisible's, do not change these expectations.
    const struct
    {
        const char* name;
        int id;
        juce::uint32 colour;
    } colours[] = {
        { "background on", juce::TextButton::buttonOnColourId, 0x00000000 },
        { "background off", juce::TextButton::buttonColourId, 0x00000000 },
        { "text on", juce::TextButton::textColourOnId, 0xff9ca2a8 },
        { "text off", juce::TextButton::textColourOffId, 0xffffffff },
    };

    for (const auto& c : colours)
    {
        // Labels any failure with the row's name.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (button.lookAndFeel.findColour (c.id).getARGB(), c.colour);
    }
}

TEST (PushButton, BackgroundIsOneFlatFillFromTwoByTwoPixels)
{
    const struct
    {
        const char* name;
        int width, height;
        bool over, down;
        bool filled;
    } cases[] = {
        { "empty", 0, 0, false, false, false },
        { "1 x 1", 1, 1, false, false, false },
        { "1 px wide", 1, 5, false, false, false },
        { "1 px high", 5, 1, false, false, false },
        { "2 x 2", 2, 2, false, false, true },
        { "5 x 4", 5, 4, false, false, true },
        { "hovered: unchanged", 5, 4, true, false, true },
        { "pressed: unchanged", 5, 4, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PushButton button ("1");
        button.setSize (c.width, c.height);
        const auto image = drawBackground (button, red, c.over, c.down);

        // Expects width x height red pixels, e.g. 5 x 4 gives 20, and none once either side is
        // below 2; the hovered and pressed rows must give the same 20.
        EXPECT_EQ (controltest::countExactly (image, { 0, 0, 6, 6 }, red), c.filled ? c.width * c.height : 0);
    }
}

TEST (PushButton, TransparentBackgroundPaintsNothing)
{
    // Each size fills with transparent black and must leave the black backdrop unchanged,
    // including the sizes where a coloured fill would have shown.
    for (const auto size : { 1, 2, 6 })
    {
        PushButton button ("1");
        button.setSize (size, size);
        EXPECT_EQ (controltest::countNotBlack (drawBackground (button, juce::Colours::transparentBlack, true, true),
                                               { 0, 0, 6, 6 }), 0) << size;
    }
}

TEST (PushButton, TextIsWhiteOffAndGreyOnWithItsOwnColours)
{
    const struct
    {
        const char* name;
        bool on;
        juce::Colour text;
    } cases[] = {
        { "off: white", false, juce::Colours::white },
        { "on: light grey", true, juce::Colour (0xff9ca2a8) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PushButton button ("8000");
        button.setButtonText ("8k");
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setSize (40, 24);

        // Snapshot with no backdrop: wherever nothing is drawn, alpha stays 0, so the two probes
        // near opposite corners show that no background is painted.
        const auto shot = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (shot.getPixelAt (1, 1).getAlpha(), 0) << "no background";
        EXPECT_EQ (shot.getPixelAt (38, 22).getAlpha(), 0);

        // On black, the antialiased text edges blend only toward black, so every lit pixel must be
        // a shade of the expected text colour.
        const auto image = controltest::snapshotOnBlack (button);
        EXPECT_GT (controltest::countExactly (image, image.getBounds(), c.text), 0);
        EXPECT_TRUE (controltest::onlyShadesOf (image, image.getBounds(), c.text));
    }
}

TEST (PushButton, InvisibleAsTheSnapKnobSetsItButStillHit)
{
    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        PushButton button ("8000");
        button.setButtonText ("8k");
        makeInvisible (button);
        button.setToggleState (on, juce::dontSendNotification);
        button.setSize (40, 24);

        const auto shot = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);

        // Every pixel must stay transparent in both toggle states, as makeInvisible set all four
        // colours to transparent black.
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                ASSERT_EQ (shot.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;

        // Invisible colours do not take the button out of hit testing: its centre still hits and
        // it still intercepts mouse clicks.
        EXPECT_TRUE (button.hitTest (20, 12));
        bool clicks = false, childClicks = false;
        button.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_TRUE (clicks);
    }
}
