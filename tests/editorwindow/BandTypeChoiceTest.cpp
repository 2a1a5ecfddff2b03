// A person's choice of a band's type always plays, whatever the plug-in wrote before: a choice in
// the host's own controls (its type control or one of its six type switches) or a click on the
// editor's type buttons, each made at a person's pace, half a second of host blocks after the one
// before. Every band of both sections goes through the same actions, with the editor open the
// whole time, or opened only for a click and closed again. From the block after the last action
// the processor plays the chosen type, the editor lights it, the band's parameters that the host
// did not set itself name it, and once the new response has taken over, the output is that of a
// processor prepared with the chosen type.

#include "EditorRig.h"
#include "helpers/SimulatedHost.h"

#include <map>
#include <ostream>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksBetweenActions = 47; // half a second at 48 kHz

enum class Who { hostType, hostSwitch, editor };

struct Action
{
    Who who;
    const char* type;
    bool on = true; // for a host's switch
};

struct ChoiceCase
{
    std::string name;
    std::vector<Action> actions; // in the person's order, starting from every band on LE
    const char* plays;
};

void PrintTo (const ChoiceCase& c, std::ostream* os) { *os << c.name; }

Action hostType (const char* type) { return { Who::hostType, type }; }
Action hostSwitch (const char* type, bool on) { return { Who::hostSwitch, type, on }; }
Action editor (const char* type) { return { Who::editor, type }; }

const ChoiceCase choiceCases[] {
    { "editorBThenHostTypeLE", { editor ("B"), hostType ("LE") }, "LE" },
    { "editorBThenHostSwitchLEOn", { editor ("B"), hostSwitch ("LE", true) }, "LE" },
    { "hostSwitchSOnThenHostTypeLE", { hostSwitch ("S", true), hostType ("LE") }, "LE" },
    { "hostTypeMBThenHostSwitchLEOn", { hostType ("MB"), hostSwitch ("LE", true) }, "LE" },
    { "hostTypeSThenEditorBThenHostTypeSAgain", { hostType ("S"), editor ("B"), hostType ("S") }, "S" },
    { "hostTypeMBThenEditorLEThenHostTypeMBAgain", { hostType ("MB"), editor ("LE"), hostType ("MB") }, "MB" },
    { "hostSwitchHEOnAndOffThenHostTypeLE", { hostSwitch ("HE", true), hostSwitch ("HE", false), hostType ("LE") }, "LE" },
    { "editorBThenHostTypeMB", { editor ("B"), hostType ("MB") }, "MB" },
    // The host holds what a click wrote: with the clicked switch turned off, it holds none on.
    { "hostSwitchMBOnThenEditorSThenHostSwitchSOff", { hostSwitch ("MB", true), editor ("S"), hostSwitch ("S", false) }, "S" },
    { "hostSwitchHEOnThenEditorMBThenHostSwitchMBOff", { hostSwitch ("HE", true), editor ("MB"), hostSwitch ("MB", false) }, "MB" },
    { "hostSwitchBOnThenEditorHEThenHostSwitchHEOff", { hostSwitch ("B", true), editor ("HE"), hostSwitch ("HE", false) }, "HE" },
};

juce::String typeId (int section, int band) { return bandId ("type_", section, band); }

juce::String switchId (const juce::String& type, int section, int band)
{
    return bandId ((juce::String ("button_") + type + "_").toRawUTF8(), section, band);
}

/** Every band at +12 dB (8 kHz, 1 kHz, 100 Hz), where the six types sound apart. */
template <typename Rig>
void setBands (const Rig& rig)
{
    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
        {
            rig.set (bandId ("frequency_", s, b), b == 1 ? 8000.0f : b == 2 ? 1000.0f : 100.0f);
            rig.set (bandId ("gain_", s, b), 12.0f);
        }
}

class PersonsChoice : public ::testing::TestWithParam<std::tuple<ChoiceCase, bool>> {};

TEST_P (PersonsChoice, PlaysFromTheNextBlockAndIsShownEverywhere)
{
    const auto& [c, editorStaysOpen] = GetParam();
    const auto chosen = typeWords().indexOf (c.plays);

    EditorRig rig;
    rig.arrive ([&rig] { setBands (rig); });
    rig.prepare (sampleRate, blockSize);
    SimulatedHost host (*rig.processor);
    juce::AudioBuffer<float> block (2, blockSize);

    const auto runBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            host.beforeBlock();
            block.clear();
            rig.process (block);
        }

        pumpMessages (10); // the editor follows what the processor tells it
    };

    runBlocks (8);

    if (editorStaysOpen)
        rig.openEditor();

    // Per band parameter id: whether the host set it last (so it keeps the host's value).
    std::map<juce::String, bool> hostsLast;

    for (const auto& action : c.actions)
    {
        runBlocks (blocksBetweenActions);

        if (action.who == Who::editor && ! editorStaysOpen)
            rig.openEditor();

        for (int s = 1; s <= 2; ++s)
            for (int b = 1; b <= 3; ++b)
            {
                const auto word = juce::String (action.type);

                if (action.who == Who::hostType)
                {
                    host.write (typeId (s, b), (float) typeWords().indexOf (word));
                    hostsLast[typeId (s, b)] = true;
                }
                else if (action.who == Who::hostSwitch)
                {
                    host.write (switchId (word, s, b), action.on ? 1.0f : 0.0f);
                    hostsLast[switchId (word, s, b)] = true;
                }
                else
                {
                    auto& button = *dynamic_cast<juce::Button*> (rig.strip (s, b - 1).typeButtons.getChildComponent (typeWords().indexOf (word)));
                    button.triggerClick(); // a user's click, handled when the message loop runs
                    pumpMessages (10);

                    for (const auto& type : typeWords())
                        hostsLast[switchId (type, s, b)] = false;

                    hostsLast[typeId (s, b)] = false;
                }
            }

        if (action.who == Who::editor && ! editorStaysOpen)
            rig.closeEditor();
    }

    // The next block plays the choice (its response takes over after the warm-up).
    runBlocks (1);

    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ (typeWords()[rig.processor->bandTypes.getPlayedTypeIndex (slot)], c.plays) << "band slot " << slot;

    runBlocks (8);

    if (! editorStaysOpen)
        rig.openEditor();

    pumpMessages (50);

    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
        {
            SCOPED_TRACE ("band " + std::to_string (s) + "_" + std::to_string (b));
            auto& panel = rig.strip (s, b - 1).typeButtons;
            EXPECT_EQ (panel.getCurrentType(), c.plays);

            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (dynamic_cast<juce::Button*> (panel.getChildComponent (i))->getToggleState(), i == chosen) << typeWords()[i] << " lit";

            // What the host reads back: the chosen type, where the host did not set a value itself.
            if (! hostsLast[typeId (s, b)])
            {
                EXPECT_EQ (rig.get (typeId (s, b)), (float) chosen) << "type";
            }

            for (int i = 0; i < 6; ++i)
            {
                if (! hostsLast[switchId (typeWords()[i], s, b)])
                {
                    EXPECT_EQ (rig.get (switchId (typeWords()[i], s, b)), i == chosen ? 1.0f : 0.0f) << "switch " << typeWords()[i];
                }
            }
        }

    // What is heard: every band's response of the chosen type, as a processor prepared with it plays.
    ProcessorRig reference;
    reference.arrive ([&]
    {
        setBands (reference);

        for (int s = 1; s <= 2; ++s)
            for (int b = 1; b <= 3; ++b)
            {
                for (int i = 0; i < 6; ++i)
                    reference.set (switchId (typeWords()[i], s, b), i == chosen ? 1.0f : 0.0f);

                reference.set (typeId (s, b), (float) chosen);
            }
    });
    reference.prepare (sampleRate, blockSize);

    const auto settled = blockSize * 6 + longestResponse (sampleRate);
    const auto input = makeNoise (2, settled + blockSize * 8, 5, 0.25f);
    const auto output = rig.run (input, blockSize);
    const auto expected = reference.run (input, blockSize);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (maxDifference (output, ch, expected, ch, settled), 1e-5) << "channel " << ch;
}

//==============================================================================
// Where a held lane ends and a person begins: a host sets a lane's value back with the changes of
// the block right after the plug-in's write made at a block's start, and with those of one of the
// next two blocks after a click (it may learn of a click only after it has handed over the changes
// of the block that is running). The same value set any later is a person's choice, and so is one
// set after either write while the host had stopped running blocks.
struct ResendCase
{
    std::string name;
    bool afterClick;          // the plug-in's write: a click on B, or the band following a host's S switch
    int blocksBeforeSetBack;  // blocks run between that write and the host setting the type to LE
    const char* plays;
    bool hostIdleAfterWrite = false; // no blocks for a while after the plug-in's write
};

void PrintTo (const ResendCase& c, std::ostream* os) { *os << c.name; }

class LaneSetBack : public ::testing::TestWithParam<ResendCase> {};

TEST_P (LaneSetBack, MovesNothingOnlyRightAfterThePluginsWrite)
{
    const auto& c = GetParam();
    EditorRig rig;
    rig.arrive ([&rig] { setBands (rig); });
    rig.prepare (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    const auto runBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            block.clear();
            rig.process (block);
        }
    };

    runBlocks (8);

    if (c.afterClick)
    {
        rig.processor->bandTypes.selectByUser (1, typeWords().indexOf ("B"));
    }
    else
    {
        rig.set (switchId ("S", 1, 2), 1.0f);
        runBlocks (1); // whose start writes the type S
    }

    if (c.hostIdleAfterWrite)
        pumpMessages (4 * (int) BandTypeSync::idleAudioMs);

    ASSERT_NE (rig.get (typeId (1, 2)), 0.0f) << "the plug-in has written the type";
    runBlocks (c.blocksBeforeSetBack);
    rig.set (typeId (1, 2), (float) typeWords().indexOf ("LE"));
    runBlocks (1);

    EXPECT_EQ (typeWords()[rig.processor->bandTypes.getPlayedTypeIndex (1)], c.plays);
}

INSTANTIATE_TEST_SUITE_P (Window, LaneSetBack,
                          ::testing::Values (ResendCase { "withTheNextBlockAfterAFollowingWrite", false, 0, "S" },
                                             ResendCase { "aBlockLaterAfterAFollowingWrite", false, 1, "LE" },
                                             ResendCase { "withTheNextBlockAfterAClick", true, 0, "B" },
                                             ResendCase { "withTheSecondBlockAfterAClick", true, 1, "B" },
                                             ResendCase { "withTheThirdBlockAfterAClick", true, 2, "LE" },
                                             ResendCase { "withTheNextBlockAfterAClickAndAPause", true, 0, "LE", true },
                                             ResendCase { "withTheNextBlockAfterAFollowingWriteAndAPause", false, 0, "LE", true }),
                          [] (const auto& testCase) { return testCase.param.name; });

INSTANTIATE_TEST_SUITE_P (Table, PersonsChoice, ::testing::Combine (::testing::ValuesIn (choiceCases), ::testing::Bool()),
                          [] (const auto& testCase)
                          { return std::get<0> (testCase.param).name + (std::get<1> (testCase.param) ? "_editorOpen" : "_editorOpenedToClick"); });
} // namespace
