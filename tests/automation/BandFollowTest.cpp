// A band following its parameters, block by block. Every response of the level bank is a single
// sample whose value identifies its gain key and the input is constant, so the level of the main
// buffer shows which response played in which block. The expected timelines come from the band's
// rules: a change is taken at the start of a block and plays from the sixth block on; while both
// convolvers are warm it waits until after the switch and the latest request wins; and a change
// whose values the band has already been asked for starts no warm-up of its own. Then the
// followed response equals the one a request chooses, over the embedded bank, and following
// allocates nothing and takes no lock.

#include "../eq/CaseName.h"
#include "../eq/HandMadeBank.h"
#include "engine/EqSection.h"
#include "helpers/AllocationCounter.h"
#include "helpers/LockCounter.h"
#include "helpers/MallocCounter.h"
#include "helpers/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

using namespace plenvox::test;

namespace
{
float writtenLevel (int gain)
{
    return (float) (gain + 24) / 64.0f; // never 0, distinct for every key
}

const std::shared_ptr<plenvox::ResponseBank>& levelBank()
{
    static const auto bank = makeLevelBank (writtenLevel);
    return bank;
}

float levelOf (int gain)
{
    return levelBank()->getBandResponses (1).at (8000).at ("B").at (gain)->getSample (0, 0);
}

constexpr int typeB = 1; // "B" among the type parameter's choices

BandChoice parametersFor (int gain)
{
    return { typeB, 8000.0f, (float) gain };
}

// One thing that happens before a block: the parameters take a gain, or a request (as a click on
// a type button makes it) asks for one.
struct Event
{
    enum Kind { parameters, request } kind;
    int block;
    int gain;
};

// The gain whose response the main buffer plays from a block on.
struct Segment
{
    int fromBlock;
    int gain;
};

struct TimelineCase
{
    const char* name;
    std::vector<Event> events;
    std::vector<Segment> expected;
};

// The band starts steady on 8 dB with its parameters at 8 dB; blocks count from 0.
const TimelineCase timelineCases[] {
    { "ChangePlaysFromTheSixthBlock",
      { { Event::parameters, 0, 12 } },
      { { 0, 8 }, { 5, 12 } } },
    { "UnchangedParametersAskForNothing",
      { { Event::parameters, 3, 16 } }, // steady when it comes: no warm-up had started
      { { 0, 8 }, { 8, 16 } } },
    { "ChangesDuringAWarmUpWaitAndTheLatestWins",
      { { Event::parameters, 0, 12 }, { Event::parameters, 1, -4 }, { Event::parameters, 3, 4 } },
      { { 0, 8 }, { 5, 12 }, { 11, 4 } } },
    { "ChangeBackDuringAWarmUpIsStillTaken",
      { { Event::parameters, 0, 12 }, { Event::parameters, 2, 8 } },
      { { 0, 8 }, { 5, 12 }, { 11, 8 } } },
    // A type click: the request, then its parameters a few blocks later. The parameters bring
    // nothing new, so a change after the switch is taken at once.
    { "ParametersFollowingARequestStartNoSecondWarmUp",
      { { Event::request, 0, 12 }, { Event::parameters, 2, 12 }, { Event::parameters, 7, 16 } },
      { { 0, 8 }, { 5, 12 }, { 12, 16 } } },
    { "ParametersFollowingARequestInTheSameBlockStartNoSecondWarmUp",
      { { Event::request, 0, 12 }, { Event::parameters, 0, 12 }, { Event::parameters, 6, 16 } },
      { { 0, 8 }, { 5, 12 }, { 11, 16 } } },
    // A request that the parameters do not follow is not undone while they stay put.
    { "RequestIsKeptWhileTheParametersStay",
      { { Event::request, 0, -8 } },
      { { 0, 8 }, { 5, -8 } } },
    { "RequestAfterAChangeIsTheLatestAndWins",
      { { Event::parameters, 0, 12 }, { Event::request, 2, 20 } },
      { { 0, 8 }, { 5, 12 }, { 11, 20 } } },
    { "ChangeAfterARequestIsTheLatestAndWins",
      { { Event::request, 0, 12 }, { Event::parameters, 2, -20 } },
      { { 0, 8 }, { 5, 12 }, { 11, -20 } } },
};

void PrintTo (const TimelineCase& c, std::ostream* os) { *os << c.name; }

class Timeline : public ::testing::TestWithParam<TimelineCase>
{
protected:
    std::shared_ptr<plenvox::ResponseBank> bank = levelBank();
    EqSection section { 1, &bank, 48000.0 };
    EqBand& band = *section.bands[0];
    BandChoice parameters = parametersFor (8);

    static constexpr int blockSize = 32;
    std::vector<float> main[2], scratch[2];

    float runBlock()
    {
        for (auto* set : { main, scratch })
            for (int c = 0; c < 2; ++c)
                set[c].assign (blockSize, 1.0f);

        float* mainPointers[] { main[0].data(), main[1].data() };
        float* scratchPointers[] { scratch[0].data(), scratch[1].data() };
        band.followParameters (parameters);
        band.process (mainPointers, scratchPointers, 2, blockSize);
        return main[1].back();
    }

    void SetUp() override
    {
        section.setBandResponse (0, "B", 8000.0, 8.0);

        for (int i = 0; i < 8; ++i)
            runBlock();

        ASSERT_EQ (runBlock(), levelOf (8));
    }
};

TEST_P (Timeline, MainBufferPlaysTheExpectedResponses)
{
    const auto& c = GetParam();

    for (int block = 0; block < 20; ++block)
    {
        for (const auto& event : c.events)
        {
            if (event.block != block)
                continue;

            if (event.kind == Event::parameters)
                parameters = parametersFor (event.gain);
            else
                band.setResponse ("B", 8000.0, (double) event.gain);
        }

        auto expectedGain = c.expected.front().gain;

        for (const auto& segment : c.expected)
            if (block >= segment.fromBlock)
                expectedGain = segment.gain;

        EXPECT_EQ (runBlock(), levelOf (expectedGain)) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (BandFollow, Timeline, ::testing::ValuesIn (timelineCases), CaseName());

// ---------------------------------------------------------------------------------------------
// Two blocks after building: the parameters were changed before the band ran at all.
TEST (BandFollow, ChangeBeforeTheFirstBlockIsTheFirstResponse)
{
    auto bank = levelBank();
    EqSection section (1, &bank, 48000.0);
    section.setBandResponse (0, "B", 8000.0, 8.0);
    auto& band = *section.bands[0];

    std::vector<float> main (16), scratch (16);
    float* mainPointer[] { main.data() };
    float* scratchPointer[] { scratch.data() };

    for (int block = 0; block < 8; ++block)
    {
        main.assign (16, 1.0f);
        scratch.assign (16, 1.0f);
        band.followParameters (parametersFor (-12));
        band.process (mainPointer, scratchPointer, 1, 16);
        EXPECT_EQ (main.back(), block < 5 ? 0.0f : levelOf (-12)) << "block " << block;
    }
}

TEST (BandFollow, NotLoadedBandIgnoresItsParameters)
{
    auto bank = levelBank();
    EqSection section (1, &bank, 48000.0);
    auto& band = *section.bands[0];

    std::vector<float> main (16, 1.0f), scratch (16, 1.0f);
    float* mainPointer[] { main.data() };
    float* scratchPointer[] { scratch.data() };
    band.followParameters (parametersFor (4));
    band.process (mainPointer, scratchPointer, 1, 16);
    EXPECT_EQ (main.back(), 1.0f);

    // Its first response still comes from the build, and plays as always from the sixth block.
    section.setBandResponse (0, "B", 8000.0, 16.0);

    for (int block = 0; block < 7; ++block)
    {
        main.assign (16, 1.0f);
        band.followParameters (parametersFor (16));
        band.process (mainPointer, scratchPointer, 1, 16);
        EXPECT_EQ (main.back(), block < 5 ? 0.0f : levelOf (16)) << "block " << block;
    }
}

// ---------------------------------------------------------------------------------------------
// Over the embedded bank: a band that follows its parameters plays exactly what a band asked by a
// request plays, blends and frequencies between keys included, and one whose parameters name no
// response keeps what it plays.
struct ChoiceCase
{
    const char* name;
    int bandNumber;
    int typeIndex;
    float frequency;
    float gain;
};

const ChoiceCase choiceCases[] {
    { "HighBandOnKeys", 1, 5, 8000.0f, 8.0f },
    { "HighBandBetweenFrequencyKeys", 1, 0, 6001.0f, -3.7f },
    { "MiddleBandBlendedBoost", 2, 2, 1000.0f, 19.9f },
    { "MiddleBandBlendedCut", 2, 3, 2500.0f, -16.1f },
    { "LowBandTopGain", 3, 4, 240.0f, 20.0f },
    { "LowBandSmallCut", 3, 1, 31.0f, -0.1f },
};

void PrintTo (const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class FollowedChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

std::shared_ptr<plenvox::ResponseBank> embeddedBankAt48k()
{
    static const auto bank = []
    {
        auto b = std::make_shared<plenvox::ResponseBank> (48000.0);
        b->loadAll();
        return b;
    }();
    return bank;
}

TEST_P (FollowedChoice, PlaysWhatARequestPlays)
{
    const auto& c = GetParam();
    auto bank = embeddedBankAt48k();
    EqSection following (1, &bank, 48000.0), requested (1, &bank, 48000.0);
    const auto index = c.bandNumber - 1;

    // Both start on the same response, then the first follows the changed parameters and the
    // second is asked for them.
    const float lowestFrequency[] { 6000.0f, 500.0f, 30.0f };
    const BandChoice initial { 0, lowestFrequency[index], 0.0f }, changed { c.typeIndex, c.frequency, c.gain };
    following.setBandResponse (index, "LE", (double) initial.frequency, 0.0);
    requested.setBandResponse (index, "LE", (double) initial.frequency, 0.0);

    SeededRandom noise (21);
    constexpr int blockSize = 128;
    std::vector<float> a (blockSize), b (blockSize), scratch (blockSize);
    float* aPointer[] { a.data() };
    float* bPointer[] { b.data() };
    float* scratchPointer[] { scratch.data() };

    for (int block = 0; block < 24; ++block)
    {
        if (block == 8)
            requested.bands[index]->setResponse (EqBand::typeNames[c.typeIndex], (double) c.frequency, (double) c.gain);

        for (int i = 0; i < blockSize; ++i)
            a[(size_t) i] = b[(size_t) i] = scratch[(size_t) i] = noise.nextSigned();

        following.bands[index]->followParameters (block < 8 ? initial : changed);
        following.bands[index]->process (aPointer, scratchPointer, 1, blockSize);
        std::copy (b.begin(), b.end(), scratch.begin());
        requested.bands[index]->process (bPointer, scratchPointer, 1, blockSize);

        ASSERT_EQ (a, b) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P (BandFollow, FollowedChoice, ::testing::ValuesIn (choiceCases), CaseName());

// ---------------------------------------------------------------------------------------------
// A new gain in every one of 100 blocks, over the embedded bank's longest responses: choosing and
// blending on the audio thread allocates nothing and takes no lock, and the band ends with the
// last gain's response.
TEST (BandFollow, BurstOfChangesAllocatesNothingTakesNoLockAndEndsWithTheLast)
{
    auto bank = embeddedBankAt48k();
    EqSection following (2, &bank, 48000.0), reference (2, &bank, 48000.0);
    following.setBandResponse (2, "S", 60.0, 0.0);

    SeededRandom noise (8);
    constexpr int blockSize = 64;
    std::vector<float> a (blockSize), b (blockSize), scratch (blockSize);
    float* aPointer[] { a.data() };
    float* bPointer[] { b.data() };
    float* scratchPointer[] { scratch.data() };
    auto& band = *following.bands[2];
    std::size_t allocations = 0, locks = 0;
    float lastGain = 0.0f;

    for (int block = 0; block < 100; ++block)
    {
        lastGain = 20.0f * noise.nextSigned();
        const BandChoice parameters { 4, 60.0f, lastGain };
        {
            const AllocationCounter news;
            const MallocCounter mallocs;
            const LockCounter lockCalls;
            band.followParameters (parameters);
            allocations += news.getCount() + mallocs.getCount();
            locks += lockCalls.getCount();
        }

        for (auto& sample : a)
            sample = noise.nextSigned();

        std::copy (a.begin(), a.end(), scratch.begin());
        band.process (aPointer, scratchPointer, 1, blockSize);
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);

    // The last change waits at most for one warm-up, then warms up itself: after eleven more
    // blocks the band plays what a band given the last gain at its build plays.
    reference.setBandResponse (2, "S", 60.0, (double) lastGain);

    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
            a[(size_t) i] = b[(size_t) i] = scratch[(size_t) i] = noise.nextSigned();

        band.followParameters ({ 4, 60.0f, lastGain });
        band.process (aPointer, scratchPointer, 1, blockSize);
        std::copy (b.begin(), b.end(), scratch.begin());
        reference.bands[2]->process (bPointer, scratchPointer, 1, blockSize);

        // Both responses were loaded by block 5 and hear the same input from their loads on; once
        // a whole response length (1152 samples) has passed the later load they play the same,
        // up to the rounding of their convolvers' different partition boundaries.
        if (block < 24)
            continue;

        for (int i = 0; i < blockSize; ++i)
            ASSERT_NEAR (a[(size_t) i], b[(size_t) i], 1e-5 * (1.0 + std::abs (b[(size_t) i]))) << "block " << block;
    }
}
} // namespace
