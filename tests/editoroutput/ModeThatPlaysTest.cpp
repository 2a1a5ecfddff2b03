// The processing mode that plays when several of the five mode switches are on, and the editor
// beside it: the processor plays the first switch on in the routing order Mid, Sides, Left,
// Right, All; the editor lights that mode and shows its panel, and never writes a switch to make
// the parameters agree. Opening it and a host's moves change no parameter and no sample: every
// render with the editor open equals, bit for bit, the same render with it closed. Only a click
// writes, as the user's change with gestures.

#include "../eq/CaseName.h"
#include "OutputRig.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocksPerStage = 12; // more than the five blocks a band needs to switch in

const char* const modeIds[] { "process_L", "process_R", "process_M", "process_S", "process_A" };

/** The parameter id of a mode letter (L, R, M, S, A). */
juce::String modeId (const char* letter) { return juce::String ("process_") + letter; }

/** Records what the plug-in tells its host of its own accord: every parameter change and every
    gesture it reports, except the report of the parameter that the host is writing at that
    moment. Reports may come on any thread. */
class PluginWrites : private juce::AudioProcessorListener
{
public:
    explicit PluginWrites (juce::AudioProcessor& processorToWatch) : processor (processorToWatch) { processor.addListener (this); }
    ~PluginWrites() override { processor.removeListener (this); }

    /** Sets a parameter's plain value as a host does, on the calling thread. */
    void hostWrite (juce::RangedAudioParameter& parameter, float plainValue)
    {
        hostIndex = parameter.getParameterIndex();
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
        hostIndex = -1;
    }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return writes;
    }

private:
    void record (int index, const juce::String& what)
    {
        if (index == hostIndex)
            return;

        const juce::ScopedLock sl (lock);
        writes.add (what.replace ("%", idOf (index)));
    }

    juce::String idOf (int index) const
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return ranged->paramID;

        return juce::String (index);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // Switches print as 0 and 1.
        record (index, "% = " + (value == std::floor (value) ? juce::String ((int) value) : juce::String (value)));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { record (index, "begin %"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { record (index, "end %"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::atomic<int> hostIndex { -1 };
    juce::CriticalSection lock;
    juce::StringArray writes;
};

/** A prepared processor whose two sections sound apart, so that the routes differ: band 1_2 at
    +12 dB and band 2_2 at -12 dB, both at 1 kHz. The mode switches named are on, the others off. */
struct ModeRig : OutputRig
{
    ModeRig (const std::vector<const char*>& switchesOn, bool link)
    {
        set ("frequency_1_2", 1000.0f);
        set ("gain_1_2", 12.0f);
        set ("frequency_2_2", 1000.0f);
        set ("gain_2_2", -12.0f);

        for (const auto* id : modeIds)
        {
            auto on = false;

            for (const auto* onId : switchesOn)
                on = on || juce::String (onId) == id;

            set (id, on ? 1.0f : 0.0f);
        }

        set ("link_MSLR", link ? 1.0f : 0.0f);
        prepare (rate, blockSize);
    }

    /** Renders stage `stage` of the noise (0.2 peak, its own for each stage) onto `output`. */
    void renderStage (int stage, juce::AudioBuffer<float>& output) const
    {
        const auto input = makeNoise (2, blockSize * blocksPerStage, (std::uint64_t) (100 + stage), 0.2f);
        const auto rendered = run (input, blockSize);
        const auto start = output.getNumSamples();
        output.setSize (2, start + rendered.getNumSamples(), true);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, rendered, ch, 0, rendered.getNumSamples());
    }
};

/** Whether two renders are equal bit for bit; the largest difference goes into `why`. */
::testing::AssertionResult sameRender (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return ::testing::AssertionFailure() << "lengths " << a.getNumSamples() << " and " << b.getNumSamples();

    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return ::testing::AssertionFailure() << "channel " << ch << " differs by up to " << maxDifference (a, ch, b, ch);

    return ::testing::AssertionSuccess();
}

/** The mode button lit (L, R, M, S, A), "" when none is, "several" when more than one is. */
juce::String litMode (MSLRComponent& selector)
{
    const std::pair<const char*, juce::Button*> buttons[] {
        { "L", &selector.getLeftButton() }, { "R", &selector.getRightButton() }, { "M", &selector.getMidButton() },
        { "S", &selector.getSideButton() }, { "A", &selector.getAllButton() },
    };

    juce::String lit;

    for (const auto& [letter, button] : buttons)
        if (button->getToggleState())
            lit = lit.isEmpty() ? juce::String (letter) : juce::String ("several");

    return lit;
}

/** Checks the panel that shows `mode` (L, R, M, S, A) in the stereo editor: section 1's for
    Left, Mid and All, section 2's for Right and Sides, titled by the mode and the link. */
void expectPanelShows (OutputRig& rig, const juce::String& mode, bool link)
{
    struct Row
    {
        const char* mode;
        int panel;
        const char* linked;
        const char* only;
    };

    static const Row rows[] {
        { "L", 1, "Left Linked", "Left Only" }, { "R", 2, "Right Linked", "Right Only" }, { "M", 1, "Mid Linked", "Mid Only" },
        { "S", 2, "Sides Linked", "Sides Only" }, { "A", 1, "All", "All" },
    };

    for (const auto& row : rows)
    {
        if (mode != row.mode)
            continue;

        auto& shown = rig.panel (row.panel);
        auto& hidden = rig.panel (3 - row.panel);
        EXPECT_TRUE (shown.isVisible());
        EXPECT_FALSE (hidden.isVisible());
        EXPECT_EQ (shown.getText(), link ? row.linked : row.only);
    }
}

//==============================================================================
// Two switches on: every pair of the five, with the link on and off.

struct TwoSwitches
{
    std::string name;
    const char* first;
    const char* second;
    bool link;
    const char* plays; // the first of the two in the order Mid, Sides, Left, Right, All
};

void PrintTo (const TwoSwitches& c, std::ostream* os) { *os << c.name; }

std::vector<TwoSwitches> twoSwitchCases()
{
    const struct
    {
        const char* name;
        const char* first;
        const char* second;
        const char* plays;
    } pairs[] {
        { "LeftAndRight", "L", "R", "L" }, { "LeftAndMid", "L", "M", "M" },   { "LeftAndSides", "L", "S", "S" },
        { "LeftAndAll", "L", "A", "L" },   { "RightAndMid", "R", "M", "M" },  { "RightAndSides", "R", "S", "S" },
        { "RightAndAll", "R", "A", "R" },  { "MidAndSides", "M", "S", "M" },  { "MidAndAll", "M", "A", "M" },
        { "SidesAndAll", "S", "A", "S" },
    };

    std::vector<TwoSwitches> cases;

    for (const auto link : { false, true })
        for (const auto& p : pairs)
            cases.push_back ({ std::string (p.name) + (link ? "_LinkOn" : "_LinkOff"), p.first, p.second, link, p.plays });

    return cases;
}

class TwoSwitchesOn : public ::testing::TestWithParam<TwoSwitches> {};

TEST_P (TwoSwitchesOn, OpeningTheEditorWritesNothingChangesNoSampleAndLightsTheModeThatPlays)
{
    const auto& c = GetParam();
    const auto firstId = modeId (c.first), secondId = modeId (c.second);

    // Never opened.
    juce::AudioBuffer<float> closed (2, 0);
    {
        ModeRig rig ({ firstId.toRawUTF8(), secondId.toRawUTF8() }, c.link);
        rig.renderStage (0, closed);
        pumpMessages (20);
        rig.renderStage (1, closed);
    }

    // Opened between the two stages.
    juce::AudioBuffer<float> opened (2, 0);
    {
        ModeRig rig ({ firstId.toRawUTF8(), secondId.toRawUTF8() }, c.link);
        rig.renderStage (0, opened);

        const auto before = rig.allValues();
        const PluginWrites writes (*rig.processor);
        rig.openWith (juce::AudioChannelSet::stereo());
        pumpMessages (20);

        EXPECT_EQ (writes.get().joinIntoString (", "), "");
        EXPECT_EQ (rig.allValues(), before);
        EXPECT_EQ (litMode (rig.selector()), c.plays);
        expectPanelShows (rig, c.plays, c.link);

        rig.renderStage (1, opened);
    }

    EXPECT_TRUE (sameRender (opened, closed));

    // The lit mode is what plays: the pair sounds as that mode's switch alone.
    juce::AudioBuffer<float> alone (2, 0);
    {
        const auto id = modeId (c.plays);
        ModeRig rig ({ id.toRawUTF8() }, c.link);
        rig.renderStage (0, alone);
        pumpMessages (20);
        rig.renderStage (1, alone);
    }

    EXPECT_TRUE (sameRender (closed, alone));
}

INSTANTIATE_TEST_SUITE_P (EveryPair, TwoSwitchesOn, ::testing::ValuesIn (twoSwitchCases()), CaseName());

//==============================================================================
// A host's moves of the switches, with the editor open and closed.

struct HostMove
{
    const char* id;
    float value;
};

enum class Delivery
{
    messageThread, // the host's generic controls
    hostThread     // a lane, written on a thread of the host's
};

struct MoveSequence
{
    std::string name;
    std::vector<HostMove> moves; // from the defaults: All and the link on
    const char* plays;           // what plays after the last move ("" for nothing)
    bool linkAfter;
    Delivery delivery;
};

void PrintTo (const MoveSequence& c, std::ostream* os) { *os << c.name; }

std::vector<MoveSequence> moveSequences()
{
    const struct
    {
        const char* name;
        std::vector<HostMove> moves;
        const char* plays;
        bool linkAfter;
    } sequences[] {
        { "RightOnLeftOnLeftOff", { { "process_R", 1 }, { "process_L", 1 }, { "process_L", 0 } }, "R", true },
        { "MidOnSidesOnMidOff", { { "process_M", 1 }, { "process_S", 1 }, { "process_M", 0 } }, "S", true },
        { "LinkOffSidesOnAllOffSidesOff", { { "link_MSLR", 0 }, { "process_S", 1 }, { "process_A", 0 }, { "process_S", 0 } }, "", false },
        { "LinkOffAllOffRightOnAllOn", { { "link_MSLR", 0 }, { "process_A", 0 }, { "process_R", 1 }, { "process_A", 1 } }, "R", false },
        { "LinkOffSidesOnLeftOnSidesOff", { { "link_MSLR", 0 }, { "process_S", 1 }, { "process_L", 1 }, { "process_S", 0 } }, "L", false },
        { "EveryModeOnThenAllOff", { { "process_L", 1 }, { "process_R", 1 }, { "process_M", 1 }, { "process_S", 1 }, { "process_A", 0 } }, "M", true },
        { "LinkOffLeftOnLinkOn", { { "link_MSLR", 0 }, { "process_L", 1 }, { "link_MSLR", 1 } }, "L", true },
    };

    std::vector<MoveSequence> cases;

    for (const auto& s : sequences)
    {
        cases.push_back ({ std::string (s.name) + "_GenericControls", s.moves, s.plays, s.linkAfter, Delivery::messageThread });
        cases.push_back ({ std::string (s.name) + "_Lane", s.moves, s.plays, s.linkAfter, Delivery::hostThread });
    }

    return cases;
}

struct MovesOutcome
{
    juce::AudioBuffer<float> output { 2, 0 };
    juce::StringArray pluginWrites;
    juce::String lit; // with the editor open
};

/** Renders a stage, then for every move the move and a stage; with `editorOpen` the editor opens
    after the first stage. */
MovesOutcome renderMoves (const MoveSequence& c, bool editorOpen)
{
    MovesOutcome outcome;
    ModeRig rig ({ "process_A" }, true);
    rig.renderStage (0, outcome.output);

    PluginWrites writes (*rig.processor);

    if (editorOpen)
        rig.openWith (juce::AudioChannelSet::stereo());

    pumpMessages (20);

    for (size_t i = 0; i < c.moves.size(); ++i)
    {
        const auto& move = c.moves[i];
        auto& parameter = rig.parameter (move.id);

        if (c.delivery == Delivery::messageThread)
            writes.hostWrite (parameter, move.value);
        else
            std::thread ([&] { writes.hostWrite (parameter, move.value); }).join();

        pumpMessages (20);
        rig.renderStage ((int) i + 1, outcome.output);
    }

    outcome.pluginWrites = writes.get();

    if (editorOpen)
    {
        outcome.lit = litMode (rig.selector());
        expectPanelShows (rig, c.plays, c.linkAfter);
    }

    return outcome;
}

class HostMoves : public ::testing::TestWithParam<MoveSequence> {};

TEST_P (HostMoves, AreNeverAnsweredAndSoundTheSameWithTheEditorOpen)
{
    const auto& c = GetParam();
    const auto closed = renderMoves (c, false);
    const auto opened = renderMoves (c, true);

    EXPECT_EQ (opened.pluginWrites.joinIntoString (", "), "");
    EXPECT_EQ (closed.pluginWrites.joinIntoString (", "), "");
    EXPECT_TRUE (sameRender (opened.output, closed.output));
    EXPECT_EQ (opened.lit, c.plays);
}

INSTANTIATE_TEST_SUITE_P (Sequences, HostMoves, ::testing::ValuesIn (moveSequences()), CaseName());

//==============================================================================
// A click is the user's change.

struct ClickCase
{
    const char* name;
    std::vector<const char*> on; // mode switches on before, the link on
    const char* click;           // L, R, M, S, A
    const char* writes;          // what the plug-in tells the host
};

TEST (ModeClick, WritesTheClickedSwitchOnAndTheOthersOffAsGestures)
{
    const ClickCase cases[] {
        { "Mid clicked while Right plays over All", { "process_R", "process_A" }, "M",
          "begin process_M, process_M = 1, end process_M, begin process_R, process_R = 0, end process_R, "
          "begin process_A, process_A = 0, end process_A" },
        { "the lit Mid clicked with All on too", { "process_M", "process_A" }, "M", "begin process_A, process_A = 0, end process_A" },
        { "All clicked while Sides plays over it", { "process_S", "process_A" }, "A", "begin process_S, process_S = 0, end process_S" },
        { "Left clicked over All alone", { "process_A" }, "L",
          "begin process_L, process_L = 1, end process_L, begin process_A, process_A = 0, end process_A" },
        { "the lit All clicked alone", { "process_A" }, "A", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModeRig rig (c.on, true);
        const PluginWrites writes (*rig.processor);
        rig.openWith (juce::AudioChannelSet::stereo());
        pumpMessages (10);

        auto& s = rig.selector();
        auto& button = juce::String (c.click) == "L"   ? s.getLeftButton()
                       : juce::String (c.click) == "R" ? s.getRightButton()
                       : juce::String (c.click) == "M" ? s.getMidButton()
                       : juce::String (c.click) == "S" ? s.getSideButton()
                                                       : s.getAllButton();
        button.triggerClick();
        pumpMessages (10);

        EXPECT_EQ (writes.get().joinIntoString (", "), c.writes);

        for (const auto* id : modeIds)
            EXPECT_EQ (rig.raw (id), juce::String (id) == modeId (c.click) ? 1.0f : 0.0f) << id;

        EXPECT_EQ (litMode (s), c.click);
        expectPanelShows (rig, c.click, true);
    }
}

//==============================================================================
// Stored values: a restored state, Keep, A-B and the host's saved state.

float storedValue (const juce::MemoryBlock& blob, const char* id)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

    if (xml != nullptr)
        for (const auto* param : xml->getChildIterator())
            if (param->getStringAttribute ("id") == id)
                return (float) param->getDoubleAttribute ("value");

    ADD_FAILURE() << "no " << id << " in the state";
    return -1.0f;
}

TEST (ModeStoredValues, PlayAndShowByTheSameRuleAndAreStoredAsTheyAre)
{
    // A saved state holding Mid and All on, the link off.
    juce::MemoryBlock state;
    {
        ModeRig source ({ "process_M", "process_A" }, false);
        state = source.saveState();
    }

    ModeRig rig ({ "process_A" }, true);
    rig.openWith (juce::AudioChannelSet::stereo());
    pumpMessages (10);

    const PluginWrites writes (*rig.processor);
    rig.restoreState (state);
    pumpMessages (20);

    const auto expectMidAndAllOn = [&rig] (const char* when)
    {
        SCOPED_TRACE (when);

        for (const auto* id : modeIds)
            EXPECT_EQ (rig.raw (id), juce::String (id) == "process_M" || juce::String (id) == "process_A" ? 1.0f : 0.0f) << id;

        EXPECT_EQ (litMode (rig.selector()), "M");
        expectPanelShows (rig, "M", false);
    };

    expectMidAndAllOn ("restored");

    // The restore's own reports are the host's; the editor added none of its own.
    for (const auto& w : writes.get())
        EXPECT_FALSE (w.startsWith ("begin")) << w;

    // Keep and the host's saved state hold the switches as they are.
    rig.processor->compareSlot.keep();
    EXPECT_EQ (rig.processor->compareSlot.state.getDoubleAttribute ("process_M"), 1.0);
    EXPECT_EQ (rig.processor->compareSlot.state.getDoubleAttribute ("process_A"), 1.0);

    const auto saved = rig.saveState();
    EXPECT_EQ (storedValue (saved, "process_M"), 1.0f);
    EXPECT_EQ (storedValue (saved, "process_A"), 1.0f);

    // A-B: away to Right alone and back.
    rig.setMode ("R", true);
    pumpMessages (10);
    EXPECT_EQ (litMode (rig.selector()), "R");

    rig.processor->compareSlot.swap();
    pumpMessages (10);
    expectMidAndAllOn ("swapped back");

    // The slot now holds Right alone, as it was.
    EXPECT_EQ (rig.processor->compareSlot.state.getDoubleAttribute ("process_R"), 1.0);
    EXPECT_EQ (rig.processor->compareSlot.state.getDoubleAttribute ("process_A"), 0.0);
}
} // namespace
