#include "FuzzSupport.h"

#include "presets/PresetBank.h"

namespace plenvox::fuzz
{
namespace
{
// The state of a processor with every parameter moved off its default, as a host saves it.
juce::MemoryBlock makeStateBlob()
{
    ZeziruverezUzAudioProcessor processor;
    int index = 0;

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost ((float) ((index++ * 37) % 101) / 100.0f);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// The factory preset file, as a first construction writes it into an empty user folder.
juce::MemoryBlock makeFactoryPresetFile()
{
    const auto folder = getScratchFolder().getChildFile ("seed-user");
    folder.deleteRecursively();

    ZeziruverezUzAudioProcessor processor;
    const PresetBank bank (processor, "Plenvox/presets.xml", folder);

    juce::MemoryBlock bytes;
    bank.presetsFile.loadFileAsData (bytes);
    folder.deleteRecursively();
    return bytes;
}
} // namespace

std::vector<juce::MemoryBlock> makeSeeds (const juce::String& targetName)
{
    if (targetName == "HostState")
        return { makeStateBlob() };

    if (targetName == "PresetFile")
        return { makeFactoryPresetFile() };

   #if PLENVOX_FUZZ_HAVE_BANK
    return makeBankSeeds (targetName);
   #else
    return {};
   #endif
}
} // namespace plenvox::fuzz
