// Every pass over the same automation plays the same. A host plays lanes on band 1_2's type
// switches and type (1 kHz, +12 dB) from the start, then goes back and plays them again three
// times, sending before each block only the lanes whose value differs from what it holds for the
// parameter, the plug-in's own writes included (as Ardour does after a locate). The first pass
// plays the types the case states; every later pass, from the start or from a point in between,
// plays the same type at every block and, once the convolvers have heard a response's length of
// the new pass, the same samples. The same holds for a new instance that restores a state saved
// after the first pass, with the host parked after the lanes' last point or back at the start, or
// where two switch lanes are both on: the reopened host holds the restored switches, so at the
// start it sends only the lanes whose value differs from them.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"
#include "helpers/SimulatedHost.h"

#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int passBlocks = 100;

// A new type takes over within five blocks; a response is 1152 samples long at this rate. From
// here on a pass's output depends only on the type played and the input of the same pass.
constexpr int settledBlock = 5 + 1152 / blockSize + 1;

const juce::StringArray typeWords { "LE", "B", "MB", "MS", "S", "HE" };

struct Lane
{
    const char* word;                        // "type", or a switch's type word
    std::vector<std::pair<int, int>> points; // from block, the value (type index, or 0/1)

    juce::String parameterId() const
    {
        return juce::String (word) == "type" ? juce::String ("type_1_2") : "button_" + juce::String (word) + "_1_2";
    }

    int valueAt (int block) const
    {
        auto value = points.front().second;

        for (const auto& [from, v] : points)
            if (from <= block)
                value = v;

        return value;
    }
};

struct LaneSet
{
    const char* name;
    std::vector<Lane> lanes;
    std::vector<std::pair<int, const char*>> plays; // the first pass: from block, the type
    int typeChosenFirst = -1; // a person's choice of type in the host's controls before playing
};

void PrintTo (const LaneSet& c, std::ostream* os) { *os << c.name; }

const LaneSet laneSets[] {
    { "OneSwitchLane", { { "S", { { 0, 0 }, { 40, 1 } } } }, { { 0, "LE" }, { 40, "S" } } },
    { "TypeLaneAndSwitchLane", { { "type", { { 0, 1 } } }, { "S", { { 0, 0 }, { 40, 1 } } } }, { { 0, "B" }, { 40, "S" } } },
    { "TwoSwitchLanes", { { "MB", { { 0, 1 } } }, { "HE", { { 0, 0 }, { 40, 1 } } } }, { { 0, "MB" }, { 40, "HE" } } },
    { "TypeLaneAlone", { { "type", { { 0, 1 }, { 40, 4 } } } }, { { 0, "B" }, { 40, "S" } } },
    { "SwitchLaneOnAndOffBesideATypeLane",
      { { "type", { { 0, 3 } } }, { "S", { { 0, 0 }, { 40, 1 }, { 70, 0 } } } },
      { { 0, "MS" }, { 40, "S" }, { 70, "MS" } } },
    { "SwitchLaneOnAndOffAlone", { { "HE", { { 0, 0 }, { 30, 1 }, { 60, 0 } } } }, { { 0, "LE" }, { 30, "HE" }, { 60, "LE" } } },
    { "SwitchLaneAfterAPersonsChoice", { { "S", { { 0, 0 }, { 40, 1 } } } }, { { 0, "MS" }, { 40, "S" } }, 3 },
};

// Two switch lanes on at once for a while, the second turned on after the first and off before
// it: the second plays while both are on, the first again once the second is off, and the band's
// choice once both are. Like every set here, each changes the type an even number of times a
// pass, so that every pass starts on the convolver the first one did: the other cuts the audio
// at other places, which changes the output's rounding.
const LaneSet overlappingLaneSets[] {
    { "SwitchesSThenHEOverlapping",
      { { "S", { { 0, 0 }, { 20, 1 }, { 60, 0 } } }, { "HE", { { 0, 0 }, { 30, 1 }, { 45, 0 } } } },
      { { 0, "LE" }, { 20, "S" }, { 30, "HE" }, { 45, "S" }, { 60, "LE" } } },
    { "SwitchesHEThenSOverlapping",
      { { "HE", { { 0, 0 }, { 20, 1 }, { 60, 0 } } }, { "S", { { 0, 0 }, { 30, 1 }, { 45, 0 } } } },
      { { 0, "LE" }, { 20, "HE" }, { 30, "S" }, { 45, "HE" }, { 60, "LE" } } },
    { "SwitchesBThenMSOverlapping",
      { { "B", { { 0, 0 }, { 20, 1 }, { 60, 0 } } }, { "MS", { { 0, 0 }, { 30, 1 }, { 45, 0 } } } },
      { { 0, "LE" }, { 20, "B" }, { 30, "MS" }, { 45, "B" }, { 60, "LE" } } },
};

constexpr int bothSwitchesOnBlock = 40;

std::unique_ptr<ProcessorRig> makeRig()
{
    auto rig = std::make_unique<ProcessorRig>();
    rig->setMode ("L", true);
    rig->arrive ([&r = *rig]
    {
        r.set ("frequency_1_2", 1000.0f);
        r.set ("gain_1_2", 12.0f);
    });
    return rig;
}

const juce::AudioBuffer<float>& input()
{
    static const auto noise = makeNoise (2, blockSize * passBlocks, 73, 0.25f);
    return noise;
}

struct Pass
{
    juce::AudioBuffer<float> output { 2, blockSize * passBlocks };
    std::vector<int> played; // by block
};

/** A host on a prepared rig, with the person's choice of the case made in its controls. */
std::unique_ptr<SimulatedHost> startHost (const ProcessorRig& rig, const LaneSet& set)
{
    auto host = std::make_unique<SimulatedHost> (*rig.processor);

    if (set.typeChosenFirst >= 0)
        host->write ("type_1_2", (float) set.typeChosenFirst);

    return host;
}

/** One pass from block `from` (the start unless given) to the end: before each block the host
    holds each lane's value there. The blocks before `from` are left silent and unplayed. */
Pass playPass (const ProcessorRig& rig, SimulatedHost& host, const LaneSet& set, int from = 0)
{
    Pass pass;
    pass.output.clear();
    pass.played.assign ((size_t) from, -1);

    for (int block = from; block < passBlocks; ++block)
    {
        for (const auto& lane : set.lanes)
            host.setLane (lane.parameterId(), (float) lane.valueAt (block));

        host.beforeBlock();
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input(), c, block * blockSize, blockSize);

        rig.process (buffer);
        pass.played.push_back (rig.processor->bandTypes.getPlayedTypeIndex (1));

        for (int c = 0; c < 2; ++c)
            pass.output.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);
    }

    return pass;
}

/** A stopped host parked at `block`: it holds the lanes' values there and runs silent blocks. */
void park (const ProcessorRig& rig, SimulatedHost& host, const LaneSet& set, int block)
{
    for (const auto& lane : set.lanes)
        host.setLane (lane.parameterId(), (float) lane.valueAt (block));

    for (int i = 0; i < 4; ++i)
    {
        host.beforeBlock();
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        rig.process (silence);
    }
}

std::vector<int> expectedFirstPass (const LaneSet& set)
{
    std::vector<int> played;

    for (int block = 0; block < passBlocks; ++block)
    {
        auto type = 0;

        for (const auto& [from, word] : set.plays)
            if (from <= block)
                type = typeWords.indexOf (word);

        played.push_back (type);
    }

    return played;
}

juce::String describe (const std::vector<int>& played)
{
    juce::String text;
    int last = -1;

    for (size_t block = 0; block < played.size(); ++block)
        if (played[block] != last)
            text << (text.isEmpty() ? "" : ", ") << "block " << (int) block << ": " << typeWords[last = played[block]];

    return text;
}

/** The first frame from block `from` on at which two passes differ, bit for bit; -1 for none. */
int firstDifference (const Pass& a, const Pass& b, int from)
{
    for (int i = from * blockSize; i < a.output.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (a.output.getReadPointer (c) + i, b.output.getReadPointer (c) + i, sizeof (float)) != 0)
                return i;

    return -1;
}

void expectSameAsFirst (const Pass& pass, const Pass& first, int from = 0)
{
    const std::vector<int> played (pass.played.begin() + from, pass.played.end()), firstPlayed (first.played.begin() + from, first.played.end());
    EXPECT_EQ (played, firstPlayed) << "from block " << from << " plays " << describe (pass.played) << "; the first pass played "
                                    << describe (first.played);
    const auto at = firstDifference (pass, first, from + settledBlock);
    EXPECT_EQ (at, -1) << "the output leaves the first pass's at sample " << at << " (block " << at / blockSize << ") by up to "
                       << maxDifference (pass.output, 0, first.output, 0, juce::jmax (0, at));
}

class EveryPass : public ::testing::TestWithParam<LaneSet> {};

TEST_P (EveryPass, PlaysAsTheFirstAfterTheHostGoesBack)
{
    const auto& set = GetParam();
    const auto rig = makeRig();
    rig->prepare (rate, blockSize);
    const auto host = startHost (*rig, set);

    const auto first = playPass (*rig, *host, set);
    EXPECT_EQ (first.played, expectedFirstPass (set)) << "plays " << describe (first.played);

    for (int again = 2; again <= 4; ++again)
    {
        SCOPED_TRACE ("pass " + std::to_string (again));
        expectSameAsFirst (playPass (*rig, *host, set), first);
    }

    // Back to a point between the lanes' points, or before or after them all, and on to the end.
    // Each lies a warm-up or more before the next point: a response asked for while the band still
    // warms up the one before waits for that take-over, so there the same type would be heard a
    // few blocks later than in the first pass.
    for (const auto from : { 50, 20, 80 })
    {
        SCOPED_TRACE ("from block " + std::to_string (from));
        expectSameAsFirst (playPass (*rig, *host, set, from), first, from);
    }
}

enum class Parked { afterTheLastPoint, atTheStart, whereTwoSwitchesAreOn };

int parkedBlock (Parked parked)
{
    return parked == Parked::atTheStart ? 0 : parked == Parked::whereTwoSwitchesAreOn ? bothSwitchesOnBlock : passBlocks - 1;
}

std::string parkedName (Parked parked)
{
    return parked == Parked::atTheStart ? "_parkedAtTheStart" : parked == Parked::whereTwoSwitchesAreOn ? "_parkedWhereTwoSwitchesAreOn" : "_parkedAfterTheLastPoint";
}

class EveryPassAfterReopening : public ::testing::TestWithParam<std::tuple<LaneSet, Parked>> {};

TEST_P (EveryPassAfterReopening, PlaysAsTheFirstPassBeforeTheSave)
{
    const auto& [set, parked] = GetParam();
    const auto rig = makeRig();
    rig->prepare (rate, blockSize);
    const auto host = startHost (*rig, set);

    const auto first = playPass (*rig, *host, set);
    EXPECT_EQ (first.played, expectedFirstPass (set)) << "plays " << describe (first.played);
    park (*rig, *host, set, parkedBlock (parked));
    const auto saved = rig->saveState();

    // A new instance, as a host reopening the session makes it: the state, then the blocks.
    const auto reopened = std::make_unique<ProcessorRig>();
    reopened->restoreState (saved);
    reopened->prepare (rate, blockSize);
    SimulatedHost hostAgain (*reopened->processor);

    for (int again = 1; again <= 2; ++again)
    {
        SCOPED_TRACE ("pass " + std::to_string (again) + " after reopening");
        expectSameAsFirst (playPass (*reopened, hostAgain, set), first);
    }
}

INSTANTIATE_TEST_SUITE_P (Lanes, EveryPass, ::testing::ValuesIn (laneSets), CaseName());
INSTANTIATE_TEST_SUITE_P (OverlappingLanes, EveryPass, ::testing::ValuesIn (overlappingLaneSets), CaseName());

const auto reopeningCaseName = [] (const auto& testCase)
{
    return std::string (std::get<0> (testCase.param).name) + parkedName (std::get<1> (testCase.param));
};

INSTANTIATE_TEST_SUITE_P (Lanes, EveryPassAfterReopening,
                          ::testing::Combine (::testing::ValuesIn (laneSets), ::testing::Values (Parked::afterTheLastPoint, Parked::atTheStart)),
                          reopeningCaseName);

INSTANTIATE_TEST_SUITE_P (OverlappingLanes, EveryPassAfterReopening,
                          ::testing::Combine (::testing::ValuesIn (overlappingLaneSets),
                                              ::testing::Values (Parked::afterTheLastPoint, Parked::atTheStart, Parked::whereTwoSwitchesAreOn)),
                          reopeningCaseName);
} // namespace
