// Parameter values as a host may send them: the format layers hand the host's normalised value
// to the parameter as it comes, also outside 0..1 or not a number at all. Whatever arrives, and
// after the state saved with it has been restored, blocks must stay finite and under the
// +28 dBFS guard. (The framework's parameters read such a value back as it came.)

#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct HostValueCase
{
    const char* name;
    float value;
};

// Runs a block of two full-scale tones and counts the output samples that are not finite or lie
// above +28 dBFS.
int countBadSamples (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        buffer.setSample (0, i, std::sin (0.05f * (float) i));
        buffer.setSample (1, i, std::cos (0.03f * (float) i));
    }

    {
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
    }

    int badSamples = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > 25.1189f)
                ++badSamples;

    return badSamples;
}

class HostParameterValue : public ::testing::TestWithParam<HostValueCase>
{
};

TEST_P (HostParameterValue, KeepsEveryBlockSafeOnEveryParameter)
{
    ZeziruverezUzAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);

    for (auto* parameter : processor.getParameters())
    {
        const auto before = parameter->getValue();
        parameter->setValueNotifyingHost (GetParam().value);

        EXPECT_EQ (countBadSamples (processor, buffer), 0) << parameter->getName (64);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (countBadSamples (processor, buffer), 0) << parameter->getName (64) << " restored";

        parameter->setValueNotifyingHost (before);
    }
}

INSTANTIATE_TEST_SUITE_P (Host, HostParameterValue, ::testing::Values (
    HostValueCase { "NotANumber",        std::numeric_limits<float>::quiet_NaN() },
    HostValueCase { "PlusInfinity",      std::numeric_limits<float>::infinity() },
    HostValueCase { "MinusInfinity",     -std::numeric_limits<float>::infinity() },
    HostValueCase { "BelowZero",         -0.5f },
    HostValueCase { "AboveOne",          1.5f },
    HostValueCase { "Huge",              1.0e30f },
    HostValueCase { "Zero",              0.0f },
    HostValueCase { "One",               1.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
