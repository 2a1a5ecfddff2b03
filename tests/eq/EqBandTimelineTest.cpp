// Follows a band block by block: every response of the test bank is a single sample whose value
// identifies its gain key, and the input is constant, so the level of each output buffer shows
// which response played in which block. Checks the five silent blocks after building, the switch
// in the sixth block after a new response, requests during a warm-up (they wait, the latest
// wins) and the section's loaded and ready flags.

#include "HandMadeBank.h"
#include "engine/EqSection.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
float writtenLevel (int gain)
{
    return (float) (gain + 24) / 64.0f; // 0.0625 at -20 dB up to 0.6875 at +20 dB, never 0
}

const std::shared_ptr<plenvox::ResponseBank>& levelBank()
{
    static const auto bank = plenvox::test::makeLevelBank (writtenLevel);
    return bank;
}

// The level as the bank holds it, after the trip through a 24-bit stream.
float levelOf (int gain)
{
    return levelBank()->getBandResponses (1).at (8000).at ("B").at (gain)->getSample (0, 0);
}

constexpr float silent = 0.0f;
// What runBlock puts into the scratch buffers, unlike the input: the band must copy its input
// there itself for a warm-up, and outside one, where the standby does not run, leave them alone.
constexpr float untouched = 7.0f;

struct Levels
{
    float main, scratch;
};

/** One section over a level bank, its band 1 driven in stereo blocks of a constant 1.0. */
class BandTimeline : public ::testing::Test
{
protected:
    std::shared_ptr<plenvox::ResponseBank> bank = levelBank();
    EqSection section { 1, &bank, 48000.0 };
    EqBand& band = *section.bands[0];

    static constexpr int blockSize = 48;
    std::vector<float> main[2], scratch[2];

    Levels runBlock()
    {
        for (int c = 0; c < 2; ++c)
        {
            main[c].assign (blockSize, 1.0f);
            scratch[c].assign (blockSize, untouched);
        }

        float* mainPointers[] { main[0].data(), main[1].data() };
        float* scratchPointers[] { scratch[0].data(), scratch[1].data() };
        band.process (mainPointers, scratchPointers, 2, blockSize);

        // A one-sample response scales the constant input: every sample of a buffer shows the level.
        for (auto* set : { main, scratch })
            for (int c = 0; c < 2; ++c)
                for (auto s : set[c])
                    EXPECT_EQ (s, set[0].front());

        return { main[0].front(), scratch[0].front() };
    }

    void request (int gain)     { band.setResponse ("B", 8000.0, (double) gain); }

    // Builds the band's first response and runs it to the steady state.
    void settleOn (int gain)
    {
        section.setBandResponse (0, "B", 8000.0, (double) gain);

        for (int i = 0; i < 8; ++i)
            runBlock();

        ASSERT_EQ (runBlock().main, levelOf (gain));
    }
};

TEST_F (BandTimeline, NotLoadedLeavesBothBuffersUntouched)
{
    request (8);

    for (int i = 0; i < 7; ++i)
    {
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, 1.0f);
        EXPECT_EQ (levels.scratch, untouched);
    }
}

TEST_F (BandTimeline, FirstResponsePlaysFromTheSixthBlock)
{
    section.setBandResponse (0, "B", 8000.0, 8.0);

    for (int block = 1; block <= 8; ++block)
    {
        SCOPED_TRACE (block);
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, block <= 5 ? silent : levelOf (8));
        EXPECT_EQ (levels.scratch, block <= 5 ? levelOf (8) : untouched);
    }
}

TEST_F (BandTimeline, SteadyBandSwitchesInTheSixthBlockAfterARequest)
{
    settleOn (8);
    request (12);

    for (int block = 0; block <= 7; ++block)
    {
        SCOPED_TRACE (block);
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, block <= 4 ? levelOf (8) : levelOf (12));
        EXPECT_EQ (levels.scratch, block <= 4 ? levelOf (12) : untouched);
    }
}

TEST_F (BandTimeline, RequestsDuringAWarmUpWaitAndTheLatestWins)
{
    settleOn (8);
    request (12);
    runBlock(); // block n: 12 starts warming up

    request (-4);
    runBlock();
    request (4); // overwrites -4 before the audio thread could take it

    std::vector<Levels> seen;

    for (int block = 2; block <= 12; ++block)
        seen.push_back (runBlock());

    // Block n + 5 switches to 12; block n + 6 takes 4, which plays from block n + 11.
    for (int block = 2; block <= 12; ++block)
    {
        SCOPED_TRACE (block);
        const auto& levels = seen[(size_t) block - 2];
        EXPECT_EQ (levels.main, block <= 4 ? levelOf (8) : block <= 10 ? levelOf (12) : levelOf (4));
        EXPECT_EQ (levels.scratch, block <= 4 ? levelOf (12) : block == 5 ? untouched : block <= 10 ? levelOf (4) : untouched);
        EXPECT_NE (levels.main, levelOf (-4));
        EXPECT_NE (levels.scratch, levelOf (-4));
    }
}

TEST_F (BandTimeline, RequestDuringTheFirstWarmUpReplacesTheWarmingResponse)
{
    section.setBandResponse (0, "B", 8000.0, 8.0);
    runBlock();
    runBlock();
    request (16);

    for (int block = 3; block <= 7; ++block)
    {
        SCOPED_TRACE (block);
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, block <= 5 ? silent : levelOf (16));   // no restart of the count
        EXPECT_EQ (levels.scratch, block <= 5 ? levelOf (16) : untouched);
    }
}

TEST_F (BandTimeline, TheSameResponseAgainStillGoesThroughAWarmUp)
{
    settleOn (8);
    request (8);
    runBlock();

    // The warm-up under way makes the next request wait until after the switch.
    request (-8);

    for (int block = 1; block <= 6; ++block)
    {
        SCOPED_TRACE (block);
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, levelOf (8));
        EXPECT_EQ (levels.scratch, block <= 4 ? levelOf (8) : block == 5 ? untouched : levelOf (-8));
    }
}

TEST_F (BandTimeline, ABandThatIsNotCalledDoesNotAdvance)
{
    // Switched off (not called) for a while, a band counts no blocks: the wait in between is real
    // time that must not count either.
    const auto switchedOff = [] { juce::Thread::sleep (30); };

    // A request made while the band is not called starts its warm-up at the first call after.
    settleOn (8);
    switchedOff();
    request (-12);
    switchedOff();

    for (int block = 0; block <= 5; ++block)
    {
        SCOPED_TRACE (block);
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, block <= 4 ? levelOf (8) : levelOf (-12));
        EXPECT_EQ (levels.scratch, block <= 4 ? levelOf (-12) : untouched);
    }

    // A warm-up that the band is switched off in pauses, and goes on where it was.
    request (4);
    runBlock();
    runBlock();
    switchedOff();

    for (int block = 2; block <= 6; ++block)
    {
        SCOPED_TRACE (block);
        const auto levels = runBlock();
        EXPECT_EQ (levels.main, block <= 4 ? levelOf (-12) : levelOf (4));
        EXPECT_EQ (levels.scratch, block <= 4 ? levelOf (4) : untouched);
    }
}

TEST (EqSectionFlags, ReadyFromConstructionAndLoadedPerBand)
{
    auto bank = levelBank();
    EqSection section (2, &bank, 44100.0);

    EXPECT_EQ (section.sectionNumber, 2);
    EXPECT_TRUE (section.ready.load());
    ASSERT_EQ (section.bands.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (section.bands[i]->bandNumber, i + 1);
        EXPECT_FALSE (section.bands[i]->loaded.load());
    }

    section.setBandResponse (1, "B", 1000.0, 0.0);
    EXPECT_FALSE (section.bands[0]->loaded.load());
    EXPECT_TRUE (section.bands[1]->loaded.load());
    EXPECT_FALSE (section.bands[2]->loaded.load());

    section.setBandResponse (3, "B", 1000.0, 0.0);  // no such band: ignored
    section.setBandResponse (-1, "B", 1000.0, 0.0);
    EXPECT_TRUE (section.ready.load());
}
} // namespace
