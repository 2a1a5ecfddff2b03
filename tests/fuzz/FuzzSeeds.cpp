#include "FuzzSupport.h"

#include "presets/PresetBank.h"

namespace plenvox::fuzz
{
namespace
{
// The state of a processor with every parameter moved off its default, as a host saves it, but
// holding a few parameters only (every kind of them, of both sections): the others repeat their
// form, and every execution pays for each byte the fuzzer carries along. A state without some
// parameters is one a host may hand back too (from an older version, or edited).
juce::MemoryBlock makeStateBlob()
{
    ZeziruverezUzAudioProcessor processor;
    int index = 0;

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost ((float) ((index++ * 37) % 101) / 100.0f);

    static const juce::StringArray kept { "bypass", "preset", "input_level", "gain", "solo", "phase", "gain_L", "link_gain",
                                          "process_M", "solo_1", "frequency_1_1", "type_1_1", "gain_1_1", "active_1_1",
                                          "frequency_2_3", "type_2_3", "gain_2_3", "active_2_3" };
    auto xml = processor.parameters.copyState().createXml();
    PLENVOX_FUZZ_CHECK (xml != nullptr);

    for (int i = xml->getNumChildElements(); --i >= 0;)
        if (! kept.contains (xml->getChildElement (i)->getStringAttribute ("id")))
            xml->removeChildElement (xml->getChildElement (i), true);

    PLENVOX_FUZZ_CHECK (xml->getNumChildElements() == kept.size());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

// The factory preset file, as a first construction writes it into an empty user folder, but
// with its first two presets only: the others repeat their form, and every execution pays for
// each byte the fuzzer carries along.
juce::MemoryBlock makeFactoryPresetFile()
{
    const auto folder = getScratchFolder().getChildFile ("seed-user");
    folder.deleteRecursively();

    ZeziruverezUzAudioProcessor processor;
    PresetBank bank (processor, "Plenvox/presets.xml", folder);
    folder.deleteRecursively();

    while (bank.root.getNumChildElements() > 2)
        bank.root.removeChildElement (bank.root.getChildElement (2), true);

    const auto text = bank.root.toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

juce::String makeDeeplyNestedXml (const juce::String& root, int levels, const juce::String& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">" + juce::String::repeatedString ("<a>", levels)
         + inner + juce::String::repeatedString ("</a>", levels) + "</" + root + ">\r\n";
}

std::vector<juce::MemoryBlock> makeSeeds (const juce::String& targetName)
{
    if (targetName == "HostState")
    {
        // The deep one in the framework's envelope, as a host hands it back.
        const auto deep = makeDeeplyNestedXml ("Plenvox", deepSeedLevels, "<PARAM id=\"gain_1_1\" value=\"7.0\"/>");
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            out.write ("VC2!", 4);
            out.writeInt ((int) deep.getNumBytesAsUTF8());
            out.write (deep.toRawUTF8(), deep.getNumBytesAsUTF8() + 1); // with its NUL
        }
        return { makeStateBlob(), blob };
    }

    if (targetName == "PresetFile")
    {
        const auto deep = makeDeeplyNestedXml ("PRESETS", deepSeedLevels, "<preset1 presetName=\"Deep\"/>");
        return { makeFactoryPresetFile(), juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()) };
    }

   #if PLENVOX_FUZZ_HAVE_BANK
    return makeBankSeeds (targetName);
   #else
    return {};
   #endif
}
} // namespace plenvox::fuzz
