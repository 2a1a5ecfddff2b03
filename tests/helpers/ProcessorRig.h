#pragma once

// A processor driven as a host drives it: parameters set through the framework by id, blocks run
// under the callback lock, state saved and restored as blobs. Plus seeded noise and the
// measurements the processor tests share.

#include "helpers/SeededRandom.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace plenvox::test
{
class ProcessorRig
{
public:
    ProcessorRig() : processor (std::make_unique<ZeziruverezUzAudioProcessor>()) {}

    juce::RangedAudioParameter& parameter (const juce::String& id) const
    {
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
                return *ranged;

        ADD_FAILURE() << "no parameter " << id;
        static juce::AudioParameterFloat none ("none", "none", 0.0f, 1.0f, 0.0f);
        return none;
    }

    /** Sets a parameter's plain value (dB, Hz, 0/1, choice index) as a host would. */
    void set (const juce::String& id, float plainValue) const
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    /** Runs `setValues` as one arrival, as a restore or a preset brings values, rather than as a
        row of host moves: each band then plays what its buttons and type name together, settled
        by the rule for stored values. */
    template <typename SetValues>
    void arrive (SetValues&& setValues) const
    {
        const BandTypeSync::ScopedArrival arriving (processor->bandTypes);
        setValues();
    }

    /** What the start of a host's next block does before any audio: the band parameters that
        follow the host's moves are written. */
    void startNextBlock() const { processor->bandTypes.writeFollowingParameters(); }

    float get (const juce::String& id) const
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    void setType (int section, int band, const juce::String& typeName) const
    {
        static const juce::StringArray names { "LE", "B", "MB", "MS", "S", "HE" };
        set ("type_" + juce::String (section) + "_" + juce::String (band), (float) names.indexOf (typeName));
    }

    /** Routes like the mode selector: exactly one of the five mode switches on. */
    void setMode (const juce::String& mode, bool link, bool solo1 = true, bool solo2 = true) const
    {
        for (auto m : { "L", "R", "M", "S", "A" })
            set (juce::String ("process_") + m, mode == m ? 1.0f : 0.0f);

        set ("link_MSLR", link ? 1.0f : 0.0f);
        set ("solo_1", solo1 ? 1.0f : 0.0f);
        set ("solo_2", solo2 ? 1.0f : 0.0f);
    }

    void prepare (double sampleRate, int blockSize) const
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    /** One block, under the callback lock as the format layer runs it. */
    void process (juce::AudioBuffer<float>& block) const
    {
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (processor->getCallbackLock());
        processor->processBlock (block, midi);
    }

    /** Runs the whole signal in blocks of blockSize and returns the output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int blockSize) const
    {
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block (input.getNumChannels(), n);

            for (int c = 0; c < input.getNumChannels(); ++c)
                block.copyFrom (c, 0, input, c, start, n);

            process (block);

            for (int c = 0; c < input.getNumChannels(); ++c)
                output.copyFrom (c, start, block, c, 0, n);
        }

        return output;
    }

    juce::MemoryBlock saveState() const
    {
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        return blob;
    }

    void restoreState (const juce::MemoryBlock& blob) const
    {
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** Every parameter's normalised value, in the host's order. */
    std::vector<float> allValues() const
    {
        std::vector<float> values;

        for (auto* p : processor->getParameters())
            values.push_back (p->getValue());

        return values;
    }

    std::unique_ptr<ZeziruverezUzAudioProcessor> processor;
};

/** Settings that give every band of section 1 a response audibly its own and other than the
    defaults: each band at another frequency, type and gain. */
inline void applyDistinctBandSettings (const ProcessorRig& rig)
{
    rig.set ("frequency_1_1", 12000.0f);
    rig.setType (1, 1, "HE");
    rig.set ("gain_1_1", 9.3f);
    rig.set ("frequency_1_2", 2000.0f);
    rig.setType (1, 2, "B");
    rig.set ("gain_1_2", -7.1f);
    rig.set ("frequency_1_3", 120.0f);
    rig.setType (1, 3, "S");
    rig.set ("gain_1_3", 14.0f);
}

inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, std::uint64_t seed, float amplitude)
{
    SeededRandom noise (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * noise.nextSigned());

    return buffer;
}

/** The largest absolute difference between two channels from sample start on. */
inline double maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB, int start = 0)
{
    double worst = 0.0;

    for (int i = start; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
        worst = std::max (worst, std::abs ((double) a.getSample (channelA, i) - (double) b.getSample (channelB, i)));

    return worst;
}

/** Complex amplitude of a sinusoid of the given frequency in samples [start, start + length). */
inline std::complex<double> toneAmplitude (const float* samples, int start, int length, double frequency, double sampleRate)
{
    std::complex<double> sum;
    const auto omega = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;

    for (int n = start; n < start + length; ++n)
        sum += (double) samples[n] * std::polar (1.0, -omega * n);

    return sum * (2.0 / length);
}
} // namespace plenvox::test
