// A band plays the type of the host's latest move, and nothing else decides it: the same host
// writes render the same, bit for bit, with no message loop at all (an offline export), with the
// message loop running between blocks, with the editor open as well, and with the editor open
// while the host renders in real time beside the message loop. Sequences cover buttons switched on and off, type moves, two
// moves in one block, and automation lanes that the host sets again whenever the plug-in has
// moved their parameter away from them (as Ardour's playback does). Each render must equal a
// render in which the host moves only the type parameter, at the same blocks, to the type the
// case names: what a user of the host expects to hear.

#include "EditorRig.h"
#include "../eq/CaseName.h"
#include "helpers/SimulatedHost.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int numBlocks = 160;
const juce::String band ("1_2"); // section 1, middle band: slot 1

struct Step
{
    int block;
    const char* word; // "type" for the type parameter, else the button's type word
    float value;      // the type index, or 0/1 for a button
    bool lane = false;

    juce::String parameterId() const
    {
        return juce::String (word) == "type" ? "type_" + band : "button_" + juce::String (word) + "_" + band;
    }
};

struct MoveCase
{
    std::string name;
    std::vector<Step> steps;                  // in the host's order
    std::vector<std::pair<int, int>> heard;   // from block, the type index the band plays
};

void PrintTo (const MoveCase& c, std::ostream* os) { *os << c.name; }

int typeOf (const char* word) { return typeWords().indexOf (word); }

// Every case starts from a band that plays LE, its LE button on, loaded as a restore would.
const MoveCase moveCases[] {
    { "buttonOn", { { 10, "B", 1 } }, { { 10, typeOf ("B") } } },
    { "typeMove", { { 10, "type", (float) typeOf ("S") } }, { { 10, typeOf ("S") } } },
    // The lit button switched off plays what the host's own values name: a button it holds on,
    // else the type as the host last set it (never what the plug-in wrote to follow a button).
    { "litButtonOffKeepsTheType",
      { { 10, "type", (float) typeOf ("MB") }, { 20, "MB", 1 }, { 30, "MB", 0 } },
      { { 10, typeOf ("MB") } } },
    { "litButtonOffAfterAnotherOn",
      { { 10, "HE", 1 }, { 20, "S", 1 }, { 30, "S", 0 } },
      { { 10, typeOf ("HE") }, { 20, typeOf ("S") }, { 30, typeOf ("HE") } } },
    { "litButtonOffWithNoneHeldOn",
      { { 10, "type", (float) typeOf ("MB") }, { 20, "S", 1 }, { 30, "S", 0 } },
      { { 10, typeOf ("MB") }, { 20, typeOf ("S") }, { 30, typeOf ("MB") } } },
    { "buttonThenTypeInOneBlock",
      { { 10, "B", 1 }, { 10, "type", (float) typeOf ("S") } },
      { { 10, typeOf ("S") } } },
    { "buttonThenTypeInOneBlockWithAnotherTypeLit",
      { { 10, "type", (float) typeOf ("S") }, { 40, "B", 1 }, { 40, "type", (float) typeOf ("MS") } },
      { { 10, typeOf ("S") }, { 40, typeOf ("MS") } } },
    { "typeThenButtonInOneBlock",
      { { 10, "type", (float) typeOf ("S") }, { 10, "B", 1 } },
      { { 10, typeOf ("B") } } },
    { "buttonsAndTypeInBackToBackBlocks",
      { { 10, "B", 1 }, { 11, "type", (float) typeOf ("S") }, { 12, "MS", 1 }, { 13, "type", (float) typeOf ("LE") } },
      { { 10, typeOf ("B") }, { 11, typeOf ("S") }, { 12, typeOf ("MS") }, { 13, typeOf ("LE") } } },
    // Two lanes that disagree: B's lane holds 1 throughout, S's lane steps to 1.
    { "heldButtonLaneAndSteppingButtonLane",
      { { 0, "B", 1, true }, { 0, "S", 0, true }, { 60, "S", 1, true } },
      { { 0, typeOf ("B") }, { 60, typeOf ("S") } } },
    { "heldButtonLaneAndSteppingTypeLane",
      { { 0, "B", 1, true }, { 0, "type", (float) typeOf ("B"), true }, { 60, "type", (float) typeOf ("S"), true } },
      { { 0, typeOf ("B") }, { 60, typeOf ("S") } } },
    // The stepping lane goes back to 0: the band plays B again, as the held lane names it.
    { "steppingButtonLaneOnAndOff",
      { { 0, "B", 1, true }, { 0, "S", 0, true }, { 60, "S", 1, true }, { 100, "S", 0, true } },
      { { 0, typeOf ("B") }, { 60, typeOf ("S") }, { 100, typeOf ("B") } } },
    // A type lane that only ever holds the starting type: the host sets it again after the
    // plug-in wrote the type a button chose, which moves nothing.
    { "typeLaneHoldingTheStartAndAButtonLane",
      { { 0, "type", (float) typeOf ("LE"), true }, { 40, "MB", 1, true } },
      { { 40, typeOf ("MB") } } },
    // A person in the host's controls going back to the type the band started on, long after the
    // plug-in wrote the type that a button chose: a move, as any choice made later than a lane's
    // answer.
    { "typeBackToTheStartLongAfterAButton",
      { { 10, "B", 1 }, { 40, "type", (float) typeOf ("LE") } },
      { { 10, typeOf ("B") }, { 40, typeOf ("LE") } } },
    { "buttonBackOnLongAfterATypeMove",
      { { 10, "type", (float) typeOf ("MS") }, { 40, "LE", 1 } },
      { { 10, typeOf ("MS") }, { 40, typeOf ("LE") } } },
    { "everyButtonOnItsOwnLane",
      { { 0, "LE", 1, true }, { 0, "B", 0, true }, { 0, "MB", 0, true }, { 0, "MS", 0, true }, { 0, "S", 0, true }, { 0, "HE", 0, true },
        { 40, "LE", 0, true }, { 40, "HE", 1, true }, { 80, "MS", 1, true }, { 120, "HE", 0, true } },
      { { 40, typeOf ("HE") }, { 80, typeOf ("MS") } } },
};

// The host always writes and renders on a thread of its own, as an audio thread does.
enum class Mode
{
    offline,                   // no message loop at all
    messageLoopBetweenBlocks,  // the message loop runs after every block, the host waiting
    editorOpenBetweenBlocks,   // the same with the editor open
    editorOpenInRealTime       // the editor open and the message loop running beside the host
};

constexpr Mode everyMode[] { Mode::offline, Mode::messageLoopBetweenBlocks, Mode::editorOpenBetweenBlocks, Mode::editorOpenInRealTime };

const char* nameOf (Mode mode)
{
    switch (mode)
    {
        case Mode::offline: return "offline";
        case Mode::messageLoopBetweenBlocks: return "with the message loop between blocks";
        case Mode::editorOpenBetweenBlocks: return "with the editor open between blocks";
        case Mode::editorOpenInRealTime: return "with the editor open in real time";
    }

    return "";
}

bool editorOpen (Mode mode) { return mode == Mode::editorOpenBetweenBlocks || mode == Mode::editorOpenInRealTime; }

std::unique_ptr<EditorRig> makeRig()
{
    auto rig = std::make_unique<EditorRig>();
    rig->arrive ([&r = *rig]
    {
        r.set ("gain_" + band, 12.0f);
        r.set ("frequency_" + band, 1000.0f);
    });
    rig->prepare (sampleRate, blockSize);
    return rig;
}

const juce::AudioBuffer<float>& input()
{
    static const auto noise = makeNoise (2, blockSize * numBlocks, 31, 0.25f);
    return noise;
}

struct Render
{
    juce::AudioBuffer<float> output;
    std::vector<float> values;      // every parameter at the end
    std::vector<int> playedByBlock; // the type the band was told to play at each block
};

/** Renders the input while `hostAt (host, block)` makes the host's writes before each block. */
template <typename HostAt>
Render render (Mode mode, HostAt&& hostAt)
{
    auto rig = makeRig();
    Render result { juce::AudioBuffer<float> (2, blockSize * numBlocks), {}, {} };
    std::atomic<int> blocksDone { 0 }, blocksPumped { 0 };
    const auto betweenBlocks = mode == Mode::messageLoopBetweenBlocks || mode == Mode::editorOpenBetweenBlocks;

    if (editorOpen (mode))
    {
        rig->openEditor();
        pumpMessages (20);
    }

    std::thread hostThread ([&]
    {
        SimulatedHost host (*rig->processor);

        for (int block = 0; block < numBlocks; ++block)
        {
            hostAt (host, block);
            host.beforeBlock();

            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input(), c, block * blockSize, blockSize);

            rig->process (buffer);
            result.playedByBlock.push_back (rig->processor->bandTypes.getPlayedTypeIndex (1));

            for (int c = 0; c < 2; ++c)
                result.output.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);

            blocksDone = block + 1;

            if (betweenBlocks)
                while (blocksPumped < block + 1)
                    std::this_thread::yield();
            else if (mode == Mode::editorOpenInRealTime)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    if (betweenBlocks)
    {
        while (blocksPumped < numBlocks)
        {
            if (const auto done = blocksDone.load(); done > blocksPumped)
            {
                pumpMessages (2);
                blocksPumped = done;
            }
            else
            {
                std::this_thread::yield();
            }
        }
    }
    else if (mode == Mode::editorOpenInRealTime)
    {
        while (blocksDone < numBlocks)
            pumpMessages (2);
    }

    hostThread.join();

    // The host has stopped: whatever the message loop still has to do, it does now.
    if (mode != Mode::offline)
        pumpMessages (50);

    result.values = rig->allValues();

    if (editorOpen (mode))
    {
        // The editor shows what plays.
        auto& buttons = rig->strip (1, 1).typeButtons;
        const auto played = rig->processor->bandTypes.getPlayedTypeIndex (1);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (dynamic_cast<juce::Button*> (buttons.getChildComponent (i))->getToggleState(), i == played) << typeWords()[i];
    }

    return result;
}

Render renderCase (const MoveCase& c, Mode mode)
{
    return render (mode, [&c] (SimulatedHost& host, int block)
    {
        for (const auto& step : c.steps)
            if (step.block == block)
            {
                if (step.lane)
                    host.setLane (step.parameterId(), step.value);
                else
                    host.write (step.parameterId(), step.value);
            }
    });
}

/** The reference: the host moves only the type parameter, to the type each entry names. */
Render renderHeard (const MoveCase& c)
{
    return render (Mode::offline, [&c] (SimulatedHost& host, int block)
    {
        for (const auto& [from, type] : c.heard)
            if (from == block)
                host.write ("type_" + band, (float) type);
    });
}

/** The first frame at which two renders differ, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                return i;

    return -1;
}

juce::String describe (const std::vector<int>& played)
{
    juce::String text;
    int last = -1;

    for (size_t block = 0; block < played.size(); ++block)
        if (played[block] != last)
            text << (text.isEmpty() ? "" : ", ") << "block " << (int) block << ": " << typeWords()[last = played[block]];

    return text;
}

class BandTypeMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P (BandTypeMoves, PlayTheHostsLatestMoveTheSameOfflineWithTheMessageLoopAndWithTheEditor)
{
    const auto& c = GetParam();
    const auto heard = renderHeard (c);

    for (auto mode : everyMode)
    {
        SCOPED_TRACE (nameOf (mode));
        const auto rendered = renderCase (c, mode);
        const auto at = firstDifference (rendered.output, heard.output);

        EXPECT_EQ (at, -1) << "differs from the type moves' render from block " << at / blockSize
                           << "; played " << describe (rendered.playedByBlock) << "; expected " << describe (heard.playedByBlock);
        EXPECT_EQ (rendered.playedByBlock, heard.playedByBlock);
    }
}

INSTANTIATE_TEST_SUITE_P (Sequences, BandTypeMoves, ::testing::ValuesIn (moveCases), CaseName());

//==============================================================================
/** The parameters once the host stops: a lane's parameter holds the lane's value, every other
    button and the type (unless the host wrote it) name the type the band plays. */
TEST (BandTypeMoves, ParametersEndNamingWhatPlaysWhereTheHostLeavesThem)
{
    for (const auto& c : moveCases)
    {
        SCOPED_TRACE (c.name);

        for (auto mode : everyMode)
        {
            SCOPED_TRACE (nameOf (mode));
            auto rig = makeRig();
            const auto rendered = renderCase (c, mode);
            const auto played = rendered.playedByBlock.back();

            for (const auto* word : { "LE", "B", "MB", "MS", "S", "HE", "type" })
            {
                const Step probe { 0, word, 0.0f };
                const auto& parameter = rig->parameter (probe.parameterId());
                const auto index = parameter.getParameterIndex();
                const auto isType = juce::String (word) == "type";
                auto expected = isType ? parameter.convertTo0to1 ((float) played) : (typeWords()[played] == word ? 1.0f : 0.0f);

                for (const auto& step : c.steps)
                    if (step.parameterId() == probe.parameterId())
                        expected = parameter.convertTo0to1 (step.value); // the host's last write stands

                EXPECT_EQ (rendered.values[(size_t) index], expected) << probe.parameterId();
            }
        }
    }
}

//==============================================================================
// Random host moves, a few per block at times, on lanes and as one-off writes, then a last move of
// the type lane to HE, a type the host never wrote before (its moves of the type stay below HE):
// every way of running renders the same, and the band ends on HE.
std::vector<std::vector<Step>> makeRandomMoves (std::uint64_t seed)
{
    static const char* const words[] { "LE", "B", "MB", "MS", "S", "HE", "type" };
    SeededRandom random (seed);
    std::vector<std::vector<Step>> byBlock ((size_t) numBlocks);

    for (int block = 0; block < numBlocks - 20; ++block)
    {
        if (random.nextInt (0, 2) != 0)
            continue;

        for (int n = random.nextInt (1, 2); --n >= 0;)
        {
            const auto* word = words[random.nextInt (0, 6)];
            const auto value = (float) (juce::String (word) == "type" ? random.nextInt (0, 4) : random.nextInt (0, 1));
            byBlock[(size_t) block].push_back ({ block, word, value, random.nextInt (0, 1) == 0 });
        }
    }

    byBlock[numBlocks - 20].push_back ({ numBlocks - 20, "type", (float) typeOf ("HE"), true });
    return byBlock;
}

TEST (BandTypeMoves, RandomSequencesRenderTheSameEveryWayAndEndOnTheHostsLastType)
{
    for (std::uint64_t seed : { 3u, 17u, 29u, 41u, 59u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto moves = makeRandomMoves (seed);
        const auto hostAt = [&moves] (SimulatedHost& host, int block)
        {
            for (const auto& step : moves[(size_t) block])
            {
                if (step.lane)
                    host.setLane (step.parameterId(), step.value);
                else
                    host.write (step.parameterId(), step.value);
            }
        };

        const auto offline = render (Mode::offline, hostAt);
        EXPECT_EQ (offline.playedByBlock.back(), typeOf ("HE")) << describe (offline.playedByBlock);

        for (auto mode : { Mode::messageLoopBetweenBlocks, Mode::editorOpenBetweenBlocks, Mode::editorOpenInRealTime })
        {
            SCOPED_TRACE (nameOf (mode));
            const auto rendered = render (mode, hostAt);
            const auto at = firstDifference (rendered.output, offline.output);

            EXPECT_EQ (at, -1) << "differs from the offline render from block " << at / blockSize << "; played "
                               << describe (rendered.playedByBlock) << "; offline " << describe (offline.playedByBlock);
            EXPECT_EQ (rendered.values, offline.values);
        }
    }
}
} // namespace
