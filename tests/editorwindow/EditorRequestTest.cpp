// The editor's way to the bands, against the embedded bank: moving a frequency or gain knob (as
// the user does and through its parameter) and selecting each type (by a click and through the
// button's parameter) makes the band take the bank's response for its type, frequency and gain,
// and after its switch it plays what a processor prepared with the same values plays. The type
// parameter follows the buttons; the trim knob and the type parameter alone ask for nothing.

#include "EditorRig.h"
#include "../eq/CaseName.h"

#include <functional>

using namespace plenvox::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct RequestCase
{
    std::string name;
    int section, bandIndex;
    std::function<void (EditorRig&, FilterComponent&)> act;
    // The band's setting afterwards.
    const char* type;
    std::uint32_t frequency;
    int gain;
    bool userClick = false; // a user's click asks the band directly, before any block runs
};

void PrintTo (const RequestCase& c, std::ostream* os) { *os << c.name; }

class EditorRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P (EditorRequests, MakeTheBandPlayTheBanksResponse)
{
    const auto& c = GetParam();
    EditorRig rig;
    const auto band = c.bandIndex + 1;

    // A starting point that differs from every case's target in the quantity the case changes.
    rig.arrive ([&]
    {
        rig.set (bandId ("frequency_", c.section, band), band == 1 ? 8000.0f : band == 2 ? 1000.0f : 60.0f);
        rig.set (bandId ("gain_", c.section, band), 4.0f);
        rig.setType (c.section, band, "MB");
        rig.set (bandId ("button_LE_", c.section, band), 0.0f);
        rig.set (bandId ("button_MB_", c.section, band), 1.0f);
    });
    rig.prepare (sampleRate, blockSize);
    rig.settle (blockSize);
    rig.openEditor();

    c.act (rig, rig.strip (c.section, c.bandIndex));
    pumpMessages();

    if (c.userClick)
    {
        // Asked directly: the bank's response for the band's values waits for the audio thread.
        const auto& expected = *embeddedBankAt (sampleRate)->getBandResponses ((std::uint32_t) band).at (c.frequency).at (c.type).at (c.gain);
        EXPECT_TRUE (rig.band (c.section, c.bandIndex)->isPending());
        EXPECT_TRUE (sameResponse (rig.band (c.section, c.bandIndex)->getTargetResponse(), expected));
    }

    rig.settle (blockSize); // a host's buttons move the type parameter from the next block

    EXPECT_FLOAT_EQ (rig.get (bandId ("frequency_", c.section, band)), (float) c.frequency);
    EXPECT_FLOAT_EQ (rig.get (bandId ("gain_", c.section, band)), (float) c.gain);
    EXPECT_EQ (rig.get (bandId ("type_", c.section, band)), (float) typeWords().indexOf (c.type));
    expectPlaysAsAFreshProcessor (rig, sampleRate, blockSize);
}

void moveKnob (juce::Slider& knob, double value) { knob.setValue (value, juce::sendNotificationSync); }

void clickButton (juce::Button& button)
{
    button.triggerClick(); // posted; handled as a user's click when the message loop runs
    pumpMessages();
}

void setTypeButtonParameter (EditorRig& rig, int section, int band, const juce::String& word)
{
    // As a host or a preset does: the lit button's parameter off, then the new one's on.
    for (const auto& other : typeWords())
        if (other != word && rig.get (bandId ((juce::String ("button_") + other + "_").toRawUTF8(), section, band)) != 0.0f)
            rig.set (bandId ((juce::String ("button_") + other + "_").toRawUTF8(), section, band), 0.0f);

    rig.set (bandId ((juce::String ("button_") + word + "_").toRawUTF8(), section, band), 1.0f);
}

std::vector<RequestCase> requestCases()
{
    std::vector<RequestCase> cases {
        { "frequencyKnobByUser", 1, 0, [] (EditorRig&, FilterComponent& s) { moveKnob (s.frequencyControl.snapSlider, 12000.0); }, "MB", 12000, 4 },
        { "frequencyKnobByParameter", 2, 2, [] (EditorRig& r, FilterComponent&) { r.set ("frequency_2_3", 240.0f); }, "MB", 240, 4 },
        { "gainKnobByUser", 2, 1, [] (EditorRig&, FilterComponent& s) { moveKnob (s.gainControl.snapSlider, -16.0); }, "MB", 1000, -16 },
        { "gainKnobByParameter", 1, 1, [] (EditorRig& r, FilterComponent&) { r.set ("gain_1_2", 20.0f); }, "MB", 1000, 20 },
        { "clickOnTheLitButton", 1, 2, [] (EditorRig&, FilterComponent& s) { clickButton (s.typeButtons.buttonMB); }, "MB", 60, 4, true },
    };

    for (int i = 0; i < 6; ++i)
    {
        const auto* word = typeWords()[i].toRawUTF8();
        cases.push_back ({ std::string ("click") + word, 1, 1,
                           [i] (EditorRig&, FilterComponent& s) { clickButton (*dynamic_cast<juce::Button*> (s.typeButtons.getChildComponent (i))); },
                           word, 1000, 4, true });
        cases.push_back ({ std::string ("parameter") + word, 2, 0,
                           [word] (EditorRig& r, FilterComponent&) { setTypeButtonParameter (r, 2, 1, word); }, word, 8000, 4 });
    }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (Actions, EditorRequests, ::testing::ValuesIn (requestCases()), CaseName());

TEST (EditorRequests, ClickingEachTypeInTurnLeavesTheTypeParameterAtItsChoice)
{
    EditorRig rig;
    rig.prepare (sampleRate, blockSize);
    rig.openEditor();
    auto& buttons = rig.strip (2, 2).typeButtons;
    auto& type = rig.parameter ("type_2_3");

    for (int i = 0; i < 6; ++i)
    {
        clickButton (*dynamic_cast<juce::Button*> (buttons.getChildComponent (i)));
        EXPECT_FLOAT_EQ (type.getValue(), 0.2f * (float) i) << typeWords()[i];
        EXPECT_EQ (buttons.getCurrentType(), typeWords()[i]);

        // A saved state carries the clicked type, and restoring it builds the band with it.
        EditorRig restored;
        restored.restoreState (rig.saveState());
        restored.prepare (sampleRate, blockSize);
        EXPECT_EQ (restored.processor->getCurrentTypeNames()[1][2], typeWords()[i]);
    }
}

TEST (EditorRequests, TrimKnobAndTypeParameterAloneAskForNothing)
{
    EditorRig rig;
    rig.prepare (sampleRate, blockSize);
    rig.settle (blockSize);
    rig.openEditor();

    rig.strip (1, 0).trimKnob.setValue (3.0, juce::sendNotificationSync);
    rig.set ("out_2_2", -2.0f);
    rig.setType (1, 2, "S");
    pumpMessages();

    for (int s = 1; s <= 2; ++s)
        for (int b = 0; b < 3; ++b)
            EXPECT_FALSE (rig.band (s, b)->isPending()) << s << b;

    EXPECT_FLOAT_EQ (rig.get ("out_1_1"), 3.0f);

    // The next knob move asks for the type the parameter names now.
    moveKnob (rig.strip (1, 1).gainControl.snapSlider, 8.0);
    expectPlaysAsAFreshProcessor (rig, sampleRate, blockSize);
}

TEST (EditorRequests, ResetPutsTheBandBackToItsDefaultsAndLE)
{
    EditorRig rig;
    rig.set ("frequency_1_2", 2000.0f);
    rig.set ("gain_1_2", 8.0f);
    rig.set ("out_1_2", 3.0f);
    rig.set ("button_LE_1_2", 0.0f);
    rig.set ("button_S_1_2", 1.0f);
    rig.setType (1, 2, "S");
    rig.prepare (sampleRate, blockSize);
    rig.settle (blockSize);
    rig.openEditor();
    auto& strip = rig.strip (1, 1);

    strip.resetToDefaults();

    // The controls move at once; the parameters and the band follow on the message loop.
    EXPECT_EQ (strip.frequencyControl.snapSlider.getValue(), 500.0);
    EXPECT_EQ (strip.gainControl.snapSlider.getValue(), 0.0);
    EXPECT_EQ (strip.trimKnob.getValue(), 0.0);
    EXPECT_EQ (rig.get ("frequency_1_2"), 2000.0f);
    pumpMessages (150);

    EXPECT_EQ (rig.get ("frequency_1_2"), 500.0f);
    EXPECT_EQ (rig.get ("gain_1_2"), 0.0f);
    EXPECT_EQ (rig.get ("out_1_2"), 0.0f);
    EXPECT_EQ (rig.get ("type_1_2"), 0.0f);
    EXPECT_TRUE (strip.typeButtons.buttonLE.getToggleState());
    EXPECT_EQ (rig.get ("button_S_1_2"), 0.0f);

    // The LE click, handled last, asked for LE at the defaults.
    const auto& expected = *embeddedBankAt (sampleRate)->getBandResponses (2).at (500).at ("LE").at (0);
    EXPECT_TRUE (sameResponse (rig.band (1, 1)->getTargetResponse(), expected));
    expectPlaysAsAFreshProcessor (rig, sampleRate, blockSize);
}

TEST (EditorAcceptance, MiddleBandToBAtOneKilohertzPlus20RaisesTheToneAsAFreshProcessorDoes)
{
    EditorRig rig;
    rig.prepare (sampleRate, blockSize);
    rig.settle (blockSize);
    auto& editor = rig.openEditor();
    auto& strip = editor.filterGroup1.filter2;

    const int length = blockSize * 60;
    juce::AudioBuffer<float> input (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample (ch, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

    const auto flat = rig.run (input, blockSize);

    // Through the controls, as the user does: the B button, the frequency knob, the gain knob.
    clickButton (strip.typeButtons.buttonB);
    moveKnob (strip.frequencyControl.snapSlider, 1000.0);
    moveKnob (strip.gainControl.snapSlider, 20.0);
    pumpMessages();

    const auto boosted = rig.run (input, blockSize);
    const auto reference = freshProcessorOutput (rig, input, sampleRate, blockSize);
    const auto settled = blockSize * 6 + longestResponse (sampleRate);
    ASSERT_LT (settled, length / 2);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (maxDifference (boosted, ch, reference, ch, settled), 1e-5) << "channel " << ch;

    const auto from = length / 2, span = length - from;
    const auto levelDb = [&] (const juce::AudioBuffer<float>& b)
    { return 20.0 * std::log10 (std::abs (toneAmplitude (b.getReadPointer (0), from, span, 1000.0, sampleRate))); };
    EXPECT_GT (levelDb (boosted) - levelDb (flat), 3.0);
}
} // namespace
