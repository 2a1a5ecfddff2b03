#pragma once

// Shared by the processor tests: a seeded noise source, a prepared processor with parameter
// setters, and a block runner.

#include "helpers/SeededRandom.h"
#include "processor/ParameterLayout.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace plenvox::test
{
/** Noise in [-amplitude, amplitude) on every channel, different per channel. */
inline juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float amplitude, std::uint64_t seed)
{
    SeededRandom random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * random.nextSigned());

    return buffer;
}

/** A processor in a given layout, prepared or not, driven as a format layer would drive it. */
struct ProcessorHarness
{
    explicit ProcessorHarness (int numInputs = 2, int numOutputs = 2)
    {
        setLayout (numInputs, numOutputs);
    }

    void setLayout (int numInputs, int numOutputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numInputs));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numOutputs));
        EXPECT_TRUE (processor.setBusesLayout (layout));
    }

    void prepare (double sampleRate = 48000.0, int blockSize = 512)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** Sets a parameter to a plain value (dB, Hz, 0 or 1, an index) as a host would. */
    void set (const juce::String& id, float plainValue)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    float rawValue (const juce::String& id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    /** Turns the five mode switches off and then `mode` ("L", "R", "M", "S", "A") on. */
    void setMode (const juce::String& mode)
    {
        for (const auto* m : { "L", "R", "M", "S", "A" })
            set (juce::String ("process_") + m, mode == m ? 1.0f : 0.0f);
    }

    void setAllBandsActive (bool active)
    {
        for (const auto* id : { "active_1_1", "active_1_2", "active_1_3", "active_2_1", "active_2_2", "active_2_3" })
            set (id, active ? 1.0f : 0.0f);
    }

    /** At 48 kHz the trim is -10.5 dB: these output gains make the output stage exactly unity. */
    void setUnityOutput()
    {
        set ("gain_L", 10.5f);
        set ("gain_R", 10.5f);
        set ("gain", 10.5f);
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> buffer (input);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    ZeziruverezUzAudioProcessor processor;
};

/** Name generator for parameterised tests whose cases carry a `name`. */
struct CaseName
{
    template <typename Info>
    std::string operator() (const Info& testInfo) const
    {
        return testInfo.param.name;
    }
};
} // namespace plenvox::test
