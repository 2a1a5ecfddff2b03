// The whole processBlock (stereo, all six bands active) beside the six convolutions that the bands
// play, done by juce::dsp::Convolution at zero latency, at 48 and 96 kHz with blocks
// of 64 and 512 samples. Reports the real-time factor (audio time over CPU time on one core), the
// share of a core it means, and the worst block as a share of its real-time budget, measured over
// a run in which bands take over new responses every few blocks. That run is repeated from the
// same start, and each block's time is the median of its passes: on a shared machine a lone slow
// block is more often an interrupt or a page fault than our work, and it rarely hits the same
// block of several passes.

#include "engine/ResponseBank.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include "ScopedScratchHome.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <thread>

namespace
{
constexpr int numBands = 6;

// Blocks as shares of their real-time budget, each the median of its passes: the worst of the
// blocks in which a band took over a new response, the worst of all other blocks, and the 99.9th
// percentile of those.
struct Figures
{
    double worstSteady = 0.0, worstTakeOver = 0.0, steadyPercentile = 0.0;
};

using Configuration = std::tuple<int, int, int>; // rate, block size, both convolvers loaded
std::map<Configuration, Figures> ours, peer;

const char* const typeNames[] { "LE", "B", "MB", "MS", "S", "HE" };

juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::uint32_t state = 12345;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            state = state * 1664525u + 1013904223u;
            buffer.setSample (c, i, 0.2f * (float) ((double) state / 2147483648.0 - 1.0));
        }

    return buffer;
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
}

struct BandChoice
{
    int section, band;
    float frequency;
    int type;
    float gain;
};

const BandChoice choices[numBands] { { 1, 1, 8000.0f, 1, 6.0f }, { 1, 2, 1000.0f, 2, -4.5f }, { 1, 3, 60.0f, 0, 8.0f },
                                     { 2, 1, 12000.0f, 5, -3.0f }, { 2, 2, 2000.0f, 4, 10.0f }, { 2, 3, 120.0f, 3, -6.0f } };

std::unique_ptr<ZeziruverezUzAudioProcessor> makeProcessor (double rate, int blockSize)
{
    auto processor = std::make_unique<ZeziruverezUzAudioProcessor>();

    for (const auto& c : choices)
    {
        const auto suffix = "_" + juce::String (c.section) + "_" + juce::String (c.band);
        setParameter (*processor, "frequency" + suffix, c.frequency);
        setParameter (*processor, "type" + suffix, (float) c.type);
        setParameter (*processor, "gain" + suffix, c.gain);
    }

    setParameter (*processor, "process_A", 0.0f);
    setParameter (*processor, "process_L", 1.0f);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

// Runs one block through the processor under the callback lock, as the format layer does.
void runBlock (ZeziruverezUzAudioProcessor& processor, juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input, int offset)
{
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, input, c, offset, block.getNumSamples());

    juce::MidiBuffer midi;
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.processBlock (block, midi);
}

// The peer: six stereo zero-latency convolutions with the same responses, each on its own copy of
// the block. A band runs its second convolver only while a new response warms up.
struct PeerBands
{
    PeerBands (double rate, int blockSize)
    {
        plenvox::ResponseBank bank (rate);
        bank.loadAll();

        for (int i = 0; i < numBands; ++i)
        {
            const auto& c = choices[i];
            auto& gains = bank.getBandResponses ((std::uint32_t) c.band).lower_bound ((std::uint32_t) c.frequency)->second.at (typeNames[c.type]);
            juce::AudioBuffer<float> response (*gains.at ((int) std::floor (c.gain / 4.0f) * 4));
            responseLength = response.getNumSamples();

            auto convolution = std::make_unique<juce::dsp::Convolution>();
            convolution->prepare ({ rate, (juce::uint32) blockSize, 2 });
            convolution->loadImpulseResponse (std::move (response), rate, juce::dsp::Convolution::Stereo::no,
                                              juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
            convolutions.push_back (std::move (convolution));
            copies.emplace_back (2, blockSize);
        }

        // The responses load on a background thread and are taken over inside process: run
        // silent blocks until every convolution reports the full response.
        for (int attempt = 0; attempt < 2000 && ! allLoaded(); ++attempt)
        {
            juce::AudioBuffer<float> silence (2, blockSize);
            silence.clear();

            for (auto& convolution : convolutions)
            {
                juce::dsp::AudioBlock<float> block (silence);
                convolution->process (juce::dsp::ProcessContextReplacing<float> (block));
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (! allLoaded())
            std::fprintf (stderr, "juce::dsp::Convolution did not load its responses\n");
    }

    bool allLoaded() const
    {
        for (const auto& convolution : convolutions)
            if (convolution->getCurrentIRSize() != responseLength)
                return false;

        return true;
    }

    void process (const juce::AudioBuffer<float>& input, int offset)
    {
        for (size_t i = 0; i < convolutions.size(); ++i)
        {
            auto& copy = copies[i];

            for (int c = 0; c < 2; ++c)
                copy.copyFrom (c, 0, input, c, offset, copy.getNumSamples());

            juce::dsp::AudioBlock<float> block (copy);
            convolutions[i]->process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    }

    std::vector<std::unique_ptr<juce::dsp::Convolution>> convolutions;
    std::vector<juce::AudioBuffer<float>> copies;
    int responseLength = 0;
};

constexpr int inputBlocks = 256;

// Audio seconds per CPU second of the benchmark's thread.
void reportRealTime (benchmark::State& state, double rate, int blockSize)
{
    const auto audioSeconds = (double) state.iterations() * blockSize / rate;
    state.counters["realTimeFactor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// CPU time of the calling thread: a block's own cost, without the time the scheduler gave other
// processes meanwhile (this machine is shared while the benchmarks run).
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

constexpr int measuringPasses = 5;

// Times every block of a long run, measuringPasses times. startPass() sets up the same starting
// state for each pass; between (n) runs before block n and returns true when it asked a band for
// a new response, which that block then takes over.
template <typename StartPass, typename RunBlock, typename BetweenBlocks>
Figures measureWorstBlocks (double rate, int blockSize, StartPass&& startPass, RunBlock&& run, BetweenBlocks&& between)
{
    const auto totalBlocks = (int) (10.0 * rate / blockSize); // ten seconds of audio
    const auto budget = blockSize / rate;
    std::vector<std::array<double, measuringPasses>> shares ((size_t) totalBlocks);
    std::vector<bool> takesOver ((size_t) totalBlocks);

    for (int pass = 0; pass < measuringPasses; ++pass)
    {
        startPass();

        for (int n = 0; n < totalBlocks; ++n)
        {
            takesOver[(size_t) n] = between (n);
            const auto start = threadSeconds();
            run (n);
            shares[(size_t) n][(size_t) pass] = (threadSeconds() - start) / budget;
        }
    }

    Figures figures;
    std::vector<double> steady;
    steady.reserve ((size_t) totalBlocks);

    for (int n = 0; n < totalBlocks; ++n)
    {
        auto& passes = shares[(size_t) n];
        std::nth_element (passes.begin(), passes.begin() + measuringPasses / 2, passes.end());
        const auto share = passes[measuringPasses / 2];

        if (takesOver[(size_t) n])
        {
            figures.worstTakeOver = std::max (figures.worstTakeOver, share);
        }
        else
        {
            figures.worstSteady = std::max (figures.worstSteady, share);
            steady.push_back (share);
        }
    }

    const auto rank = steady.begin() + (std::ptrdiff_t) ((double) steady.size() * 0.999);
    std::nth_element (steady.begin(), rank, steady.end());
    figures.steadyPercentile = *rank;
    return figures;
}

// A prepared processor past its first switches. Past the first switch, the standby convolvers
// hold the silent response the bands were built with. Once each band has taken over a second
// response, both of its convolvers hold full responses; outside a warm-up only the active one
// runs, one convolution per band, as in the peer.
std::unique_ptr<ZeziruverezUzAudioProcessor> makeWarmProcessor (double rate, int blockSize, bool bothConvolversLoaded,
                                                                 juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& input)
{
    auto processor = makeProcessor (rate, blockSize);

    for (int n = 0; n < 64; ++n)
        runBlock (*processor, block, input, (n % inputBlocks) * blockSize);

    if (bothConvolversLoaded)
    {
        for (const auto& c : choices)
            processor->requestBandResponse (c.section, c.band - 1, typeNames[c.type], c.frequency, c.gain);

        for (int n = 0; n < 64; ++n)
            runBlock (*processor, block, input, (n % inputBlocks) * blockSize);
    }

    return processor;
}

void BM_Plenvox (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto bothConvolversLoaded = state.range (2) != 0;
    const auto input = makeNoise (blockSize * inputBlocks);
    juce::AudioBuffer<float> block (2, blockSize);
    auto processor = makeWarmProcessor (rate, blockSize, bothConvolversLoaded, block, input);
    int n = 0;

    for (auto _ : state)
    {
        runBlock (*processor, block, input, (n++ % inputBlocks) * blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    auto& figures = ours[{ (int) rate, blockSize, bothConvolversLoaded ? 1 : 0 }];
    reportRealTime (state, rate, blockSize);

    // Worst block, with a band request every 23 blocks as when a control moves: the band loads the
    // new response into its standby convolver on the audio thread, inside a timed block.
    // A request every 23 blocks finds its band steady, so the next block loads the response.
    figures = measureWorstBlocks (rate, blockSize,
        [&] { processor = makeWarmProcessor (rate, blockSize, bothConvolversLoaded, block, input); },
        [&] (int k) { runBlock (*processor, block, input, (k % inputBlocks) * blockSize); },
        [&] (int k)
        {
            if (k % 23 != 0)
                return false;

            const auto& c = choices[(k / 23) % numBands];
            processor->requestBandResponse (c.section, c.band - 1, "B", c.frequency, (double) ((k / 23) % 40 - 20) * 0.97);
            return true;
        });
    state.counters["worstSteadyPercent"] = figures.worstSteady * 100.0;
    state.counters["worstTakeOverPercent"] = figures.worstTakeOver * 100.0;
}

void BM_JuceConvolution (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    PeerBands bands (rate, blockSize);
    const auto input = makeNoise (blockSize * inputBlocks);
    int n = 0;

    for (auto _ : state)
    {
        bands.process (input, (n++ % inputBlocks) * blockSize);
        benchmark::DoNotOptimize (bands.copies[0].getReadPointer (0));
    }

    auto& figures = peer[{ (int) rate, blockSize, 1 }];
    reportRealTime (state, rate, blockSize);
    figures = measureWorstBlocks (rate, blockSize, [] {},
        [&] (int k) { bands.process (input, (k % inputBlocks) * blockSize); }, [] (int) { return false; });
    state.counters["worstSteadyPercent"] = figures.worstSteady * 100.0;
}

BENCHMARK (BM_Plenvox)->ArgsProduct ({ { 48000, 96000 }, { 64, 512 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_JuceConvolution)->ArgsProduct ({ { 48000, 96000 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);

// Collects each run's CPU time so that the summary can state real-time factors and core shares.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto name = run.benchmark_name();
            const auto found = run.counters.find ("realTimeFactor");

            if (found != run.counters.end())
                realTimeFactors[name] = found->second.value;
        }
    }

    std::map<std::string, double> realTimeFactors;
};
} // namespace

int main (int argc, char** argv)
{
    const plenvox::bench::ScopedScratchHome home ("plenvox-bench-home");

    if (! home.isReady())
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);
        benchmark::Shutdown();

        std::printf ("\nReal-time factor = audio time / CPU time on one core; worst blocks as %% of their budget.\n");
        std::printf ("Standbys: 'silent' right after prepare, 'loaded' once every band took over a second response.\n");
        std::printf ("%-6s %-5s %-8s %12s %8s %14s %8s %9s %13s %12s %16s %12s\n", "rate", "block", "standbys", "Plenvox RTF",
                     "core %", "JUCE conv RTF", "core %", "speed-up", "worst steady", "p99.9 steady", "worst take-over", "JUCE worst");

        for (const auto& [key, figures] : ours)
        {
            const auto [rate, blockSize, loaded] = key;
            const auto suffix = "/" + std::to_string (rate) + "/" + std::to_string (blockSize);
            const auto oursRtf = reporter.realTimeFactors["BM_Plenvox" + suffix + "/" + std::to_string (loaded)];
            const auto peerRtf = reporter.realTimeFactors["BM_JuceConvolution" + suffix];
            std::printf ("%-6d %-5d %-8s %12.1f %8.3f %14.1f %8.3f %9.2f %13.2f %12.2f %16.2f %12.2f\n", rate, blockSize,
                         loaded != 0 ? "loaded" : "silent", oursRtf, 100.0 / oursRtf, peerRtf, 100.0 / peerRtf, oursRtf / peerRtf,
                         figures.worstSteady * 100.0, figures.steadyPercentile * 100.0, figures.worstTakeOver * 100.0,
                         peer[{ rate, blockSize, 1 }].worstSteady * 100.0);
        }
    }

    return 0;
}
