// Follows a band's main output sample by sample against direct convolutions in double precision,
// over block patterns from one sample to 4096 samples and irregular ones with zero-length calls.
// Every response plays on the input the band was called with since the call that loaded it
// (a load starts a convolver from silence), from the sixth call on. The run goes through a
// steady band, requests, a band that is switched off (not called) in the middle of a warm-up,
// and responses of different lengths, so that every switch and every tail is covered.

#include "HandMadeBank.h"
#include "../engine/ConvolverTestSupport.h"
#include "engine/EqSection.h"
#include "helpers/AllocationCounter.h"
#include "helpers/BlockPattern.h"
#include "helpers/MallocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr int bandFrequency = 8000;

// Lengths that reach every engine of the partitioned convolver, the 8192-point one included.
int responseLengthFor (int gain)
{
    return 600 + 400 * (gain + 20) / 4;   // 600 at -20 dB up to 4600 at +20 dB
}

// Noise of about unit energy, on the 24-bit grid that the bank's streams carry exactly.
juce::AudioBuffer<float> noiseResponse (int gain)
{
    const auto samples = makeResponse (responseLengthFor (gain), 500 + (std::uint64_t) (gain + 20));
    juce::AudioBuffer<float> response (1, (int) samples.size());

    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, (float) (std::round ((double) samples[(size_t) i] * 8388608.0) / 8388608.0));

    return response;
}

const std::shared_ptr<plenvox::ResponseBank>& noiseBank()
{
    static const auto bank = makeBank ([] (int band, int frequency, const juce::String& type, int gain)
    {
        if (band == 1 && frequency == bandFrequency && type == "B")
            return noiseResponse (gain);

        return makeResponse ({ 0.5f });
    });

    return bank;
}

std::vector<float> responseOf (int gain)
{
    const auto& buffer = *noiseBank()->getBandResponses (1).at (bandFrequency).at ("B").at (gain);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

const auto blockPatterns = steadyBlockPatternsAnd ({
    { "irregular",   randomBlockSizes (17, 300, 1200, 7) },
    { "repeating17", randomBlockSizes (23, 17, 700, 7) },
});

/** One stereo band over the noise bank, driven call by call. The run's events, in order: the
    first response (+8 dB) before the first call, then, each once the band has run at least 8 calls
    and 6000 samples since the previous event: a request for +12 dB; a request for -8 dB followed,
    after two calls, by 9 calls' worth of input the band is not called for (switched off); a
    request for -20 dB (a shorter response); and the end of the run.
*/
class BandSignal : public testing::TestWithParam<int>
{
protected:
    struct Segment
    {
        int gain;            // the response that plays
        long long loadedAt;  // the first band input sample it heard
        long long playsFrom; // the first band input sample of the call it took over in
    };

    std::shared_ptr<plenvox::ResponseBank> bank = noiseBank();
    EqSection section { 1, &bank, 96000.0 };
    EqBand& band = *section.bands[0];

    std::vector<float> input[2] { makeNoise (400000, 3), makeNoise (400000, 4) };
    std::vector<float> heard[2];     // the input of every call the band was given, in order
    std::vector<float> output[2];    // the band's main output for that input
    std::vector<Segment> segments;   // who plays from which heard sample on
    std::size_t allocations = 0;     // heap allocations inside the band's calls

    void run (const std::vector<int>& sizes, bool countAllocations)
    {
        section.setBandResponse (0, "B", bandFrequency, 8.0);

        long long consumed = 0;   // input samples, heard or not
        size_t next = 0;
        long long callsSinceEvent = 0, samplesSinceEvent = 0;
        int pendingGain = 8, event = 0, skipCalls = 0, callsToSkipAfter = -1;
        long long pendingLoad = -1; // heard sample at which the pending response was loaded
        int pendingCalls = -1;      // band calls since that load

        const auto heardSoFar = [this] { return (long long) heard[0].size(); };
        pendingLoad = 0;
        pendingCalls = 0;
        segments.push_back ({ 0, 0, 0 });   // the silent response the band is built with

        while (event < 4)
        {
            const auto size = sizes[next++ % sizes.size()];

            if (consumed + size > (long long) input[0].size())
                break;

            // Switched off: this input passes the band by.
            if (skipCalls > 0)
            {
                --skipCalls;
                consumed += size;
                continue;
            }

            // The next event, once the band has settled.
            if (pendingCalls < 0 && callsSinceEvent >= 8 && samplesSinceEvent >= 6000)
            {
                const int gains[] { 12, -8, -20 };

                if (event < 3)
                {
                    pendingGain = gains[event];
                    band.setResponse ("B", bandFrequency, (double) pendingGain);
                    pendingLoad = heardSoFar();
                    pendingCalls = 0;
                    callsToSkipAfter = pendingGain == -8 ? 2 : -1;
                }

                ++event;
                callsSinceEvent = samplesSinceEvent = 0;

                if (event == 4)
                    break;
            }

            // The call.
            std::vector<float> block[2], scratch[2];
            float* mainPointers[2];
            float* scratchPointers[2];

            for (int c = 0; c < 2; ++c)
            {
                block[c].assign (input[c].begin() + consumed, input[c].begin() + consumed + size);
                scratch[c].assign ((size_t) size + 1, 0.0f);
                mainPointers[c] = block[c].data();
                scratchPointers[c] = scratch[c].data();
            }

            {
                AllocationCounter news;
                MallocCounter mallocs;
                band.process (mainPointers, scratchPointers, 2, size);

                if (countAllocations)
                    allocations += news.getCount() + mallocs.getCount();
            }

            if (pendingCalls >= 0 && ++pendingCalls == 6)
            {
                // The sixth call since the load: the new response took over in it.
                segments.push_back ({ pendingGain, pendingLoad, heardSoFar() });
                pendingCalls = -1;
            }

            for (int c = 0; c < 2; ++c)
            {
                heard[c].insert (heard[c].end(), input[c].begin() + consumed, input[c].begin() + consumed + size);
                output[c].insert (output[c].end(), block[c].begin(), block[c].end());
            }

            consumed += size;
            ++callsSinceEvent;
            samplesSinceEvent += size;

            if (callsToSkipAfter > 0 && --callsToSkipAfter == 0)
                skipCalls = 9;
        }
    }

    /** The largest difference from the direct convolution, over every heard sample. */
    double maxErrorAgainstReference (int c) const
    {
        double worst = 0.0;
        const auto total = (long long) heard[c].size();

        for (size_t s = 0; s < segments.size(); ++s)
        {
            const auto& segment = segments[s];
            const auto end = s + 1 < segments.size() ? segments[s + 1].playsFrom : total;
            const auto h = segment.gain == 0 && s == 0 ? std::vector<float> {} : responseOf (segment.gain);

            for (auto n = segment.playsFrom; n < end; ++n)
            {
                double sum = 0.0;

                for (long long m = 0; m < (long long) h.size() && n - m >= segment.loadedAt; ++m)
                    sum += (double) h[(size_t) m] * (double) heard[c][(size_t) (n - m)];

                const auto e = std::abs ((double) output[c][(size_t) n] - sum);

                if (! (e <= worst))
                    worst = e;
            }
        }

        return worst;
    }
};

TEST_P (BandSignal, MainOutputIsTheActiveResponsesConvolution)
{
    run (blockPatterns[(size_t) GetParam()].sizes, false);

    ASSERT_EQ (segments.size(), 5u) << "every request took over";

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));
        EXPECT_LE (maxErrorAgainstReference (c), toleranceFor (responseLengthFor (20)));
    }
}

// Everything a call needs is sized when the band is built: takeovers, warm-ups and irregular
// block sizes included, no call allocates.
TEST_P (BandSignal, NoCallAllocates)
{
    run (blockPatterns[(size_t) GetParam()].sizes, true);
    ASSERT_EQ (segments.size(), 5u);
    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (Patterns, BandSignal, testing::Range (0, (int) std::size (blockPatterns)),
    [] (const testing::TestParamInfo<int>& caseInfo) { return std::string (blockPatterns[(size_t) caseInfo.param].name); });
} // namespace
