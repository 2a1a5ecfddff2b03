// How the editor is built and torn down: createEditor gives our editor, children in their order,
// the panel shown and its title by processing mode and output layout, each strip bound to its
// band's parameters with the bank's keys, the type buttons' first states (one, none or several
// lit, settled before the editor opens, which then writes nothing), the factory presets that
// store a type apart from their lit button, and repeated
// opening and closing with the processor working between (run under AddressSanitizer by the
// sanitizer script).

#include "EditorRig.h"
#include "../eq/CaseName.h"

using namespace plenvox::test;

namespace
{
// Prepares at 48 kHz with 512-sample blocks before opening, then checks the child lists of the
// editor, each section's panel, the first strip of each panel and that strip's type buttons.
TEST (EditorConstruction, BuildsItsChildrenInOrder)
{
    EditorRig rig;
    rig.prepare (48000.0, 512);
    auto& editor = rig.openEditor();

    // Back to front: preset bar, input column, section 2's panel, section 1's panel, output column.
    ASSERT_EQ (editor.getNumChildComponents(), 5);
    EXPECT_EQ (editor.getChildComponent (0), &editor.stateComponent);
    EXPECT_EQ (editor.getChildComponent (1), &editor.inputController);
    EXPECT_EQ (editor.getChildComponent (2), &editor.filterGroup2);
    EXPECT_EQ (editor.getChildComponent (3), &editor.filterGroup1);
    EXPECT_EQ (editor.getChildComponent (4), &editor.controller);

    // Only strip 0 of each section is checked for its four children. The six type buttons are
    // matched by name against typeWords() in order, so a button's position is its type's position
    // in that list, as the first-state test relies on when it reads buttons by index.
    for (int section : { 1, 2 })
    {
        auto& panel = rig.panel (section);
        ASSERT_EQ (panel.getNumChildComponents(), 3);
        EXPECT_EQ (panel.getChildComponent (0), &panel.filter1);
        EXPECT_EQ (panel.getChildComponent (1), &panel.filter2);
        EXPECT_EQ (panel.getChildComponent (2), &panel.filter3);

        auto& strip = rig.strip (section, 0);
        ASSERT_EQ (strip.getNumChildComponents(), 4);
        EXPECT_EQ (strip.getChildComponent (0), &strip.frequencyControl);
        EXPECT_EQ (strip.getChildComponent (1), &strip.gainControl);
        EXPECT_EQ (strip.getChildComponent (2), &strip.typeButtons);
        EXPECT_EQ (strip.getChildComponent (3), &strip.trimKnob);

        auto& buttons = strip.typeButtons;
        ASSERT_EQ (buttons.getNumChildComponents(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (buttons.getChildComponent (i)->getName(), typeWords()[i]);
    }

    // Only the input column's first two children are checked; its child count is not asserted.
    EXPECT_EQ (editor.inputController.getChildComponent (0), &editor.inputController.inputSlider);
    EXPECT_EQ (editor.inputController.getChildComponent (1), &editor.inputController.inputLabel);
}

// One processing mode with its link switch, which section's panel should show, and the title both
// panels should carry.
struct ModeCase
{
    std::string name;
    const char* mode; // L, R, M, S, A, or "" for none
    bool link;
    bool section1Shown;
    const char* title;
};

// Lets GoogleTest print a failing case by its name instead of by its bytes.
void PrintTo (const ModeCase& c, std::ostream* os) { *os << c.name; }

class EditorByMode : public ::testing::TestWithParam<ModeCase> {};

// Exactly one of the two panels is visible, and both carry the same title whichever one shows.
TEST_P (EditorByMode, ShowsTheModesPanelWithItsTitle)
{
    const auto& c = GetParam();
    EditorRig rig;
    rig.setMode (c.mode, c.link);
    rig.openEditor();

    EXPECT_EQ (rig.panel (1).isVisible(), c.section1Shown);
    EXPECT_EQ (rig.panel (2).isVisible(), ! c.section1Shown);
    EXPECT_EQ (rig.panel (1).getText(), c.title);
    EXPECT_EQ (rig.panel (2).getText(), c.title);
}

// L, M and A show section 1, while R, S and no mode show section 2. Link adds "Linked" and its
// absence adds "Only", except for A, which reads "All" either way. For example, "S" unlinked gives
// panel 2 titled "Sides Only".
INSTANTIATE_TEST_SUITE_P (Modes, EditorByMode,
                          ::testing::Values (ModeCase { "leftLinked", "L", true, true, "Left Linked" },
                                             ModeCase { "leftOnly", "L", false, true, "Left Only" },
                                             ModeCase { "rightLinked", "R", true, false, "Right Linked" },
                                             ModeCase { "midOnly", "M", false, true, "Mid Only" },
                                             ModeCase { "sidesLinked", "S", true, false, "Sides Linked" },
                                             ModeCase { "sidesOnly", "S", false, false, "Sides Only" },
                                             ModeCase { "allLinked", "A", true, true, "All" },
                                             ModeCase { "allUnlinked", "A", false, true, "All" },
                                             ModeCase { "noModeOn", "", true, false, "" }),
                          CaseName());

// The layout must be accepted before opening. With a mono output both titles read "Mono" whatever
// the mode, while each panel keeps the outline and text colours asserted here.
TEST (EditorConstruction, MonoOutputTitlesBothPanelsMonoAndKeepsTheirColours)
{
    EditorRig rig;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (rig.processor->setBusesLayout (mono));
    rig.openEditor();

    EXPECT_EQ (rig.panel (1).getText(), "Mono");
    EXPECT_EQ (rig.panel (2).getText(), "Mono");
    EXPECT_TRUE (rig.panel (1).isVisible()); // All is on by default
    EXPECT_EQ (rig.panel (1).findColour (juce::GroupComponent::outlineColourId), juce::Colour (0xffa9b0b7));
    EXPECT_EQ (rig.panel (2).findColour (juce::GroupComponent::outlineColourId), juce::Colour (0xffffa500));
    EXPECT_EQ (rig.panel (2).findColour (juce::GroupComponent::textColourId), juce::Colour (0xffffa500));
}

// isMonoOutput is false for the default layout and again after a disabled output bus is asked for.
// setBusesLayout's result is not checked, so this holds whether or not the processor takes that
// layout.
TEST (EditorConstruction, NoOutputBusCountsAsStereo)
{
    EditorRig rig;
    juce::AudioProcessor::BusesLayout none;
    none.inputBuses.add (juce::AudioChannelSet::stereo());
    none.outputBuses.add (juce::AudioChannelSet::disabled());
    EXPECT_FALSE (ZeziruverezUzAudioProcessorEditor::isMonoOutput (*rig.processor));
    rig.processor->setBusesLayout (none);
    EXPECT_FALSE (ZeziruverezUzAudioProcessorEditor::isMonoOutput (*rig.processor));
}

// A band given by section and zero-based index, with the strip's expected title, its frequency
// knob's range, and the frequency keys the processor describes for it.
struct StripBindingCase
{
    std::string name;
    int section, bandIndex;
    const char* title;
    float lowestFrequency, highestFrequency;
    std::vector<float> frequencyKeys;
};

void PrintTo (const StripBindingCase& c, std::ostream* os) { *os << c.name; }

class StripBinding : public ::testing::TestWithParam<StripBindingCase> {};

TEST_P (StripBinding, TakesItsBandsParametersKeysAndName)
{
    const auto& c = GetParam();
    EditorRig rig;
    // Parameter IDs number bands from one: section 1 with bandIndex 0 gives "1_1", e.g.
    // "frequency_1_1".
    const auto suffix = juce::String (c.section) + "_" + juce::String (c.bandIndex + 1);
    // The values are stored before the editor exists, so the strip must read them when it is
    // built. The frequency is set to the top of its range so the knob's value equals its maximum.
    rig.set ("frequency_" + suffix, c.highestFrequency);
    rig.set ("gain_" + suffix, -8.0f);
    rig.set ("out_" + suffix, 2.5f);
    rig.prepare (48000.0, 512);
    rig.openEditor();
    auto& strip = rig.strip (c.section, c.bandIndex);

    EXPECT_EQ (strip.getText(), c.title);
    EXPECT_EQ (strip.frequencyControl.snapSlider.getMinimum(), c.lowestFrequency);
    EXPECT_EQ (strip.frequencyControl.snapSlider.getMaximum(), c.highestFrequency);
    EXPECT_EQ (strip.frequencyControl.snapSlider.getValue(), c.highestFrequency);
    EXPECT_EQ (strip.gainControl.snapSlider.getValue(), -8.0);
    EXPECT_NEAR (strip.trimKnob.getValue(), 2.5, 1e-6);

    // The frequency keys differ per band, but all three cases share one gain list of eleven keys,
    // from -20 to 20 dB in 4 dB steps.
    const auto description = rig.processor->describeBand (c.section, c.bandIndex);
    EXPECT_EQ (std::vector<float> (description.frequencies.begin(), description.frequencies.end()), c.frequencyKeys);
    const std::vector<float> gainKeys { -20, -16, -12, -8, -4, 0, 4, 8, 12, 16, 20 };
    EXPECT_EQ (std::vector<float> (description.gains.begin(), description.gains.end()), gainKeys);

    // Moving the knob moves its own band's parameter and no other band's.
    strip.gainControl.snapSlider.setValue (4.0, juce::sendNotificationSync);
    // The notification is synchronous, so the parameter has moved before this read without pumping
    // messages.
    EXPECT_FLOAT_EQ (rig.get ("gain_" + suffix), 4.0f);
    // Walks all six bands in one-based numbering. Every gain except the tested band's was never
    // set and must still read 0.
    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
            if (s != c.section || b != c.bandIndex + 1)
            {
                EXPECT_EQ (rig.get (bandId ("gain_", s, b)), 0.0f) << s << b;
            }
}

// In each case the first and last frequency keys are the knob's minimum and maximum, e.g. 6000 and
// 16000 for section 1's HF.
INSTANTIATE_TEST_SUITE_P (Bands, StripBinding,
                          ::testing::Values (StripBindingCase { "section1High", 1, 0, "HF", 6000, 16000, { 6000, 8000, 12000, 16000 } },
                                             StripBindingCase { "section1Middle", 1, 1, "MF", 500, 4000, { 500, 1000, 2000, 4000 } },
                                             StripBindingCase { "section2Low", 2, 2, "LF", 30, 240, { 30, 60, 120, 240 } }),
                          CaseName());

// Band index 1 of section 1 is parameter suffix "1_2". It is given a setting and settled so a
// target response exists. Building the editor must then leave no band pending and that response
// unchanged.
TEST (EditorConstruction, OpeningAsksNoBandForAResponse)
{
    EditorRig rig;
    rig.set ("frequency_1_2", 2000.0f);
    rig.set ("gain_1_2", 8.0f);
    rig.prepare (48000.0, 512);
    rig.settle();
    // Copied before opening, so the later comparison is against the earlier state.
    const juce::AudioBuffer<float> before (rig.band (1, 1)->getTargetResponse());

    rig.openEditor();
    pumpMessages();

    for (int s = 1; s <= 2; ++s)
        for (int b = 0; b < 3; ++b)
            EXPECT_FALSE (rig.band (s, b)->isPending()) << s << b;

    EXPECT_TRUE (sameResponse (rig.band (1, 1)->getTargetResponse(), before));
}

// One starting state for band 2 of section 1: the lit buttons, the type parameter, and the type
// expected to play.
struct FirstStateCase
{
    std::string name;
    std::vector<const char*> buttonsOn; // of band 2 in section 1, as a host sets them
    const char* typeBefore;             // set first
    const char* typeAfter;              // the type the band plays: the host's latest move
};

void PrintTo (const FirstStateCase& c, std::ostream* os) { *os << c.name; }

class TypeButtonsFirstState : public ::testing::TestWithParam<FirstStateCase> {};

TEST_P (TypeButtonsFirstState, OpensOntoThePlayedTypeAndWritesNothing)
{
    const auto& c = GetParam();
    EditorRig rig;
    rig.set ("frequency_1_2", 1000.0f);
    rig.set ("gain_1_2", 12.0f);
    rig.setType (1, 2, c.typeBefore);
    const auto isOn = [&c] (const juce::String& word)
    { return std::find_if (c.buttonsOn.begin(), c.buttonsOn.end(), [&] (auto* on) { return word == on; }) != c.buttonsOn.end(); };

    // Every button parameter of the band is written, lit ones to 1 and the rest to 0, in
    // typeWords() order. So "the host's latest move" is the lit button that comes last in that
    // order.
    for (const auto& word : typeWords())
        rig.set (bandId ((juce::String ("button_") + word + "_").toRawUTF8(), 1, 2), isOn (word) ? 1.0f : 0.0f);

    rig.prepare (48000.0, 512);
    rig.settle();
    pumpMessages();

    // Snapshot taken after the processor has settled, so any later difference can only come from
    // opening the editor.
    const auto before = rig.allValues();
    rig.openEditor();
    pumpMessages();
    EXPECT_EQ (rig.allValues(), before);

    auto& buttons = rig.strip (1, 1).typeButtons;

    // The editor shows what plays; a button the host switched on stays on.
    for (int i = 0; i < 6; ++i)
    {
        // Only the played type's button is toggled on. With none lit, as in "noneLitKeepsTheType",
        // that is still the type parameter's B.
        EXPECT_EQ (dynamic_cast<juce::Button*> (buttons.getChildComponent (i))->getToggleState(), typeWords()[i] == c.typeAfter) << typeWords()[i];

        // A lit parameter stays at 1 even when its button shows off. In "severalLitTheLastWins", B
        // and MS keep 1 while only S shows.
        if (isOn (typeWords()[i]))
        {
            EXPECT_EQ (rig.get (bandId ((juce::String ("button_") + typeWords()[i] + "_").toRawUTF8(), 1, 2)), 1.0f) << typeWords()[i];
        }
    }

    EXPECT_EQ (buttons.getCurrentType(), c.typeAfter);
    // The type parameter keeps the value written first, so in "oneLitTypeApart" it stays at HE's
    // index while S plays.
    EXPECT_EQ (rig.get ("type_1_2"), (float) typeWords().indexOf (c.typeBefore));
    EXPECT_EQ (rig.processor->bandTypes.getPlayedTypeIndex (1), typeWords().indexOf (c.typeAfter));

    // The band plays the lit button's type.
    expectPlaysAsAFreshProcessor (rig, 48000.0, 512);
}

INSTANTIATE_TEST_SUITE_P (
    Buttons, TypeButtonsFirstState,
    ::testing::Values (FirstStateCase { "oneLitMatchingType", { "MS" }, "MS", "MS" },
                       FirstStateCase { "oneLitTypeApart", { "S" }, "HE", "S" },
                       FirstStateCase { "noneLitKeepsTheType", {}, "B", "B" },
                       FirstStateCase { "severalLitTheLastWins", { "B", "MS", "S" }, "B", "S" }),
    CaseName());

// The editor is open before the preset loads, so the open strip must follow the load rather than
// read it at construction.
TEST (EditorConstruction, FactoryPresetPlaysItsLitButtonWhileTheEditorIsOpen)
{
    // The first factory preset after the placeholder (position 2) stores band 2 of section 1 with
    // B lit and the type at HE's value.
    EditorRig rig;
    rig.set ("frequency_1_2", 1000.0f);
    rig.prepare (48000.0, 512);
    rig.settle();
    rig.openEditor();

    // pumpMessages lets the updates posted by the load reach the open strip before the checks.
    rig.processor->presetBank.loadPreset (2);
    pumpMessages();

    // The lit button decides: B lit, the type at B.
    EXPECT_EQ (rig.get ("button_B_1_2"), 1.0f);
    EXPECT_EQ (rig.get ("type_1_2"), 1.0f);
    EXPECT_TRUE (rig.strip (1, 1).typeButtons.buttonB.getToggleState());
    EXPECT_EQ (rig.strip (1, 1).typeButtons.getCurrentType(), "B");

    // Reopening the editor changes nothing, and the band plays B.
    const auto before = rig.allValues();
    rig.closeEditor();
    rig.openEditor();
    pumpMessages();
    EXPECT_EQ (rig.allValues(), before);
    EXPECT_TRUE (rig.strip (1, 1).typeButtons.buttonB.getToggleState());
    expectPlaysAsAFreshProcessor (rig, 48000.0, 512);
}

// Opening before the first prepare must work. Then each of 12 rounds works a strip chosen by
// round: sections alternate and bands cycle, so round 5 uses section 2, band 2. Each round mixes
// synchronous and posted notifications with a host-side gain change.
TEST (EditorTeardown, OpensAndClosesWhileTheProcessorWorks)
{
    EditorRig rig;
    rig.openEditor(); // before the first prepare
    rig.closeEditor();
    rig.prepare (44100.0, 256);

    for (int round = 0; round < 12; ++round)
    {
        auto& editor = rig.openEditor();
        auto& strip = rig.strip (1 + round % 2, round % 3);
        strip.frequencyControl.snapSlider.setValue (strip.frequencyControl.snapSlider.getMaximum(), juce::sendNotificationSync);
        strip.typeButtons.buttonMS.triggerClick();
        strip.trimKnob.setValue (1.0, juce::sendNotificationAsync);
        editor.inputController.inputSlider.setValue (-3.0, juce::sendNotificationAsync);
        rig.set (bandId ("gain_", 1, 1), (float) round - 6.0f);
        rig.settle (256);

        // Some rounds close with posted clicks and notifications still waiting.
        if (round % 3 != 0)
            pumpMessages (10);

        rig.closeEditor();
        rig.settle (256);
    }

    // Delivers anything still queued. Round 11 pumps before closing, so at least its posted -3 dB
    // input change has reached the parameter.
    pumpMessages (10);
    EXPECT_EQ (rig.get ("input_level"), -3.0f);
}
} // namespace
