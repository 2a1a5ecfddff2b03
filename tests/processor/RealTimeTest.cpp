// Checks what the audio thread relies on: a steady-state block allocates nothing in any
// layout or mode, and blocks stay self-consistent and finite while other threads change
// parameters, restore state and prepare again (run this program under ThreadSanitizer too).

#include "ProcessorTestHelpers.h"

#include "helpers/MallocCounter.h"
#include "helpers/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using plenvox::test::AllocationCounter;
using plenvox::test::CaseName;
using plenvox::test::MallocCounter;
using plenvox::test::makeNoise;
using plenvox::test::ProcessorHarness;

// Processes a block as a format layer does: under the processor's callback lock.
void processLocked (ZeziruverezUzAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.processBlock (buffer, midi);
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}
} // namespace

//==============================================================================
struct SteadyStateCase
{
    std::string name;
    int numInputs, numOutputs; // the bus layout
    int blockChannels;         // channels of the blocks the host passes
    std::vector<std::pair<const char*, float>> settings;
    friend void PrintTo (const SteadyStateCase& c, std::ostream* os) { *os << c.name; }
};

class SteadyState : public ::testing::TestWithParam<SteadyStateCase>
{
};

TEST_P (SteadyState, BlocksAllocateNothing)
{
    const auto& c = GetParam();
    ProcessorHarness h (c.numInputs, c.numOutputs);
    h.prepare (48000.0, 512);

    for (const auto& [id, value] : c.settings)
        h.set (id, value);

    // Loud enough for the peak guard, varied sizes up to the prepared one.
    const auto source = makeNoise (c.blockChannels, 512, 40.0f, 71);
    const int blockSizes[] = { 512, 100, 1, 256, 0, 512 };
    juce::AudioBuffer<float> buffer (c.blockChannels, 512);
    juce::MidiBuffer midi;

    const auto runBlocks = [&]
    {
        for (const auto size : blockSizes)
        {
            buffer.setSize (c.blockChannels, size, false, false, true);
            for (int ch = 0; ch < c.blockChannels; ++ch)
                buffer.copyFrom (ch, 0, source, ch, 0, size);

            h.processor.processBlock (buffer, midi);
        }
    };

    // The host's own buffer settles its allocation for the sizes first; it is not ours to count.
    for (const auto size : blockSizes)
        buffer.setSize (c.blockChannels, size, false, false, true);

    // JUCE's buffers allocate with malloc, everything else with operator new: count both, from
    // the first block after the prepare on. Between rounds a band is asked for a new response (on
    // this thread, outside the count, as the editor would on its own), so that the rounds include
    // takeovers and warm-ups.
    std::size_t newCount = 0, mallocCount = 0;
    const juce::String type ("B");

    for (int round = 0; round < 10; ++round)
    {
        {
            AllocationCounter newCounter;
            MallocCounter mallocCounter;
            runBlocks();
            newCount += newCounter.getCount();
            mallocCount += mallocCounter.getCount();
        }

        const double frequencies[] { 8000.0, 1000.0, 60.0 };
        h.processor.requestBandResponse (round % 2 + 1, round % 3, type, frequencies[round % 3], 2.5 * round - 10.0);
    }

    EXPECT_EQ (newCount, 0u);
    EXPECT_EQ (mallocCount, 0u);
    EXPECT_TRUE (allFinite (buffer));
}

INSTANTIATE_TEST_SUITE_P (RealTime, SteadyState, ::testing::Values (
    SteadyStateCase { "StereoAll",              2, 2, 2, {} },
    SteadyStateCase { "StereoLinkedMidSide",    2, 2, 2, { { "process_A", 0.0f }, { "process_M", 1.0f } } },
    SteadyStateCase { "StereoSideSoloedAlone",  2, 2, 2, { { "process_A", 0.0f }, { "process_S", 1.0f }, { "solo_1", 0.0f } } },
    SteadyStateCase { "StereoUnlinkedLeft",     2, 2, 2, { { "process_A", 0.0f }, { "process_L", 1.0f }, { "link_MSLR", 0.0f } } },
    SteadyStateCase { "StereoSoftClipInverted", 2, 2, 2, { { "input_level", 6.0f }, { "phase_L", 1.0f }, { "gain_R", -100.0f } } },
    SteadyStateCase { "StereoBandsOff",         2, 2, 2, { { "active_1_1", 0.0f }, { "active_2_2", 0.0f } } },
    SteadyStateCase { "StereoBypassed",         2, 2, 2, { { "bypass", 1.0f } } },
    // A host's moves of a band's type and of a button: the first block counted writes the
    // parameters that follow them.
    SteadyStateCase { "StereoTypesMovedByHost", 2, 2, 2, { { "type_1_2", 3.0f }, { "button_S_2_1", 1.0f } } },
    SteadyStateCase { "Mono",                   1, 1, 1, { { "phase", 1.0f } } },
    SteadyStateCase { "MonoToStereo",           1, 2, 2, {} },
    SteadyStateCase { "SixChannels",            6, 6, 6, {} },
    SteadyStateCase { "OneChannelOnStereo",     2, 2, 1, {} }),
    CaseName());

//==============================================================================
// With the left mode on throughout and the mid mode switched on and off by another thread,
// every block must be the mid routing or the left routing of one and the same split. A block
// whose routing read the switch at another moment than its split would give neither.
TEST (RealTime, CountersSeeBufferAllocations)
{
    if (! MallocCounter::isAvailable())
        GTEST_SKIP() << "malloc is not counted in sanitizer builds";

    MallocCounter counter;
    juce::AudioBuffer<float> buffer (2, 64);
    EXPECT_GE (counter.getCount(), 1u);
}

TEST (RealTime, SwitchChangedDuringBlocksNeverMixesTwoModes)
{
    ProcessorHarness h;
    h.prepare (48000.0, 64);
    h.setUnityOutput();
    h.setAllBandsActive (false);
    h.set ("link_MSLR", 0.0f);
    h.setMode ("L");

    const auto input = makeNoise (2, 64, 0.5f, 73);
    std::atomic<bool> done { false };

    std::thread toggler ([&]
    {
        auto on = false;
        while (! done.load())
        {
            on = ! on;
            h.set ("process_M", on ? 1.0f : 0.0f);
        }
    });

    const auto matches = [&input] (const juce::AudioBuffer<float>& out, bool midMode)
    {
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const double l = input.getSample (0, i), r = input.getSample (1, i);
            const auto mid = (l + r) * 0.5, side = (l - r) * 0.5;
            const auto left = midMode ? 3.0 * mid + side : 3.0 * l;
            const auto right = midMode ? 3.0 * mid - side : r;

            if (std::abs (out.getSample (0, i) - left) > 4.0e-6 || std::abs (out.getSample (1, i) - right) > 4.0e-6)
                return false;
        }

        return true;
    };

    int mixedBlocks = 0;
    for (int block = 0; block < 4000; ++block)
    {
        auto buffer = input;
        processLocked (h.processor, buffer);

        if (! matches (buffer, true) && ! matches (buffer, false))
            ++mixedBlocks;
    }

    done = true;
    toggler.join();
    EXPECT_EQ (mixedBlocks, 0);
}

// The audio thread runs while another thread restores state, prepares again and moves
// parameters, as hosts do. Every block must come out finite; ThreadSanitizer must see no race.
TEST (RealTime, BlocksRunWhileStateIsRestoredAndPrepared)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);

    ProcessorHarness other;
    other.set ("input_level", 6.0f);
    other.set ("process_A", 0.0f);
    other.set ("process_M", 1.0f);
    juce::MemoryBlock blob;
    other.processor.getStateInformation (blob);

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        const auto input = makeNoise (2, 256, 0.9f, 79);
        auto buffer = input;

        while (! done.load())
        {
            buffer.makeCopyOf (input, true);
            processLocked (h.processor, buffer);
            EXPECT_TRUE (allFinite (buffer));
        }
    });

    for (int round = 0; round < 60; ++round)
    {
        h.processor.setStateInformation (blob.getData(), (int) blob.getSize());
        h.set ("gain_L", (float) (round % 12));
        h.set ("link_MSLR", (float) (round % 2));
        h.processor.prepareToPlay (48000.0, 256);

        juce::MemoryBlock saved;
        h.processor.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 9u);
    }

    done = true;
    audio.join();
}
