// Times one stereo BandConvolver per block beside juce::dsp::Convolution (zero latency, uniform
// partitions, JUCE's own FFT) and a direct-form FIR (juce::dsp::FIR::Filter), with the same
// response, in the same run: a 2304-sample response (96 kHz) and a 1152-sample one (48 kHz), at
// block sizes 64, 256 and 512.
//
// For each case it reports the mean time per block and the worst block: blocks are timed one by
// one, the median is taken for each position in a cycle of blocks (so that a pre-empted block
// does not count), and the worst of those medians is the worst block. A summary at the end gives
// our mean as a ratio of each peer's. Nothing here gates CI.

#include "engine/BandConvolver.h"

#include <juce_dsp/juce_dsp.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
enum class Engine { plenvox, juceConvolution, directFir };

const char* engineName (Engine e)
{
    switch (e)
    {
        case Engine::plenvox:         return "BandConvolver";
        case Engine::juceConvolution: return "juce::dsp::Convolution";
        case Engine::directFir:       return "direct FIR";
    }

    return "";
}

struct Setup
{
    double sampleRate;
    int responseLength;
};

const Setup setups[] = { { 48000.0, 1152 }, { 96000.0, 2304 } };
const int blockSizes[] = { 64, 256, 512 };

/** A decaying noise response: a stand-in for an equaliser's response of the same length. */
juce::AudioBuffer<float> makeResponse (int length)
{
    juce::AudioBuffer<float> response (1, length);
    juce::Random random (1234);

    for (int i = 0; i < length; ++i)
        response.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-4.0f * (float) i / (float) length));

    return response;
}

/** Something that processes a stereo block in place. */
struct Processor
{
    virtual ~Processor() = default;
    virtual void process (juce::AudioBuffer<float>& block) = 0;
};

struct PlenvoxProcessor : Processor
{
    explicit PlenvoxProcessor (const juce::AudioBuffer<float>& response) : convolver (response) {}

    void process (juce::AudioBuffer<float>& block) override
    {
        convolver.process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }

    plenvox::BandConvolver convolver;
};

struct JuceConvolutionProcessor : Processor
{
    JuceConvolutionProcessor (const juce::AudioBuffer<float>& response, double sampleRate, int blockSize)
        : convolution (juce::dsp::Convolution::Latency { 0 })
    {
        convolution.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        juce::AudioBuffer<float> copy (response);
        convolution.loadImpulseResponse (std::move (copy), sampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);

        // The response is installed by a background thread and then cross-faded in: wait until
        // it is the current one, then run past the cross-fade so that only one engine runs.
        juce::AudioBuffer<float> block (2, blockSize);

        for (int attempt = 0; attempt < 2000 && convolution.getCurrentIRSize() != response.getNumSamples(); ++attempt)
        {
            block.clear();
            process (block);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        loaded = convolution.getCurrentIRSize() == response.getNumSamples();

        for (int done = 0; done < (int) sampleRate; done += blockSize)
            process (block);
    }

    void process (juce::AudioBuffer<float>& block) override
    {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    juce::dsp::Convolution convolution;
    bool loaded = false;
};

struct DirectFirProcessor : Processor
{
    explicit DirectFirProcessor (const juce::AudioBuffer<float>& response)
    {
        for (auto& f : filters)
            f = juce::dsp::FIR::Filter<float> (new juce::dsp::FIR::Coefficients<float> (response.getReadPointer (0), (size_t) response.getNumSamples()));
    }

    void process (juce::AudioBuffer<float>& block) override
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::dsp::AudioBlock<float> audio (block.getArrayOfWritePointers() + c, 1, (size_t) block.getNumSamples());
            filters[c].process (juce::dsp::ProcessContextReplacing<float> (audio));
        }
    }

    juce::dsp::FIR::Filter<float> filters[2];
};

struct Result
{
    double meanMicroseconds = 0.0;
    double worstMicroseconds = 0.0;
};

std::map<std::tuple<int, int, int>, Result> results;   // (setup, block size, engine) -> result

void runBlocks (benchmark::State& state, Engine engine, int setupIndex, int blockSize)
{
    const auto& setup = setups[setupIndex];
    const auto response = makeResponse (setup.responseLength);
    std::unique_ptr<Processor> processor;

    if (engine == Engine::plenvox)
        processor = std::make_unique<PlenvoxProcessor> (response);
    else if (engine == Engine::juceConvolution)
    {
        auto juceProcessor = std::make_unique<JuceConvolutionProcessor> (response, setup.sampleRate, blockSize);

        if (! juceProcessor->loaded)
        {
            state.SkipWithError ("juce::dsp::Convolution did not load its response");
            return;
        }

        processor = std::move (juceProcessor);
    }
    else
        processor = std::make_unique<DirectFirProcessor> (response);

    // Noise input, refreshed from a long buffer so that no block is silent.
    juce::AudioBuffer<float> source (2, 1 << 16);
    juce::Random random (99);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> block (2, blockSize);
    int readPos = 0;

    const auto nextBlock = [&]
    {
        if (readPos + blockSize > source.getNumSamples())
            readPos = 0;

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, readPos, blockSize);

        readPos += blockSize;
    };

    // Past the first calls, which size the buffers.
    for (int i = 0; i < 4 * 65536 / blockSize; ++i)
    {
        nextBlock();
        processor->process (block);
    }

    // A cycle long enough to hold every engine's pattern of transforms several times.
    const auto cycle = std::max (8, 8192 / blockSize);
    std::vector<std::vector<double>> perPosition ((size_t) cycle);
    double total = 0.0;
    long long count = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        nextBlock();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        processor->process (block);
        const auto elapsed = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();

        perPosition[(size_t) (count % cycle)].push_back (elapsed);
        total += elapsed;
        ++count;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    Result result;
    result.meanMicroseconds = total / (double) std::max (1LL, count);

    for (auto& times : perPosition)
    {
        if (times.empty())
            continue;

        std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
        result.worstMicroseconds = std::max (result.worstMicroseconds, times[times.size() / 2]);
    }

    state.counters["mean_us"] = result.meanMicroseconds;
    state.counters["worst_us"] = result.worstMicroseconds;
    results[{ setupIndex, blockSize, (int) engine }] = result;
}

void printSummary()
{
    std::printf ("\nSummary: stereo, time per block in microseconds (worst = worst median of a block position)\n");
    std::printf ("%-10s %6s  %10s %10s  %10s %10s  %10s  %12s %12s  %10s\n",
                 "response", "block", "ours mean", "ours worst", "juce mean", "juce worst", "fir mean",
                 "juce/ours", "fir/ours", "worst/mean");

    for (int s = 0; s < (int) std::size (setups); ++s)
    {
        for (auto blockSize : blockSizes)
        {
            const auto ours = results[{ s, blockSize, (int) Engine::plenvox }];
            const auto juceResult = results[{ s, blockSize, (int) Engine::juceConvolution }];
            const auto fir = results[{ s, blockSize, (int) Engine::directFir }];

            const auto label = std::to_string (setups[s].responseLength) + "@" + std::to_string ((int) (setups[s].sampleRate / 1000.0)) + "k";

            // A case that did not run (filtered out, or the peer never loaded its response).
            if (ours.meanMicroseconds <= 0.0 || juceResult.meanMicroseconds <= 0.0 || fir.meanMicroseconds <= 0.0)
            {
                std::printf ("%-10s %6d  skipped\n", label.c_str(), blockSize);
                continue;
            }

            std::printf ("%-10s %6d  %10.2f %10.2f  %10.2f %10.2f  %10.2f  %11.2fx %11.2fx  %10.2f\n",
                         label.c_str(), blockSize,
                         ours.meanMicroseconds, ours.worstMicroseconds,
                         juceResult.meanMicroseconds, juceResult.worstMicroseconds, fir.meanMicroseconds,
                         juceResult.meanMicroseconds / ours.meanMicroseconds,
                         fir.meanMicroseconds / ours.meanMicroseconds,
                         ours.worstMicroseconds / ours.meanMicroseconds);
        }
    }
}
} // namespace

int main (int argc, char** argv)
{

    for (int s = 0; s < (int) std::size (setups); ++s)
    {
        for (auto blockSize : blockSizes)
        {
            for (auto engine : { Engine::plenvox, Engine::juceConvolution, Engine::directFir })
            {
                const auto name = std::string (engineName (engine)) + "/" + std::to_string (setups[s].responseLength)
                                + "@" + std::to_string ((int) (setups[s].sampleRate / 1000.0)) + "k/block" + std::to_string (blockSize);

                benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state) { runBlocks (state, engine, s, blockSize); })
                    ->MinTime (0.5);
            }
        }
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
