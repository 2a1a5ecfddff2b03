// The output faders' link: while Link is on, a change of either fader (dragged, automated, or
// set by a preset) moves the other by the same amount; a clamp at the end of the range is
// carried back, so the pair keeps its offset; Link's click records where both stand.

#include "OutputRig.h"

using namespace plenvox::test;

namespace
{
struct LinkCase
{
    const char* name;
    bool link;
    float left, right;             // dB before the move
    bool moveLeft;                 // which fader moves
    bool byAutomation;             // through its parameter rather than the fader itself
    float to;                      // dB
    float expectedLeft, expectedRight;
};

TEST (OutputColumnLink, MovesThePartnerByTheSameAmount)
{
    const LinkCase cases[] = {
        { "left up, right follows", true, 0.0f, -6.0f, true, false, 3.0f, 3.0f, -3.0f },
        { "right down, left follows", true, -2.0f, 4.0f, false, false, -1.0f, -7.0f, -1.0f },
        { "automation of gain_R moves the left fader", true, 0.0f, 0.0f, false, true, -4.0f, -4.0f, -4.0f },
        { "clamped at the top: the shortfall comes back", true, 0.0f, 10.0f, true, true, 5.0f, 2.0f, 12.0f },
        { "clamped at the bottom: the shortfall comes back", true, -90.0f, 0.0f, false, false, -10.0f, -96.0f, -6.0f },
        { "exactly to the top end", true, 0.0f, 6.0f, true, false, 6.0f, 6.0f, 12.0f },
        { "link off: nothing follows", false, 0.0f, -6.0f, true, false, 3.0f, 3.0f, -6.0f },
        { "link off, automation: nothing follows", false, 1.0f, 2.0f, false, true, 5.0f, 1.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRig rig;
        rig.set ("link_gain", c.link ? 1.0f : 0.0f);
        rig.set ("gain_L", c.left);
        rig.set ("gain_R", c.right);
        auto& column = rig.openWith (juce::AudioChannelSet::stereo()).controller;

        EXPECT_DOUBLE_EQ (column.linkBaseL, c.left);
        EXPECT_DOUBLE_EQ (column.linkBaseR, c.right);

        if (c.byAutomation)
            rig.set (c.moveLeft ? "gain_L" : "gain_R", c.to);
        else
            (c.moveLeft ? column.gainLSlider : column.gainRSlider).setValue (c.to, juce::sendNotificationSync);

        pumpMessages();

        EXPECT_NEAR (column.gainLSlider.getValue(), c.expectedLeft, 1.0e-4);
        EXPECT_NEAR (column.gainRSlider.getValue(), c.expectedRight, 1.0e-4);
        EXPECT_NEAR (rig.raw ("gain_L"), c.expectedLeft, 1.0e-4);
        EXPECT_NEAR (rig.raw ("gain_R"), c.expectedRight, 1.0e-4);

        if (! c.link)
        {
            // With Link off the bases stay where the column was opened.
            EXPECT_DOUBLE_EQ (column.linkBaseL, c.left);
            EXPECT_DOUBLE_EQ (column.linkBaseR, c.right);
        }
    }
}

TEST (OutputColumnLink, TurningLinkOnMeasuresFromWhereTheFadersStand)
{
    OutputRig rig;
    rig.set ("link_gain", 0.0f);
    auto& column = rig.openWith (juce::AudioChannelSet::stereo()).controller;

    column.gainLSlider.setValue (3.0, juce::sendNotificationSync);
    column.gainRSlider.setValue (-5.0, juce::sendNotificationSync);
    pumpMessages();

    column.linkButton.triggerClick(); // on
    pumpMessages();
    ASSERT_EQ (rig.raw ("link_gain"), 1.0f);
    EXPECT_DOUBLE_EQ (column.linkBaseL, 3.0);
    EXPECT_DOUBLE_EQ (column.linkBaseR, -5.0);

    column.gainLSlider.setValue (5.0, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_NEAR (column.gainRSlider.getValue(), -3.0, 1.0e-4);

    // Turning it off records too, and from then on nothing follows.
    column.linkButton.triggerClick();
    pumpMessages();
    column.gainRSlider.setValue (0.0, juce::sendNotificationSync);
    pumpMessages();
    EXPECT_NEAR (column.gainLSlider.getValue(), 5.0, 1.0e-4);
}

TEST (OutputColumnLink, MonoArrangementHasNoLink)
{
    OutputRig rig;
    auto& column = rig.openWith (juce::AudioChannelSet::mono()).controller;

    rig.set ("gain_L", -10.0f);
    pumpMessages();
    EXPECT_EQ (rig.raw ("gain_R"), 0.0f);
    EXPECT_FALSE (column.linkButton.isShowing());
}
}
