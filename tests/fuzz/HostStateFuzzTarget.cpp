// The host's state blob: whatever bytes a host hands back must neither crash the processor nor
// leave it in a state that sounds wrong, and bytes it does not take must change nothing.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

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

// False when the processor must not take the blob: it lacks the framework's binary envelope
// ("VC2!", a positive length, text), or its XML has another root than the parameter tree's
// ("Plenvox" in any letter case). The framework's reader serves as the reference only on plain
// text that it reads safely; other text counts as takeable when it names the root at all.
bool mayBeTaken (const std::uint8_t* data, std::size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return false;

    const auto length = (std::int32_t) juce::ByteOrder::littleEndianInt (data + 4);
    if (length <= 0)
        return false;

    const auto textSize = juce::jmin (size - 8, (std::size_t) length);
    const std::string text (reinterpret_cast<const char*> (data) + 8, textSize);
    // Plain ASCII with nothing that starts with "<?" or "<!" but a leading declaration, and no
    // character reference: what the framework's reader takes without reading too far or looping
    // (see SafeXmlText.h).
    const auto plainAscii = std::all_of (text.begin(), text.end(), [] (char c) { return c >= 0; });
    const auto afterDeclaration = text.rfind ("<?", 0) == 0 ? text.find ("?>") : (std::size_t) 0;
    const auto plainMarkup = afterDeclaration != std::string::npos
                          && text.find ("<?", afterDeclaration) == std::string::npos
                          && text.find ("<!", afterDeclaration) == std::string::npos
                          && text.find ("&#") == std::string::npos;

    if (plainAscii && plainMarkup)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));
        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Plenvox");
    }

    auto lowered = text;
    std::transform (lowered.begin(), lowered.end(), lowered.begin(),
                    [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; });
    return lowered.find ("<plenvox") != std::string::npos;
}
} // namespace

void fuzzHostState (const std::uint8_t* data, std::size_t size)
{
    static HostStateRig rig;
    auto& processor = rig.processor;

    processor.setStateInformation (rig.startState.getData(), (int) rig.startState.getSize());
    const auto before = takeParameterValues (processor);

    processor.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));

    if (! mayBeTaken (data, size))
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
