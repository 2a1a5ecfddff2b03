// The processor driven as hosts drive it, from three threads at once, by a seeded random
// sequence of host actions:
// - the audio thread: prepares at rates from 44.1 to 192 kHz, changes the layout (mono,
//   stereo, mono to stereo, six channels) between prepares, runs blocks of 0 to 8192 samples
//   whose size keeps changing, and prepares from inside the callback when a block outgrows the
//   last prepare, as the format layers do;
// - another host thread: moves random parameters to random values;
// - the message thread: saves state, restores saved and damaged state blobs, loads presets,
//   asks bands for new responses as the editor does, and runs the message loop in between.
// Prepare and restore may overlap: the processor allows it.
// After every block each output sample must be finite and within the +28 dBFS peak guard, and
// every parameter a finite value in [0, 1]. At the end of each sequence, once the bands have
// taken over their last responses, a repeating pattern of blocks must allocate nothing
// (operator new and malloc counted). Run it under ThreadSanitizer and AddressSanitizer.

#include "helpers/AllocationCounter.h"
#include "helpers/MallocCounter.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

namespace
{
/** A 64-bit linear congruential generator: the same sequences with every standard library. */
class SeededRandom
{
public:
    explicit SeededRandom (std::uint64_t seed) : state (seed * 2862933555777941757ull + 3037000493ull) {}

    std::uint64_t next() noexcept
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state >> 11;
    }

    /** Uniform in [0, limit). */
    int nextInt (int limit) noexcept { return (int) (next() % (std::uint64_t) limit); }

    /** Uniform in [0, 1). */
    float nextFloat() noexcept { return (float) ((double) next() / 9007199254740992.0); }

    bool chance (float probability) noexcept { return nextFloat() < probability; }

private:
    std::uint64_t state;
};

constexpr float peakGuardLimit = 25.1189f; // +28 dBFS and the rounding of the guard's scaling

// Every prepare decodes the whole response bank: the counts keep the run to seconds, and to
// a minute or two under ThreadSanitizer.
constexpr int numSequences = 8;
constexpr int audioStepsPerSequence = 250;
constexpr int maxBlockSize = 8192;

struct Layout
{
    int numInputs, numOutputs;
};

constexpr Layout layouts[] = { { 2, 2 }, { 1, 1 }, { 1, 2 }, { 6, 6 } };
constexpr double sampleRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

// Rates a host can send but no audio runs at (outside 8 kHz..768 kHz): each keeps the engine.
constexpr double refusedRates[] = { 0.0, -44100.0, 7999.0, 768001.0, 1.0e8, 1.0e11,
                                    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };

bool setLayout (juce::AudioProcessor& processor, Layout layout)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (layout.numInputs));
    buses.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (layout.numOutputs));
    return processor.setBusesLayout (buses);
}

/** The counts of one sequence, for the summary. */
struct SequenceCounts
{
    int blocks = 0, prepares = 0, preparesInCallback = 0, layoutChanges = 0;
    int parameterChanges = 0, stateSaves = 0, stateRestores = 0, presetLoads = 0, bandRequests = 0;
    int badSamples = 0, badParameters = 0;
    std::size_t steadyAllocations = 0;
};

/** One sequence: a fresh processor and the three threads. */
class HostSequence
{
public:
    explicit HostSequence (std::uint64_t seedToUse) : seed (seedToUse) {}

    SequenceCounts run()
    {
        prepare (sampleRates[1], 512, layouts[0]);

        processor.getStateInformation (savedState);

        std::thread audio ([this] { runAudioThread(); });
        std::thread parameterThread ([this] { runParameterThread(); });
        runMessageThread();

        audio.join();
        parameterThread.join();

        for (auto* parameter : processor.getParameters())
            if (! isSaneValue (parameter->getValue()))
                ++counts.badParameters;

        countSteadyStateAllocations();
        return counts;
    }

private:
    static bool isSaneValue (float value) { return std::isfinite (value) && value >= 0.0f && value <= 1.0f; }

    // Stopped, given a layout (hosts change it only while stopped) and prepared again.
    void prepare (double sampleRate, int blockSize, Layout newLayout)
    {
        if (newLayout.numInputs != layout.numInputs || newLayout.numOutputs != layout.numOutputs)
        {
            layout = newLayout;
            EXPECT_TRUE (setLayout (processor, layout));
            ++counts.layoutChanges;
        }

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        preparedBlockSize = blockSize;
        ++counts.prepares;
    }

    int nextBlockSize (SeededRandom& random)
    {
        // Hosts keep a size for a while, sometimes change it, sometimes pass an empty block or
        // a short one at a loop point.
        if (random.chance (0.04f))
            hostBlockSize = 1 + random.nextInt (maxBlockSize);

        if (random.chance (0.05f))
            return 0;

        if (random.chance (0.15f))
            return random.nextInt (hostBlockSize + 1);

        return hostBlockSize;
    }

    void runAudioThread()
    {
        SeededRandom random (seed ^ 0xa0d10ull);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (6, maxBlockSize);

        for (int step = 0; step < audioStepsPerSequence; ++step)
        {
            if (random.chance (0.015f))
            {
                prepare (sampleRates[random.nextInt ((int) std::size (sampleRates))], hostBlockSize,
                         layouts[random.nextInt ((int) std::size (layouts))]);
                continue;
            }

            if (random.chance (0.015f))
            {
                // A new rate, anywhere in the range, one of the usual ones, or one that no audio
                // runs at.
                const auto rate = random.chance (0.2f)  ? refusedRates[random.nextInt ((int) std::size (refusedRates))]
                                : random.chance (0.5f) ? sampleRates[random.nextInt ((int) std::size (sampleRates))]
                                                       : 44100.0 + (192000.0 - 44100.0) * random.nextFloat();
                prepare (rate, hostBlockSize, layout);
                continue;
            }

            const auto numSamples = nextBlockSize (random);
            const auto numChannels = juce::jmax (layout.numInputs, layout.numOutputs);
            buffer.setSize (numChannels, numSamples, false, false, true);

            const auto amplitude = 8.0f * random.nextFloat(); // up to +18 dBFS
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

            if (numSamples > preparedBlockSize)
            {
                // The format layer prepares inside the callback, under the callback lock.
                const juce::ScopedLock callbackLock (processor.getCallbackLock());
                processor.setRateAndBufferSizeDetails (processor.getSampleRate(), numSamples);
                processor.prepareToPlay (processor.getSampleRate(), numSamples);
                preparedBlockSize = numSamples;
                ++counts.preparesInCallback;
                processor.processBlock (buffer, midi);
            }
            else
            {
                const juce::ScopedLock callbackLock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }

            ++counts.blocks;

            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto sample = buffer.getSample (ch, i);
                    if (! std::isfinite (sample) || std::abs (sample) > peakGuardLimit)
                        ++counts.badSamples;
                }
        }

        audioFinished = true;
    }

    // With nothing else happening, a host's repeating pattern of blocks up to the prepared size:
    // no block may allocate, those in which the bands take over the last responses asked for
    // included (the convolvers were sized when their bands were built).
    void countSteadyStateAllocations()
    {
        const auto numChannels = juce::jmax (layout.numInputs, layout.numOutputs);
        juce::AudioBuffer<float> buffer (numChannels, preparedBlockSize);
        juce::MidiBuffer midi;
        SeededRandom random (seed ^ 0x57eadull);

        std::vector<int> pattern { preparedBlockSize, 1, 0, preparedBlockSize };
        for (int i = 0; i < 6; ++i)
            pattern.push_back (random.nextInt (preparedBlockSize + 1));

        const auto runPattern = [&] (int rounds)
        {
            for (int round = 0; round < rounds; ++round)
            {
                for (const auto numSamples : pattern)
                {
                    buffer.setSize (numChannels, numSamples, false, false, true);

                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = 0; i < numSamples; ++i)
                            buffer.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);

                    const juce::ScopedLock callbackLock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }
            }
        };

        // The host's own buffer settles its allocation for the sizes first; it is not ours to count.
        for (const auto numSamples : pattern)
            buffer.setSize (numChannels, numSamples, false, false, true);

        plenvox::test::AllocationCounter newCounter;
        plenvox::test::MallocCounter mallocCounter;
        runPattern (10);
        counts.steadyAllocations = newCounter.getCount() + mallocCounter.getCount();
    }

    void runParameterThread()
    {
        SeededRandom random (seed ^ 0x9a7a3ull);
        const auto& parameters = processor.getParameters();

        while (! audioFinished.load())
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->setValueNotifyingHost (random.nextFloat());
            ++counts.parameterChanges;

            if (random.chance (0.05f))
                std::this_thread::yield();
        }
    }

    void runMessageThread()
    {
        SeededRandom random (seed ^ 0x3e55a6eull);

        while (! audioFinished.load())
        {
            const auto action = random.nextInt (5);

            if (action == 0)
            {
                processor.getStateInformation (savedState);
                ++counts.stateSaves;
            }
            else if (action == 1)
            {
                // The saved blob, whole or cut short or with a byte changed: restored or refused.
                auto blob = savedState;
                if (random.chance (0.3f) && blob.getSize() > 0)
                    blob.setSize ((size_t) random.nextInt ((int) blob.getSize()));
                else if (random.chance (0.3f) && blob.getSize() > 0)
                    blob[random.nextInt ((int) blob.getSize())] = (char) random.nextInt (256);

                processor.setStateInformation (blob.getData(), (int) blob.getSize());
                ++counts.stateRestores;
            }
            else if (action == 2)
            {
                processor.presetBank.loadPreset (1 + random.nextInt (processor.presetBank.root.getNumChildElements() + 1));
                ++counts.presetLoads;
            }
            else if (action == 3)
            {
                // The editor asks a band for a response: any type, frequency and gain, also
                // ones the bank does not hold.
                static const char* const types[] = { "LE", "B", "MB", "MS", "S", "HE", "X" };
                processor.requestBandResponse (1 + random.nextInt (2), random.nextInt (3),
                                               types[random.nextInt ((int) std::size (types))],
                                               20.0 * std::pow (1000.0, (double) random.nextFloat()),
                                               -24.0 + 48.0 * random.nextFloat());
                ++counts.bandRequests;
            }
            else
            {
                // Whatever the framework queued for the message thread (the parameter tree's
                // updates among it) runs here.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
        }
    }

    const std::uint64_t seed;
    ZeziruverezUzAudioProcessor processor;
    std::atomic<bool> audioFinished { false };

    // The audio thread's own (and the set-up's, before it starts).
    Layout layout { 0, 0 };
    int preparedBlockSize = 0;
    int hostBlockSize = 512;

    // Written by the message thread only, once the threads run.
    juce::MemoryBlock savedState;

    SequenceCounts counts;
};
} // namespace

TEST (HostSequence, EveryBlockStaysFiniteAndUnderTheGuard)
{
    SequenceCounts total;

    for (int sequence = 0; sequence < numSequences; ++sequence)
    {
        SCOPED_TRACE ("sequence seed " + std::to_string (sequence));
        const auto counts = HostSequence ((std::uint64_t) sequence + 1).run();

        EXPECT_EQ (counts.badSamples, 0);
        EXPECT_EQ (counts.badParameters, 0);
        EXPECT_EQ (counts.steadyAllocations, 0u);

        total.blocks += counts.blocks;
        total.prepares += counts.prepares;
        total.preparesInCallback += counts.preparesInCallback;
        total.layoutChanges += counts.layoutChanges;
        total.parameterChanges += counts.parameterChanges;
        total.stateSaves += counts.stateSaves;
        total.stateRestores += counts.stateRestores;
        total.presetLoads += counts.presetLoads;
        total.bandRequests += counts.bandRequests;
    }

    std::cout << "host sequences: " << numSequences << ", blocks " << total.blocks
              << ", prepares " << total.prepares << " (" << total.preparesInCallback << " in the callback)"
              << ", layout changes " << total.layoutChanges << ", parameter changes " << total.parameterChanges
              << ", state saves " << total.stateSaves << ", restores " << total.stateRestores
              << ", preset loads " << total.presetLoads << ", band requests " << total.bandRequests << std::endl;

    // Every kind of action happened at least once.
    EXPECT_GT (total.preparesInCallback, 0);
    EXPECT_GT (total.layoutChanges, 0);
    EXPECT_GT (total.stateRestores, 0);
    EXPECT_GT (total.presetLoads, 0);
    EXPECT_GT (total.bandRequests, 0);
}
