// Reset: the column's toggles, every band strip, the input level, the processing mode and the
// output faders return to their start state: both stereo faders to 0 dB whatever the link and
// their offset, the mono fader to 0 dB in the mono arrangement.

#include "OutputRig.h"

using namespace plenvox::test;

namespace
{
// A parameter's value written before the editor opens and the value it must hold after Reset, both
// compared as raw plain values within 1e-4; equal pairs check that Reset leaves that parameter
// alone.
struct ParameterOutcome
{
    const char* id;
    float before, after; // plain values
};

void expectOutcomes (OutputRig& rig, const std::vector<ParameterOutcome>& outcomes)
{
    // The id is streamed into each failure so the message names the parameter that missed.
    for (const auto& o : outcomes)
        EXPECT_NEAR (rig.raw (o.id), o.after, 1.0e-4) << o.id;
}

void setBefore (OutputRig& rig, const std::vector<ParameterOutcome>& outcomes)
{
    // Values are written in the vector's order, through the rig as a host would set them.
    for (const auto& o : outcomes)
        rig.set (o.id, o.before);
}

const std::vector<ParameterOutcome>& commonOutcomes()
{
    // Built once and shared by the stereo and mono tests: Reset returns these in either
    // arrangement, such as process_R 1 to 0 and process_A 0 to 1, which puts the mode back on All.
    static const std::vector<ParameterOutcome> outcomes {
        { "input_level", -12.0f, 0.0f },
        { "process_L", 0.0f, 0.0f },
        { "process_R", 1.0f, 0.0f },
        { "process_M", 0.0f, 0.0f },
        { "process_S", 0.0f, 0.0f },
        { "process_A", 0.0f, 1.0f },
        { "solo_1", 0.0f, 1.0f },
        { "solo_2", 0.0f, 1.0f },
        { "link_MSLR", 0.0f, 1.0f },
        { "frequency_1_1", 12000.0f, 6000.0f },
        { "gain_1_1", 8.0f, 0.0f },
        { "out_1_1", 3.0f, 0.0f },
        { "type_1_1", 3.0f, 0.0f },
        { "button_LE_1_1", 0.0f, 1.0f },
        { "button_MS_1_1", 1.0f, 0.0f },
        { "frequency_2_3", 120.0f, 30.0f },
        { "gain_2_3", -16.0f, 0.0f },
        { "out_2_3", -6.0f, 0.0f },
        { "type_2_3", 5.0f, 0.0f },
        { "button_LE_2_3", 0.0f, 1.0f },
        { "button_HE_2_3", 1.0f, 0.0f },
        { "frequency_2_2", 4000.0f, 500.0f },
    };
    return outcomes;
}

TEST (OutputColumnReset, StereoReturnsEverythingToItsStartState)
{
    // Entries with before equal to after (solo, phase, gain) are the mono arrangement's; link_gain
    // starts and ends at 1.
    const std::vector<ParameterOutcome> stereo {
        { "link_gain", 1.0f, 1.0f },
        { "gain_L", 6.0f, 0.0f },
        { "gain_R", 3.0f, 0.0f },
        { "phase_L", 1.0f, 0.0f },
        { "phase_R", 1.0f, 0.0f },
        { "solo", 0.0f, 0.0f },    // not this arrangement's
        { "phase", 1.0f, 1.0f },
        { "gain", -20.0f, -20.0f },
    };

    OutputRig rig;
    rig.prepare (48000.0, 256);
    setBefore (rig, commonOutcomes());
    setBefore (rig, stereo);
    // Every value is set before the editor opens, so the column and strips are built from them.
    auto& editor = rig.openWith (juce::AudioChannelSet::stereo());
    pumpMessages();

    editor.controller.resetButton.triggerClick();
    // The message loop runs at length before anything is read, so the checks see what Reset
    // posted.
    pumpMessages (100);

    expectOutcomes (rig, commonOutcomes());
    expectOutcomes (rig, stereo);
    // Only the first filter group shows, titled All, matching the selector's All button lit and
    // Right unlit.
    EXPECT_TRUE (editor.filterGroup1.isVisible());
    EXPECT_FALSE (editor.filterGroup2.isVisible());
    EXPECT_EQ (editor.filterGroup1.getText(), "All");
    EXPECT_TRUE (editor.controller.modeSelector.getAllButton().getToggleState());
    EXPECT_FALSE (editor.controller.modeSelector.getRightButton().getToggleState());

    // Every band asked for its default response.
    rig.settle();
    // Covers all six bands, not just the three listed in commonOutcomes; band is 0-based and
    // bandId takes band + 1.
    for (int section : { 1, 2 })
        for (int band = 0; band < 3; ++band)
            EXPECT_EQ (rig.raw (bandId ("type_", section, band + 1)), 0.0f) << section << " " << band;
}

TEST (OutputColumnReset, StereoBringsBothFadersToZeroWhateverTheLinkAndOffset)
{
    // The user sets the faders up with the mouse: Link clicked off, each fader dragged, Link
    // clicked on again where the case wants it linked; then Reset.
    const struct
    {
        const char* name;
        bool linked;
        float left, right; // dB
    } cases[] = {
        { "apart, right pulled down", false, 0.0f, -11.2f },
        { "linked with the right pulled down first", true, 0.0f, -11.2f },
        { "linked, left above right", true, 6.0f, 3.0f },
        { "apart, both at the same level", false, -4.0f, -4.0f },
        { "linked at both ends of the range", true, -96.0f, 12.0f },
        { "apart at both ends of the range", false, 12.0f, -96.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRig rig;
        auto& column = rig.openWith (juce::AudioChannelSet::stereo()).controller;
        pumpMessages();

        // Link starts on, so this first click turns it off and the two drags below move each fader
        // alone.
        column.linkButton.triggerClick();
        pumpMessages();
        ASSERT_FALSE (column.linkButton.getToggleState());

        column.gainLSlider.setValue (c.left, juce::sendNotificationSync);
        column.gainRSlider.setValue (c.right, juce::sendNotificationSync);
        pumpMessages();

        if (c.linked)
        {
            // Clicking Link on records both faders' current levels as bases, offset included.
            column.linkButton.triggerClick();
            pumpMessages();
        }

        // These assertions stop the case if the setup did not land where it should, so a failure
        // after Reset belongs to Reset.
        ASSERT_EQ (rig.raw ("link_gain"), c.linked ? 1.0f : 0.0f);
        ASSERT_NEAR (rig.raw ("gain_L"), c.left, 1.0e-4);
        ASSERT_NEAR (rig.raw ("gain_R"), c.right, 1.0e-4);

        column.resetButton.triggerClick();
        pumpMessages (100);

        // Whatever the case, Reset leaves Link on and both faders at 0 dB.
        EXPECT_EQ (rig.raw ("link_gain"), 1.0f);
        EXPECT_NEAR (rig.raw ("gain_L"), 0.0f, 1.0e-4);
        EXPECT_NEAR (rig.raw ("gain_R"), 0.0f, 1.0e-4);
        EXPECT_NEAR (column.gainLSlider.getValue(), 0.0, 1.0e-4);
        EXPECT_NEAR (column.gainRSlider.getValue(), 0.0, 1.0e-4);

        // Linked level with level: the next drag of one fader takes the other to the same place.
        column.gainLSlider.setValue (-3.0, juce::sendNotificationSync);
        // Both at -3 dB shows the bases were recorded at 0 and 0: in the 6 and 3 dB case, a kept 3
        // dB offset would put the right fader at -6 dB.
        pumpMessages();

        EXPECT_NEAR (rig.raw ("gain_L"), -3.0f, 1.0e-4);
        EXPECT_NEAR (rig.raw ("gain_R"), -3.0f, 1.0e-4);
    }
}

TEST (OutputColumnReset, MonoReturnsTheMonoControls)
{
    // gain_L, gain_R, link_gain and phase_L belong to the stereo arrangement and keep their values
    // here.
    const std::vector<ParameterOutcome> mono {
        { "solo", 0.0f, 1.0f },
        { "phase", 1.0f, 0.0f },
        { "gain", -20.0f, 0.0f },
        { "gain_L", 6.0f, 6.0f },  // not this arrangement's
        { "gain_R", 3.0f, 3.0f },
        { "link_gain", 0.0f, 0.0f },
        { "phase_L", 1.0f, 1.0f },
    };

    OutputRig rig;
    rig.prepare (48000.0, 256);
    setBefore (rig, commonOutcomes());
    setBefore (rig, mono);
    auto& editor = rig.openWith (juce::AudioChannelSet::mono());
    pumpMessages();

    editor.controller.resetButton.triggerClick();
    pumpMessages (100);

    expectOutcomes (rig, commonOutcomes());
    expectOutcomes (rig, mono);
    // The mono column also brings the first filter group back and hides the second.
    EXPECT_TRUE (editor.filterGroup1.isVisible());
    EXPECT_FALSE (editor.filterGroup2.isVisible());
}

TEST (OutputColumnReset, AtTheStartStateChangesNoParameter)
{
    OutputRig rig;
    rig.prepare (48000.0, 256);
    auto& editor = rig.openWith (juce::AudioChannelSet::stereo());
    pumpMessages();

    // A snapshot of every parameter, taken once the opened editor has settled.
    const auto before = rig.allValues();

    editor.controller.resetButton.triggerClick();
    pumpMessages (100);

    const auto after = rig.allValues();

    // Whole-vector equality: Reset at the start state must write no value that differs from the
    // snapshot.
    EXPECT_EQ (after, before);
    EXPECT_TRUE (editor.filterGroup1.isVisible());
    EXPECT_FALSE (editor.filterGroup2.isVisible());
}
}
