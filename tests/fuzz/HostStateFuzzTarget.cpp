// The host's state blob: whatever bytes a host hands back must neither crash the processor nor
// leave it in a state that sounds wrong, and bytes it does not take must change nothing.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

namespace plenvox::fuzz
{
namespace
{
constexpr int numChannels = 2;
constexpr int blockSize = 256;

// Records whether a parameter tree changed in any way since it was last cleared: replaced by
// another tree, or any property or child of it set, added, removed or moved.
class TreeChangeWatch final : private juce::ValueTree::Listener
{
public:
    explicit TreeChangeWatch (juce::ValueTree& treeToWatch) : tree (treeToWatch) { tree.addListener (this); }
    ~TreeChangeWatch() override { tree.removeListener (this); }

    bool hasChanged() const noexcept { return changed; }
    void clear() noexcept { changed = false; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed = true; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed = true; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed = true; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed = true; }
    void valueTreeParentChanged (juce::ValueTree&) override { changed = true; }
    void valueTreeRedirected (juce::ValueTree&) override { changed = true; }

    juce::ValueTree& tree;
    bool changed = false;
};

// Two processors of the plug-in's kind, each set off its defaults the same way, so that
// "nothing changed" is told apart from "reset to defaults":
// - `restorer` is never prepared, so a restore there reads the blob and sets the parameters but
//   has no engine to rebuild. Every input goes through its real `setStateInformation`, and every
//   check on parameters and on the saved state is made there: this is most of the work, and cheap.
// - `player` is a prepared stereo processor at 48 kHz: a restore there also rebuilds both
//   sections over the bank, and blocks then run through them. That costs many times the rest, so
//   only a sample of the inputs takes this path (see `takesTheEnginePath`).
// Most inputs are not taken and change nothing at all (the watch on the restorer's tree and its
// parameter values tell exactly); for them the checks that follow a change are skipped.
struct HostStateRig
{
    HostStateRig()
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        PLENVOX_FUZZ_CHECK (player.setBusesLayout (layout));
        player.setRateAndBufferSizeDetails (48000.0, blockSize);
        player.prepareToPlay (48000.0, blockSize);

        // Values a restore gives back exactly (snapped to the parameter's steps): a restore
        // leaves a parameter alone when its plain value already matches, so an unsnapped value
        // would stay in one processor and be snapped in the other.
        // They arrive as one, as a restore brings values: each band's lit button and type
        // parameter settle to one type (LE here), so the start is a state that a save gives back
        // whole.
        for (auto* processor : { &restorer, &player })
        {
            const BandTypeSync::ScopedArrival arriving (processor->bandTypes);

            for (auto* parameter : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (0.25f + 0.5f * ranged->getDefaultValue())));
        }

        startTree = restorer.parameters.copyState();
        startValues = takeParameterValues (restorer);
        checkParameterValuesAre (player, startValues, "after setting the start");
    }

    // Back to the start: the parameter tree as it was, set directly (this is not what is under
    // test). The player's engine is left as it is: the restore that follows rebuilds it.
    void reset (ZeziruverezUzAudioProcessor& processor)
    {
        processor.parameters.replaceState (startTree.createCopy());
        checkParameterValuesAre (processor, startValues, "after going back to the start");

        if (&processor == &restorer)
            restorerWatch.clear();
    }

    ZeziruverezUzAudioProcessor restorer, player;
    juce::ValueTree startTree;
    std::vector<float> startValues;
    TreeChangeWatch restorerWatch { restorer.parameters.state };

    // Whether the restorer may hold anything but the start.
    bool restorerChanged = true;

    // True the first time a saved state comes (known by a 64-bit hash of its bytes); the
    // record is bounded.
    bool isNewSavedState (const juce::MemoryBlock& saved)
    {
        if (isEveryInputCheckedInFull())
            return true;

        if (savedStatesSeen.size() >= 1 << 20)
            savedStatesSeen.clear();

        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (std::size_t i = 0; i < saved.getSize(); ++i)
            hash = (hash ^ (std::uint8_t) saved[i]) * 1099511628211ull;

        return savedStatesSeen.insert (hash).second;
    }

    std::unordered_set<std::uint64_t> savedStatesSeen;
};

// False when the processor must not take the blob: it lacks the framework's binary envelope
// ("VC2!", a positive length, text), or its XML has another root than the parameter tree's
// ("Plenvox" in any letter case). The framework's reader serves as the reference only on plain
// text that it reads safely; other text counts as takeable when it names the root at all.
std::string envelopedText (const std::uint8_t* data, std::size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return {};

    const auto length = (std::int32_t) juce::ByteOrder::littleEndianInt (data + 4);
    if (length <= 0)
        return {};

    return std::string (reinterpret_cast<const char*> (data) + 8, juce::jmin (size - 8, (std::size_t) length));
}

// Whether the root's name appears at all, in any letter case: the reader takes a tag name after
// white space or a comment behind its '<', so nothing narrower would do.
bool namesTheRoot (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(),
                    [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; });
    return text.find ("plenvox") != std::string::npos;
}

bool mayBeTaken (const std::uint8_t* data, std::size_t size)
{
    const auto text = envelopedText (data, size);

    if (text.empty())
        return false;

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

    return namesTheRoot (text);
}
} // namespace

void fuzzHostState (const std::uint8_t* data, std::size_t size)
{
    static HostStateRig rig;
    const auto sizeInBytes = (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max());
    auto& restorer = rig.restorer;

    if (rig.restorerChanged)
        rig.reset (restorer);

    const auto before = takeParameterValues (restorer);
    restorer.setStateInformation (data, sizeInBytes);
    const auto after = takeParameterValues (restorer);
    const auto treeChanged = rig.restorerWatch.hasChanged();
    rig.restorerChanged = treeChanged || after != before;

    // Nothing changed: the restorer still holds the start, and what follows would only check the
    // start again, which no input has a part in.
    if (! rig.restorerChanged && ! isEveryInputCheckedInFull())
        return;

    // A blob that must not be taken changes nothing, neither a value nor the tree (the reference
    // parse only runs when something changed).
    if (! mayBeTaken (data, size))
    {
        checkParameterValuesAre (restorer, before, "after a blob that was not taken");
        PLENVOX_FUZZ_CHECK (! treeChanged);
    }

    checkParametersAreSane (restorer);

    // Whatever was taken saves, and the saved state restored from the start gives the same values.
    // A saved state that did so once does so again (a restore depends on nothing but the blob),
    // so each is restored only the first time.
    juce::MemoryBlock saved;
    restorer.getStateInformation (saved);

    if (rig.isNewSavedState (saved))
    {
        rig.reset (restorer);
        restorer.setStateInformation (saved.getData(), (int) saved.getSize());
        checkParameterValuesAre (restorer, after, "after restoring the saved state");
        rig.restorerChanged = true;
    }

    if (! takesTheEnginePath (data, size))
        return;

    // The engine: the same restore into the prepared processor sets the same values, rebuilds
    // the sections, and the blocks that follow stay finite and under the guard.
    auto& player = rig.player;
    rig.reset (player);
    player.setStateInformation (data, sizeInBytes);
    checkParameterValuesAre (player, after, "in the prepared processor");
    checkBlocksAreSafe (player, numChannels, blockSize);
}
} // namespace plenvox::fuzz
