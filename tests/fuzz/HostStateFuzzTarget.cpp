// The host's state blob: whatever bytes a host hands back must neither crash the processor nor
// leave it in a state that sounds wrong, and bytes it does not take must change nothing.

#include "FuzzSupport.h"

namespace plenvox::fuzz
{
namespace
{
constexpr int numChannels = 2;
constexpr int blockSize = 256;

// A prepared stereo processor at 48 kHz and the state it starts every input from.
struct HostStateRig
{
    HostStateRig()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        PLENVOX_FUZZ_CHECK (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);

        // Not the defaults, so that "nothing changed" is told apart from "reset to defaults".
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (0.25f + 0.5f * parameter->getDefaultValue());

        processor.getStateInformation (startState);
    }

    ZeziruverezUzAudioProcessor processor;
    juce::MemoryBlock startState;
};

// Whether the processor is to take the blob: it holds XML in the framework's binary envelope
// whose root is the parameter tree's tag ("Plenvox", in any letter case).
bool isTakeableBlob (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Plenvox");
}
} // namespace

void fuzzHostState (const std::uint8_t* data, std::size_t size)
{
    static HostStateRig rig;
    auto& processor = rig.processor;

    processor.setStateInformation (rig.startState.getData(), (int) rig.startState.getSize());
    const auto before = takeParameterValues (processor);

    processor.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));

    if (! isTakeableBlob (data, size))
        checkParameterValuesAre (processor, before, "after a blob that was not taken");

    checkParametersAreSane (processor);
    checkBlocksAreSafe (processor, numChannels, blockSize);

    // Whatever was taken saves and restores to itself.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto restored = takeParameterValues (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameterValuesAre (processor, restored, "after restoring the saved state");
}
} // namespace plenvox::fuzz
