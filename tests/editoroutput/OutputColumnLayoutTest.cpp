// The output column's two arrangements: which layout gives which, which controls are children
// and bound, where they land in the editor's 180 x 480 column, and the mode selector's grid.

#include "OutputRig.h"

using namespace plenvox::test;

namespace
{
// The mono arrangement depends on equality with AudioChannelSet::mono(); a set of one discrete
// channel has the same count but is a different set, so it gets the stereo arrangement, as do an
// empty set and 5.1.
TEST (OutputColumnArrangement, OnlyTheExactMonoSetGivesTheMonoArrangement)
{
    const struct
    {
        const char* name;
        juce::AudioChannelSet channels;
        bool mono;
    } cases[] = {
        { "mono", juce::AudioChannelSet::mono(), true },
        { "stereo", juce::AudioChannelSet::stereo(), false },
        { "5.1", juce::AudioChannelSet::create5point1(), false },
        { "no output bus", juce::AudioChannelSet(), false },
        { "one discrete channel", juce::AudioChannelSet::discreteChannels (1), false },
    };

    // One rig serves every case; each case's loose column is built inside the loop and destroyed
    // at the end of its iteration.
    OutputRig rig;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRig::LooseColumn loose (*rig.processor, c.channels);
        auto& column = loose.column;

        EXPECT_EQ (column.isMono(), c.mono);

        const struct
        {
            const char* name;
            juce::Component& child;
            bool inMono, inStereo;
        } children[] = {
            { "mode selector", column.modeSelector, false, true },
            { "Out L fader", column.gainLSlider, false, true },
            { "Out R fader", column.gainRSlider, false, true },
            { "Phase L", column.phaseLButton, false, true },
            { "Phase R", column.phaseRButton, false, true },
            { "Link", column.linkButton, false, true },
            { "Out R label", column.rightLabel, false, true },
            { "Solo", column.soloButton, true, false },
            { "Output fader", column.gainSlider, true, false },
            { "Phase", column.phaseButton, true, false },
            { "Reset", column.resetButton, true, true },
            { "logo", column.logoButton, true, true },
            { "product name", column.productLabel, true, true },
            { "upper fader label", column.outputLabel, true, true },
        };

        // A control counts as part of an arrangement only when the column is its direct parent;
        // the flag for the arrangement in use must match that.
        for (const auto& child : children)
            EXPECT_EQ (child.child.getParentComponent() == &column, c.mono ? child.inMono : child.inStereo) << child.name;

        // The same label object heads the single fader in mono and the left fader in stereo, so
        // only its text changes.
        EXPECT_EQ (column.outputLabel.getText(), c.mono ? "Output" : "Out L");
        EXPECT_EQ (column.productLabel.getText(), "Plenvox");
        // Children added later draw above earlier ones, so Reset must be last because it overlaps
        // the logo (checked in the stereo layout test).
        EXPECT_EQ (column.getChildComponent (column.getNumChildComponents() - 1), &column.resetButton) << "Reset draws on top";
    }
}

// Each case writes a parameter through the rig and reads back what the matching control of that
// arrangement shows; toggles are read as 1.0 or 0.0 so that they compare with the written value.
TEST (OutputColumnArrangement, ControlsFollowTheirParametersBothWays)
{
    const struct
    {
        const char* name;
        bool mono;
        const char* parameter;
        float value;
        std::function<double (ControllerComponent&)> shown;
    } cases[] = {
        { "Out L", false, "gain_L", -12.5f, [] (ControllerComponent& c) { return c.gainLSlider.getValue(); } },
        { "Out R", false, "gain_R", 6.0f, [] (ControllerComponent& c) { return c.gainRSlider.getValue(); } },
        { "Phase L", false, "phase_L", 1.0f, [] (ControllerComponent& c) { return c.phaseLButton.getToggleState() ? 1.0 : 0.0; } },
        { "Phase R", false, "phase_R", 1.0f, [] (ControllerComponent& c) { return c.phaseRButton.getToggleState() ? 1.0 : 0.0; } },
        { "Link", false, "link_gain", 0.0f, [] (ControllerComponent& c) { return c.linkButton.getToggleState() ? 1.0 : 0.0; } },
        { "Output", true, "gain", -30.0f, [] (ControllerComponent& c) { return c.gainSlider.getValue(); } },
        { "Solo", true, "solo", 0.0f, [] (ControllerComponent& c) { return c.soloButton.getToggleState() ? 1.0 : 0.0; } },
        { "Phase", true, "phase", 1.0f, [] (ControllerComponent& c) { return c.phaseButton.getToggleState() ? 1.0 : 0.0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh rig per case keeps a value written in an earlier case from being what a later
        // control already shows.
        OutputRig rig;
        OutputRig::LooseColumn loose (*rig.processor, c.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());

        rig.set (c.parameter, c.value);
        EXPECT_NEAR (c.shown (loose.column), c.value, 1.0e-4);
    }
}

// Moving a control that the arrangement does not bind must leave its parameter at its earlier
// value.
TEST (OutputColumnArrangement, UnshownControlsAreNotBound)
{
    OutputRig rig;
    OutputRig::LooseColumn mono (*rig.processor, juce::AudioChannelSet::mono());

    // In mono the stereo faders and toggles are bound to nothing: moving them moves no parameter.
    mono.column.gainLSlider.setValue (-20.0, juce::sendNotificationSync);
    mono.column.phaseRButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rig.raw ("gain_L"), 0.0f);
    EXPECT_EQ (rig.raw ("phase_R"), 0.0f);

    // The mono column is still alive here, so both columns coexist on one processor while the
    // stereo column's mono-only controls are moved.
    OutputRig::LooseColumn stereo (*rig.processor, juce::AudioChannelSet::stereo());
    stereo.column.gainSlider.setValue (-20.0, juce::sendNotificationSync);
    stereo.column.soloButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (rig.raw ("gain"), 0.0f);
    EXPECT_EQ (rig.raw ("solo"), 1.0f);
}

TEST (OutputColumnLayout, StereoChildrenLandOnTheirRectangles)
{
    OutputRig rig;
    rig.openWith (juce::AudioChannelSet::stereo());
    auto& column = rig.column();

    // The column sits in the editor at x 610, y 40, and all child rectangles below are relative to
    // it.
    EXPECT_EQ (column.getBounds(), Rect (610, 40, 180, 480));

    const struct
    {
        const char* name;
        juce::Component& child;
        Rect bounds;
    } cases[] = {
        { "mode selector", column.modeSelector, { 15, 0, 150, 112 } },
        { "Out L fader", column.gainLSlider, { 13, 142, 65, 160 } },
        { "Out L label", column.outputLabel, { 13, 118, 65, 24 } },
        { "Phase L", column.phaseLButton, { 20, 302, 50, 28 } },
        { "Link", column.linkButton, { 65, 204, 50, 28 } },
        { "Out R fader", column.gainRSlider, { 103, 142, 65, 160 } },
        { "Out R label", column.rightLabel, { 103, 118, 65, 24 } },
        { "Phase R", column.phaseRButton, { 110, 302, 50, 28 } },
        { "Reset", column.resetButton, { 73, 330, 35, 35 } },
        { "logo", column.logoButton, { 0, 338, 180, 142 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.name << ": " << text (c.child.getBounds());

    // The product name: right-aligned, 14 high, its bottom 13 pixels above the column's.
    const auto label = column.productLabel.getBounds();
    EXPECT_EQ (label.getRight(), 180);
    EXPECT_EQ (label.getY(), 453);
    EXPECT_EQ (label.getHeight(), 14);
    // A width of at least the rendered width of the name means its right alignment does not clip
    // the text.
    EXPECT_GE (label.getWidth(), (int) column.productLabel.getFont().getStringWidthFloat ("Plenvox"));

    // Reset lies over the logo's area, which is why its place as the top child matters.
    EXPECT_TRUE (column.resetButton.getBounds().intersects (column.logoButton.getBounds()));
}

TEST (OutputColumnLayout, MonoChildrenLandOnTheirRectangles)
{
    OutputRig rig;
    rig.openWith (juce::AudioChannelSet::mono());
    auto& column = rig.column();
    ASSERT_TRUE (column.isMono());

    const struct
    {
        const char* name;
        juce::Component& child;
        Rect bounds;
    } cases[] = {
        { "Solo", column.soloButton, { 65, 53, 50, 28 } },
        { "Output label", column.outputLabel, { 65, 29, 50, 24 } },
        { "Output fader", column.gainSlider, { 40, 81, 100, 200 } },
        { "Phase", column.phaseButton, { 65, 281, 50, 28 } },
        { "Reset", column.resetButton, { 72, 319, 35, 35 } },
        { "logo", column.logoButton, { 0, 338, 180, 142 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.name << ": " << text (c.child.getBounds());

    // isShowing is false whether the selector is removed or hidden, so this holds for either way
    // of leaving it out.
    EXPECT_FALSE (column.modeSelector.isShowing());
}

// Both cases use a three-column, four-row grid: at 150 x 112 a cell is 150/3 = 50 by 112/4 = 28,
// Link sits half a row down at 28 × 1.5 = 42, and All spans the bottom row; at 100 x 60 the cell
// is 33 by 15, Right starts at 2 × 33 = 66, and Link's 22.5 is truncated to 22.
TEST (ModeSelectorLayout, ButtonsSitOnTheirGrid)
{
    const struct
    {
        const char* name;
        int width, height;
        Rect solo1, solo2, left, link, right, mid, side, all;
    } cases[] = {
        { "in the column, 150 x 112", 150, 112,
          { 0, 0, 50, 28 }, { 100, 0, 50, 28 }, { 0, 28, 50, 28 }, { 50, 42, 50, 28 },
          { 100, 28, 50, 28 }, { 0, 56, 50, 28 }, { 100, 56, 50, 28 }, { 0, 84, 150, 28 } },
        { "its own size, 100 x 60 (link row truncated from 22.5)", 100, 60,
          { 0, 0, 33, 15 }, { 66, 0, 33, 15 }, { 0, 15, 33, 15 }, { 33, 22, 33, 15 },
          { 66, 15, 33, 15 }, { 0, 30, 33, 15 }, { 66, 30, 33, 15 }, { 0, 45, 100, 15 } },
    };

    OutputRig rig;
    // The groups are declared before the selector, so they are destroyed after it.
    juce::GroupComponent group1, group2;
    MSLRComponent selector (rig.processor->parameters, group1, group2);
    // A selector built on its own takes 100 x 60 before any resize.
    EXPECT_EQ (selector.getBounds(), Rect (0, 0, 100, 60));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        selector.setSize (c.width, c.height);
        EXPECT_EQ (selector.getSolo1Button().getBounds(), c.solo1);
        EXPECT_EQ (selector.getSolo2Button().getBounds(), c.solo2);
        EXPECT_EQ (selector.getLeftButton().getBounds(), c.left);
        EXPECT_EQ (selector.getLinkButton().getBounds(), c.link);
        EXPECT_EQ (selector.getRightButton().getBounds(), c.right);
        EXPECT_EQ (selector.getMidButton().getBounds(), c.mid);
        EXPECT_EQ (selector.getSideButton().getBounds(), c.side);
        EXPECT_EQ (selector.getAllButton().getBounds(), c.all);
    }
}

// Each arrangement gets its own prepared rig and three open-and-close cycles, so controls and
// their bindings are built and destroyed repeatedly on one processor.
TEST (OutputColumnTeardown, OpensAndClosesRepeatedlyInBothArrangements)
{
    // Run under AddressSanitizer by the sanitizer script: every attachment must go before the
    // control it binds, and a fader's value pop-up before its look-and-feel.
    for (const auto& channels : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        OutputRig rig;
        rig.prepare (48000.0, 256);

        for (int i = 0; i < 3; ++i)
        {
            auto& editor = rig.openWith (channels);
            // The clicks go through the bound buttons, and the writes that follow reach the
            // controls while they exist.
            editor.controller.resetButton.triggerClick();
            editor.controller.linkButton.triggerClick();
            rig.set ("gain_L", -3.0f);
            rig.set ("process_R", 1.0f);
            pumpMessages (20);
            rig.closeEditor();
            // These writes happen after the editor is gone, so they land on a processor whose
            // earlier controls have been destroyed.
            rig.set ("gain_R", -6.0f);
            rig.set ("phase_L", 1.0f);
            pumpMessages (5);
        }
    }
}
}

namespace
{
// Clicking the wordmark must leave every parameter as it was, leave the logo button untoggled, and
// keep section 1's group visible.
TEST (OutputColumnLogo, ClickingTheWordmarkChangesNothing)
{
    OutputRig rig;
    auto& editor = rig.openWith (juce::AudioChannelSet::stereo());

    const auto before = rig.allValues();

    editor.controller.logoButton.triggerClick();
    pumpMessages();

    const auto after = rig.allValues();

    EXPECT_EQ (after, before);
    EXPECT_FALSE (editor.controller.logoButton.getToggleState());
    EXPECT_TRUE (editor.filterGroup1.isVisible());
}
}
