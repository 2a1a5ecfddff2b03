// The preset file: whatever it holds, reading it, loading its presets and writing the list
// back must neither crash nor lose the user's data. After a write the file on disk is either
// what it was or the complete new document; an unreadable file is kept byte for byte beside it.

#include "FuzzSupport.h"

#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "engine/SafeXmlText.h"

#include <cstring>

namespace plenvox::fuzz
{
namespace
{
constexpr int numChannels = 2;
constexpr int blockSize = 128;

// Presets past this many are read but not each applied: applying is what costs time, and
// the first few show every way an element can go wrong.
constexpr int maxPresetsApplied = 16;

struct PresetFileRig
{
    PresetFileRig()
    {
        processor.setRateAndBufferSizeDetails (44100.0, blockSize);
        processor.prepareToPlay (44100.0, blockSize);
        processor.getStateInformation (startState);
    }

    ZeziruverezUzAudioProcessor processor;
    juce::MemoryBlock startState;
};

juce::MemoryBlock readBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Not MemoryBlock's operator==, which hands memcmp null pointers for empty blocks.
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

// Applies the first presets of a document one after another, checking the processor after each.
void applyPresetsOf (const juce::XmlElement& root, juce::AudioProcessor& processor)
{
    int applied = 0;

    for (auto* preset : root.getChildIterator())
    {
        if (applied++ == maxPresetsApplied)
            break;

        applyPresetToParameters (*preset, processor);
        checkParametersAreSane (processor);
    }
}
} // namespace

void fuzzPresetFile (const std::uint8_t* data, std::size_t size)
{
    static PresetFileRig rig;
    auto& processor = rig.processor;
    processor.setStateInformation (rig.startState.getData(), (int) rig.startState.getSize());

    // Trevik/Plenvox/presets.xml under a user folder of this input's own.
    const auto userFolder = getScratchFolder().getChildFile ("user");
    userFolder.deleteRecursively();
    const auto file = userFolder.getChildFile ("Trevik/Plenvox/presets.xml");
    PLENVOX_FUZZ_CHECK (file.getParentDirectory().createDirectory());
    {
        // Not File::replaceWithData, which deletes the file for an empty input.
        juce::FileOutputStream out (file);
        PLENVOX_FUZZ_CHECK (out.openedOk() && out.write (data, size));
    }
    const juce::MemoryBlock original (data, size);
    const auto originalParses = parseSafeXmlFile (file) != nullptr;

    // The reader: a document that does not parse leaves the root as it was.
    juce::XmlElement root ("UNTOUCHED");
    root.setAttribute ("marker", 1);

    if (reloadPresetFile (file, root))
        applyPresetsOf (root, processor);
    else
        PLENVOX_FUZZ_CHECK (root.getTagName() == "UNTOUCHED" && root.getNumAttributes() == 1 && root.getNumChildElements() == 0);

    // The bank built over the file: it never replaces an existing file, whatever it holds.
    PresetBank bank (processor, "Plenvox/presets.xml", userFolder);
    PLENVOX_FUZZ_CHECK (bank.presetsFile == file);
    PLENVOX_FUZZ_CHECK (sameBytes (readBytes (file), original));

    for (int position = 1; position <= juce::jmin (bank.root.getNumChildElements(), 4); ++position)
    {
        bank.loadPreset (position);
        checkParametersAreSane (processor);
    }

    checkBlocksAreSafe (processor, numChannels, blockSize);

    // A save: the list with the present settings appended, written back over the file.
    auto newRoot = bank.root;
    auto* newPreset = newRoot.createNewChildElement ("PRESET");
    storeParametersInPreset (processor, *newPreset);
    const auto written = writePresetFile (newRoot, file);

    const auto onDisk = readBytes (file);

    if (written)
    {
        const auto parsed = parseSafeXmlFile (file);
        PLENVOX_FUZZ_CHECK (parsed != nullptr && parsed->isEquivalentTo (&newRoot, false));
    }
    else
    {
        PLENVOX_FUZZ_CHECK (sameBytes (onDisk, original));
    }

    // Bytes that did not parse as a document are kept beside the file, unchanged.
    if (written && original.getSize() > 0 && ! originalParses)
    {
        const auto aside = file.getSiblingFile ("presets_unreadable.xml");
        PLENVOX_FUZZ_CHECK (sameBytes (readBytes (aside), original));
    }

    // Nothing else is left in the folder: no temporary file, no second copy.
    const auto leftOver = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.xml");
    PLENVOX_FUZZ_CHECK (leftOver.size() <= 2);
}
} // namespace plenvox::fuzz
