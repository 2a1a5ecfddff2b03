// The preset file: whatever it holds, reading it, loading its presets and writing the list
// back must neither crash nor lose the user's data. After a write the file on disk is either
// what it was or the complete new document; an unreadable file is kept byte for byte beside it.

#include "FuzzSupport.h"

#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "common/SafeXmlText.h"

#include <cstring>
#include <optional>
#include <vector>

namespace plenvox::fuzz
{
namespace
{
constexpr int numChannels = 2;
constexpr int blockSize = 128;

// Presets past this many are read but not each applied: applying is what costs time, and
// the first few show every way an element can go wrong.
constexpr int maxPresetsApplied = 16;

// Two processors of the plug-in's kind:
// - `loader` is never prepared: every input's presets are read and applied there, and every
//   check on the parameters is made there (cheap: no engine follows the parameters).
// - `player` is prepared: for a sample of the inputs (see `takesTheEnginePath`) the same presets
//   are applied there too, and blocks then run with the settings they leave.
// The preset file lives at Trevik/Plenvox/presets.xml under a user folder that holds nothing
// else (each input removes what it leaves).
struct PresetFileRig
{
    PresetFileRig()
    {
        player.setRateAndBufferSizeDetails (44100.0, blockSize);
        player.prepareToPlay (44100.0, blockSize);
        PLENVOX_FUZZ_CHECK (file.getParentDirectory().createDirectory());
    }

    ZeziruverezUzAudioProcessor loader, player;
    const juce::File userFolder { getScratchFolder().getChildFile ("user") };
    const juce::File file { userFolder.getChildFile ("Trevik/Plenvox/presets.xml") };
    const juce::File aside { file.getSiblingFile ("presets_unreadable.xml") };

    // storeParametersInPreset, which depends on nothing but the values: the element made for
    // the last values is kept while they stay the same.
    const juce::XmlElement& storeSettings (ZeziruverezUzAudioProcessor& processor)
    {
        auto values = takeParameterValues (processor);

        if (isEveryInputCheckedInFull() || values != lastStoredValues)
        {
            storeParametersInPreset (processor, lastStored);
            lastStoredValues = std::move (values);
        }

        return lastStored;
    }

    std::vector<float> lastStoredValues;
    juce::XmlElement lastStored { "PRESET" };
};

// Every parameter back to its default, set directly: a preset sets normalised values as they
// stand, and one between two steps of a parameter would survive a restore that finds the same
// plain value, so only this start is the same whatever inputs came before.
void setDefaults (juce::AudioProcessor& processor)
{
    // Compared bit for bit: a preset's "-0.0" leaves -0, which equals a default of 0 but would
    // survive into the next input.
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue(), defaultValue = parameter->getDefaultValue();

        if (std::memcmp (&value, &defaultValue, sizeof (float)) != 0)
            parameter->setValueNotifyingHost (defaultValue);
    }
}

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

// The same elements, attributes (in order) and element children, text aside: a preset list is
// its elements, and the framework's reader does not give back every text its writer wrote (line
// ends are normalised, text of white space alone is dropped).
bool sameElements (const juce::XmlElement& a, const juce::XmlElement& b)
{
    if (a.getTagName() != b.getTagName() || a.getNumAttributes() != b.getNumAttributes())
        return false;

    for (int i = 0; i < a.getNumAttributes(); ++i)
        if (a.getAttributeName (i) != b.getAttributeName (i) || a.getAttributeValue (i) != b.getAttributeValue (i))
            return false;

    std::vector<const juce::XmlElement*> childrenOfA, childrenOfB;
    for (const auto* child : a.getChildIterator())
        if (! child->isTextElement())
            childrenOfA.push_back (child);
    for (const auto* child : b.getChildIterator())
        if (! child->isTextElement())
            childrenOfB.push_back (child);

    if (childrenOfA.size() != childrenOfB.size())
        return false;

    for (size_t i = 0; i < childrenOfA.size(); ++i)
        if (! sameElements (*childrenOfA[i], *childrenOfB[i]))
            return false;

    return true;
}

// Applies the first presets of a document one after another, from the `skipped`-th on (counted
// from 0), checking the processor after each.
void applyPresetsOf (const juce::XmlElement& root, juce::AudioProcessor& processor, int skipped = 0)
{
    int applied = 0;

    for (auto* preset : root.getChildIterator())
    {
        if (applied++ == maxPresetsApplied)
            break;

        if (applied <= skipped)
            continue;

        applyPresetToParameters (*preset, processor);
        checkParametersAreSane (processor);
    }
}

// How many of the first presets are loaded by position, as the preset bar loads them, rather
// than applied directly: each preset goes to the processor once, the same ones in the same order
// either way.
constexpr int presetsLoadedByPosition = 4;
} // namespace

void fuzzPresetFile (const std::uint8_t* data, std::size_t size)
{
    static PresetFileRig rig;
    auto& loader = rig.loader;
    setDefaults (loader);

    const auto& file = rig.file;
    {
        // Not File::replaceWithData, which deletes the file for an empty input.
        juce::FileOutputStream out (file);
        PLENVOX_FUZZ_CHECK (out.openedOk() && out.write (data, size));
    }
    const juce::MemoryBlock original (data, size);

    const auto enginePath = takesTheEnginePath (data, size);

    // The bank built over the file, as every construction of the plug-in builds it (through the
    // reader, reloadPresetFile): it never replaces an existing file, whatever it holds.
    PresetBank bank (loader, "Plenvox/presets.xml", rig.userFolder);
    PLENVOX_FUZZ_CHECK (bank.presetsFile == file);
    PLENVOX_FUZZ_CHECK (sameBytes (readBytes (file), original));

    // Its presets one after another: the first loaded by position as the preset bar does, the
    // others applied.
    const auto loadedByPosition = juce::jmin (bank.root.getNumChildElements(), presetsLoadedByPosition);

    for (int position = 1; position <= loadedByPosition; ++position)
    {
        bank.loadPreset (position);
        checkParametersAreSane (loader);
    }

    applyPresetsOf (bank.root, loader, loadedByPosition);

    // Whether the bytes parse, as the reader sees them: on the engine path the reader is also
    // called alone, where a document that does not parse must leave the root as it was.
    std::optional<bool> originalParses;

    if (enginePath)
    {
        juce::XmlElement root ("UNTOUCHED");
        root.setAttribute ("marker", 1);
        originalParses = reloadPresetFile (file, root);

        PLENVOX_FUZZ_CHECK (*originalParses ? bank.root.isEquivalentTo (&root, false)
                                            : root.getTagName() == "UNTOUCHED" && root.getNumAttributes() == 1 && root.getNumChildElements() == 0);

        // The same presets in the prepared processor: the values they leave play safely.
        auto& player = rig.player;
        setDefaults (player);
        applyPresetsOf (bank.root, player);
        checkParameterValuesAre (player, takeParameterValues (loader), "in the prepared processor");
        checkBlocksAreSafe (player, numChannels, blockSize);
    }

    // A save: the list with the present settings appended, written back over the file. When the
    // bank read no list (its root is the empty one it starts with), the writer does the same
    // whatever bytes the file held, apart from the parse that the reader has just made of them:
    // only a sample of those inputs takes this path.
    const auto readNothing = bank.root.getTagName() == "PRESETS" && bank.root.getNumAttributes() == 0
                          && bank.root.getNumChildElements() == 0;

    if (readNothing && ! enginePath)
    {
        PLENVOX_FUZZ_CHECK (file.deleteFile());
        return;
    }

    auto newRoot = bank.root;
    newRoot.addChildElement (new juce::XmlElement (rig.storeSettings (loader)));
    const auto written = writePresetFile (newRoot, file).wasOk();

    const auto onDisk = readBytes (file);

    if (written)
    {
        // The file holds exactly what the writer makes of the list, and the reader reads it
        // back whole: the writer never writes what the reader would refuse.
        const auto expected = newRoot.toString();
        PLENVOX_FUZZ_CHECK (sameBytes (onDisk, juce::MemoryBlock (expected.toRawUTF8(), expected.getNumBytesAsUTF8())));

        juce::XmlElement readBack { "none" };
        PLENVOX_FUZZ_CHECK (reloadPresetFile (file, readBack) && sameElements (readBack, newRoot));
    }
    else
    {
        PLENVOX_FUZZ_CHECK (sameBytes (onDisk, original));
    }

    // Bytes that did not parse as a document are kept beside the file, unchanged; those that
    // did are not (and an unreadable file gave the bank nothing).
    if (written && original.getSize() > 0)
    {
        const auto& aside = rig.aside;

        if (aside.existsAsFile())
        {
            PLENVOX_FUZZ_CHECK (sameBytes (readBytes (aside), original));
            PLENVOX_FUZZ_CHECK (bank.root.getTagName() == "PRESETS" && bank.root.getNumAttributes() == 0 && bank.root.getNumChildElements() == 0);
        }

        if (originalParses.has_value())
            PLENVOX_FUZZ_CHECK (aside.existsAsFile() != *originalParses);
    }

    // Nothing else is left in the folder: no temporary file, no second copy.
    const auto leftOver = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.xml");
    PLENVOX_FUZZ_CHECK (leftOver.size() <= 2);

    for (const auto& f : leftOver)
        PLENVOX_FUZZ_CHECK (f.deleteFile());
}
} // namespace plenvox::fuzz
