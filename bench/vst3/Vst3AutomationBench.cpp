// What a block costs through the built VST3 bundle while the host automates every parameter, by
// the number of points each parameter's queue holds in a block: 1, 4 and 16. Each parameter
// follows the same slow curve at every density (the points at the ends of equal parts of the
// block, so that every block ends at the same values); only the points in between differ. The
// host's two bypass switches stay off: a bypassed block costs nothing to time.
//
// 48 kHz, 512-sample blocks, two seconds of seeded noise per pass, the three densities in turn
// in every pass (a different one first each time) on instances prepared alike. Reported: the CPU
// time of process() per block (the median over the passes of each pass's mean), and its ratio to
// one point a block. Not part of CI; figures depend on the machine, the ratios much less.

#include "Vst3Bundle.h"
#include "Vst3Instance.h"
#include "Vst3ParameterChanges.h"

#include "ScopedScratchHome.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerPass = (int) (2 * sampleRate) / blockSize;
constexpr int passes = 9;
constexpr std::array<int, 3> densities { 1, 4, 16 };

// CPU time of the calling thread: a block's own cost, without the time the scheduler gave other
// processes meanwhile.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// One instance with its queues: every parameter but the bypass switches, `density` points each.
struct Automated
{
    Automated (int densityToUse) : density (densityToUse), instance (sampleRate, blockSize)
    {
        for (int32 place = 0; place < instance.getParameterCount(); ++place)
        {
            Vst::ParameterInfo info {};
            if (instance.getParameterInfo (place, info) && (info.flags & Vst::ParameterInfo::kIsBypass) == 0
                && instance.getParameterTitle (place) != "Bypass")
                changes.queues.emplace_back (info.id, Vst3ParameterChanges::Points ((size_t) density));
        }
    }

    // The changes of block `block`: each parameter on a slow curve of its own, its value at the
    // end of each of `density` equal parts of the block.
    void setChanges (int block)
    {
        for (size_t q = 0; q < changes.queues.size(); ++q)
        {
            auto& points = changes.queues[q].getPoints();

            for (int i = 0; i < density; ++i)
            {
                const auto offset = (i + 1) * blockSize / density - 1;
                const auto seconds = (block * blockSize + offset) / sampleRate;
                points[(size_t) i] = { (int32) offset, 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * seconds / 3.0 + 0.7 * (double) q) };
            }
        }
    }

    const int density;
    Vst3Instance instance;
    Vst3ParameterChanges changes;
};

std::array<double, densities.size()> microsecondsPerBlock {};

void BM_EveryParameterAutomated (benchmark::State& state)
{
    std::vector<std::unique_ptr<Automated>> contenders;
    for (const auto density : densities)
        contenders.push_back (std::make_unique<Automated> (density));

    for (const auto& c : contenders)
    {
        if (! c->instance.isReady() || c->changes.queues.size() < 80)
        {
            state.SkipWithError ("the VST3 bundle did not load or lists too few parameters");
            return;
        }
    }

    juce::AudioBuffer<float> input (2, blocksPerPass * blockSize), block (2, blockSize), output (2, blockSize);
    juce::Random noise (17);
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < input.getNumSamples(); ++n)
            input.setSample (ch, n, 0.25f * (2.0f * noise.nextFloat() - 1.0f));

    int blockNumber[densities.size()] {};

    // One pass of one contender: its mean time per block.
    const auto runPass = [&] (size_t c)
    {
        auto& contender = *contenders[c];
        auto total = 0.0;

        for (int k = 0; k < blocksPerPass; ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, k * blockSize, blockSize);

            contender.setChanges (blockNumber[c]++);
            const auto start = threadSeconds();
            contender.instance.process (block, output, blockSize, &contender.changes);
            total += threadSeconds() - start;
        }

        return total / blocksPerPass;
    };

    std::array<std::array<double, passes>, densities.size()> passMeans {};

    for (auto _ : state)
    {
        // Warm-up: responses loaded and settled, caches and pages in use.
        for (size_t c = 0; c < contenders.size(); ++c)
            runPass (c);

        for (int p = 0; p < passes; ++p)
            for (size_t i = 0; i < contenders.size(); ++i)
            {
                const auto c = (i + (size_t) p) % contenders.size(); // a different one starts each pass
                passMeans[c][(size_t) p] = runPass (c);
            }
    }

    for (size_t c = 0; c < contenders.size(); ++c)
    {
        auto& means = passMeans[c];
        std::nth_element (means.begin(), means.begin() + passes / 2, means.end());
        microsecondsPerBlock[c] = 1.0e6 * means[passes / 2];
        state.counters["us/block " + std::to_string (densities[c]) + " points"] = microsecondsPerBlock[c];
    }
}

BENCHMARK (BM_EveryParameterAutomated)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const plenvox::bench::ScopedScratchHome home ("plenvox-vst3-bench");

    if (! home.isReady())
        return 1;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\nprocess() through the VST3 bundle, 48 kHz, %d-sample blocks, every parameter automated:\n", blockSize);
    std::printf ("%-18s %14s %16s\n", "points a block", "us per block", "ratio to 1 point");

    for (size_t c = 0; c < densities.size(); ++c)
        std::printf ("%-18d %14.1f %16.2f\n", densities[c], microsecondsPerBlock[c], microsecondsPerBlock[c] / microsecondsPerBlock[0]);

    return 0;
}
