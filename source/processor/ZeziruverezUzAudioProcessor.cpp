#include "processor/ZeziruverezUzAudioProcessor.h"

#include "editor/ZeziruverezUzAudioProcessorEditor.h"
#include "processor/ParameterLayout.h"
#include "common/SafeXmlText.h"

#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace
{
// The macOS format layer enables both buses from the host's layout; the VST3, LV2 and
// standalone wrappers used elsewhere do not, so there they start enabled.
#if JUCE_MAC
constexpr bool busesActiveByDefault = false;
#else
constexpr bool busesActiveByDefault = true;
#endif

// Output trim by sample rate (Hz, dB): the plug-in's level stays the same at every rate.
struct TrimRow
{
    int sampleRate;
    float trimDb;
};

constexpr TrimRow trimTable[] = {
    { 44100, -9.7f },
    { 48000, -10.5f },
    { 88200, -15.8f },
    { 96000, -16.5f },
    { 176400, -21.8f },
    { 192000, -22.5f },
};

constexpr float otherRateTrimDb = -32.0f;

// The XML in the framework's binary envelope, read as getXmlFromBinary reads it ("VC2!", the
// text's length, then the text, cut to the blob), but parsed only when the framework's reader can
// take the text safely (see SafeXmlText.h) and the text holds no more than a state may.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    using Processor = ZeziruverezUzAudioProcessor;
    static constexpr XmlSizeLimits stateLimits { Processor::maxStateElements, Processor::maxStateAttributes,
                                                 Processor::maxStateAttributesPerElement };

    constexpr juce::uint32 envelopeMagic = 0x21324356; // "VC2!"

    if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != envelopeMagic)
        return nullptr;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto textBytes = juce::jmin (sizeInBytes - 8, length);

    if (length <= 0 || textBytes > Processor::maxStateTextBytes)
        return nullptr;

    return parseSafeXml (juce::addBytesToPointer (data, 8), (size_t) textBytes, stateLimits);
}

// Makes a state document safe and faithful to read into the parameter tree:
// - the XML reader keeps an attribute that an element repeats, and a tree made from it keeps
//   both properties: the value in force is the first, but the state saved from that tree holds
//   the last. Dropping the repeats makes a restored state save as the one in force;
// - a value's exponent is bounded before the tree's number reader sees it (see SafeXmlText.h);
// - a value that is not a number takes its parameter's default, as a missing one would.
// The look-ups by index and by name walk the element's attribute list: the state's limits keep
// that list short (see maxStateAttributesPerElement).
void prepareStateXml (juce::XmlElement& element, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::Array<juce::Identifier> names;
    auto repeated = false;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        repeated = ! names.addIfNotAlreadyThere (element.getAttributeName (i)) || repeated;

    if (repeated)
    {
        juce::StringArray values;
        for (const auto& name : names)
            values.add (element.getStringAttribute (name)); // the first of that name

        element.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            element.setAttribute (names[i], values[i]);
    }

    // A value that reads as not-a-number ("nan...") becomes its parameter's default, as a missing
    // value would: the tree would otherwise hand the parameter a NaN, and the framework's number
    // writer cannot write one back.
    static const juce::Identifier valueName ("value");
    if (element.hasAttribute (valueName))
    {
        const auto value = withBoundedExponent (element.getStringAttribute (valueName));

        if (! std::isnan (value.getDoubleValue()))
            element.setAttribute (valueName, value);
        else if (auto* parameter = parameters.getParameter (element.getStringAttribute ("id")))
            element.setAttribute (valueName, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));
        else
            element.removeAttribute (valueName);
    }

    for (auto* child : element.getChildIterator())
        prepareStateXml (*child, parameters);
}

// The preset that the preset bar showed, on the state's root beside the PARAM elements: a
// restore shows that preset wherever the list has it by then, rather than the item that the
// `preset` value (a place in the list as long as it was then) points to now. Readers that do
// not know these attributes ignore them.
const juce::Identifier presetPositionAttribute ("presetPosition"), presetNameAttribute ("presetName");

// Longer names (never typed in the save dialog; a preset file edited by hand might hold one) are
// not stored: the state names no preset then.
constexpr int maxStatePresetNameLength = 1000;

void writeShownPreset (juce::XmlElement& root, const std::optional<PresetBank::ShownPreset>& shown)
{
    if (! shown.has_value())
        return;

    const auto named = shown->position > 0 && shown->name.length() <= maxStatePresetNameLength;
    root.setAttribute (presetPositionAttribute, named ? shown->position : 0);
    root.setAttribute (presetNameAttribute, named ? shown->name : juce::String());
}

// The preset named by a state, taken off its root; nothing for a state saved before states
// named presets.
std::optional<PresetBank::ShownPreset> readShownPreset (juce::XmlElement& root)
{
    std::optional<PresetBank::ShownPreset> shown;

    if (root.hasAttribute (presetPositionAttribute))
        shown = PresetBank::ShownPreset { juce::jmax (0, root.getIntAttribute (presetPositionAttribute)),
                                          root.getStringAttribute (presetNameAttribute) };

    root.removeAttribute (presetPositionAttribute);
    root.removeAttribute (presetNameAttribute);
    return shown;
}

// The value that `preset` takes from a state (its current one where the state holds none).
int readPresetValue (const juce::XmlElement& root, const juce::AudioProcessorValueTreeState& parameters)
{
    auto* parameter = parameters.getParameter ("preset");
    const auto* current = parameters.getRawParameterValue ("preset");

    if (parameter == nullptr || current == nullptr)
        return 0;

    for (const auto* child : root.getChildIterator())
    {
        if (child->getStringAttribute ("id") == "preset")
        {
            if (! child->hasAttribute ("value"))
                return juce::roundToInt (parameter->convertFrom0to1 (parameter->getDefaultValue()));

            const auto value = (float) child->getDoubleAttribute ("value");
            return juce::roundToInt (parameter->convertFrom0to1 (parameter->convertTo0to1 (value)));
        }
    }

    return juce::roundToInt (current->load());
}
} // namespace

ZeziruverezUzAudioProcessor::ZeziruverezUzAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), busesActiveByDefault)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), busesActiveByDefault)),
      compareSlot (*this),
      presetBank (*this, getName() + "/presets.xml"),
      parameters (*this, &undoManager, "Plenvox", createParameterLayout()),
      signalPath (std::make_unique<SignalPath>())
{
    cachedValues.lookUp (parameters);
    jassert (cachedValues.isComplete());

    currentTypeNames = readTypeNames();
    processorLayoutsChanged();
}

ZeziruverezUzAudioProcessor::~ZeziruverezUzAudioProcessor() = default;

//==============================================================================
float ZeziruverezUzAudioProcessor::outputTrimDbForSampleRate (double sampleRate)
{
    // Truncated toward zero: every rate from a row up to, not including, the next whole hertz
    // takes that row.
    const auto key = (double) (float) sampleRate;

    for (const auto& row : trimTable)
        if (key >= row.sampleRate && key < row.sampleRate + 1)
            return row.trimDb;

    return otherRateTrimDb;
}

void ZeziruverezUzAudioProcessor::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    // The format layer has set the rate just before; the block size only reserves buffers. A rate
    // outside the range the plug-in runs at (zero and not-a-number included) keeps everything
    // that is installed: far above it the resampled bank would not even fit in memory.
    const auto sampleRate = getSampleRate();

    if (! (sampleRate >= minimumSampleRate && sampleRate <= maximumSampleRate))
        return;

    try
    {
        prepareEngine (sampleRate, maximumExpectedSamplesPerBlock);
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory while building: what is installed stays, and keeps working.
    }
    catch (const std::length_error&)
    {
        // A block size too large for a buffer: the same.
    }
}

void ZeziruverezUzAudioProcessor::prepareEngine (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The heavy part, outside every lock: decode and resample the whole bank.
    auto bank = std::make_shared<plenvox::ResponseBank> (sampleRate);
    bank->loadAll();

    auto newSignalPath = std::make_unique<SignalPath>();
    newSignalPath->prepare (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()),
                            maximumExpectedSamplesPerBlock);

    for (;;)
    {
        // The bands are built with the types they play, as a restore builds them: a type chosen
        // since the last restore is kept.
        const auto revision = restoredStates.load();
        const auto typeNames = readTypeNames();
        auto newSection1 = buildSection (1, bank, sampleRate, typeNames);
        auto newSection2 = buildSection (2, bank, sampleRate, typeNames);

        {
            // Nothing in here allocates, so nothing in here can fail half-way.
            const juce::ScopedLock audio (getCallbackLock());
            const juce::ScopedLock requests (engineLock);

            if (revision != restoredStates.load())
                continue; // a restore replaced the values meanwhile: build with them

            std::swap (responseBank, bank);
            std::swap (section1, newSection1);
            std::swap (section2, newSection2);
            std::swap (signalPath, newSignalPath);
            currentTypeNames = typeNames;
            outputTrimDb = outputTrimDbForSampleRate (sampleRate);
        }

        sectionsInstalled.notify();
        return; // the old sections, bank and signal path go here, outside the locks
    }
}

std::unique_ptr<EqSection> ZeziruverezUzAudioProcessor::buildSection (int sectionNumber, const std::shared_ptr<plenvox::ResponseBank>& bank,
                                                                       double sampleRate, const TypeNames& typeNames) const
{
    auto section = std::make_unique<EqSection> (sectionNumber, &bank, sampleRate);

    for (int band = 1; band <= EqSection::numBands; ++band)
    {
        const auto frequency = parameters.getRawParameterValue (bandParameterId ("frequency", sectionNumber, band))->load();
        const auto gain = parameters.getRawParameterValue (bandParameterId ("gain", sectionNumber, band))->load();
        section->setBandResponse (band - 1, typeNames[(size_t) sectionNumber - 1][(size_t) band - 1], (double) frequency, (double) gain);
    }

    return section;
}

void ZeziruverezUzAudioProcessor::requestBandResponse (int sectionNumber, int bandIndex, const juce::String& typeName,
                                                       double frequency, double gain, BandRequestKind kind)
{
    // Every band follows its own parameters at the start of its next block, so a request that
    // mirrors a parameter change would only ask the band a second time for the same change.
    // Leaving it to the band also keeps the block at which a change takes effect independent of
    // the editor's timing.
    if (kind == BandRequestKind::followsParameters)
        return;

    const juce::ScopedLock requests (engineLock);

    if (auto* section = getSection (sectionNumber))
        if (auto* band = section->bands[bandIndex])
            band->setResponse (typeName, frequency, gain);
}

BandDescription ZeziruverezUzAudioProcessor::describeBand (int sectionNumber, int bandIndex) const
{
    BandDescription description;

    {
        const juce::ScopedLock reads (engineLock);

        if (auto* section = getSection (sectionNumber))
        {
            if (auto* band = section->bands[bandIndex])
            {
                description.exists = true;
                description.bandNumber = band->bandNumber;
                description.bandName = band->bandName;
                description.frequencyEnabled = band->frequencyEnabled;
                description.typeEnabled = band->typeEnabled;
                description.gainEnabled = band->gainEnabled;
                description.mixEnabled = band->mixEnabled;
                description.frequencies = band->getFrequencies();
                description.gains = band->getGains();
            }

            return description;
        }
    }

    // Before the first prepare: names, rows and key lists do not depend on the sample rate, so
    // the bank document's outline describes the band that the first prepare will build.
    if ((sectionNumber == 1 || sectionNumber == 2) && juce::isPositiveAndBelow (bandIndex, EqSection::numBands))
        description = describeFromOutline (bandIndex + 1);

    return description;
}

BandDescription ZeziruverezUzAudioProcessor::describeFromOutline (int bandNumber)
{
    // Read once per process, on first use: the embedded document never changes.
    static const auto outline = []
    {
        auto bank = std::make_unique<plenvox::ResponseBank> (plenvox::ResponseBank::irSampleRate);
        bank->loadOutline();
        return bank;
    }();

    BandDescription description;
    const auto& responses = outline->getBandResponses ((uint32_t) bandNumber);
    description.exists = true;
    description.bandNumber = bandNumber;
    description.bandName = outline->getBandName (bandNumber);
    description.frequencyEnabled = outline->isEnabled (plenvox::ResponseBank::Flag::frequency, bandNumber);
    description.typeEnabled = outline->isEnabled (plenvox::ResponseBank::Flag::type, bandNumber);
    description.gainEnabled = outline->isEnabled (plenvox::ResponseBank::Flag::gain, bandNumber);
    description.mixEnabled = outline->isEnabled (plenvox::ResponseBank::Flag::mix, bandNumber);
    description.frequencies = EqBand::frequencyKeys (responses);
    description.gains = EqBand::gainKeys (responses);
    return description;
}

void ZeziruverezUzAudioProcessor::processorLayoutsChanged()
{
    mainOutputIsMono = getChannelLayoutOfBus (false, 0) == juce::AudioChannelSet::mono();
}

void ZeziruverezUzAudioProcessor::settlePresetToApply (juce::XmlElement& preset) const
{
    BandTypeSync::settlePreset (preset, *this);
}

void ZeziruverezUzAudioProcessor::settleStoredPreset (juce::XmlElement& preset) const
{
    bandTypes.settleStoredPreset (preset);
}

bool ZeziruverezUzAudioProcessor::presetValuesArriving (OtherArrival otherArrival)
{
    if (otherArrival == OtherArrival::giveWay)
        return bandTypes.tryBeginArrival();

    bandTypes.beginArrival();
    return true;
}

void ZeziruverezUzAudioProcessor::presetValuesArrived()
{
    bandTypes.endArrival();
}

EqSection* ZeziruverezUzAudioProcessor::getSection (int sectionNumber) const noexcept
{
    return sectionNumber == 1 ? section1.get() : sectionNumber == 2 ? section2.get() : nullptr;
}

//==============================================================================
void ZeziruverezUzAudioProcessor::clearSurplusOutputs (juce::AudioBuffer<float>& buffer) const
{
    // Only channels that the block really has: a host may pass fewer than the layout declares.
    const auto end = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto ch = getTotalNumInputChannels(); ch < end; ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void ZeziruverezUzAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    const juce::ScopedNoDenormals noDenormals;

    // Band parameters that follow a move of the host's are written here, so that the host
    // learns them block by block, in the same order on every render.
    bandTypes.writeFollowingParameters();

    clearSurplusOutputs (buffer);

    // Every switch and gain of this block, read once.
    auto settings = cachedValues.readBlockSettings (outputTrimDb.load (std::memory_order_relaxed),
                                                    mainOutputIsMono.load (std::memory_order_relaxed), bandTypes);

    if (settings.bypass)
    {
        resumingFromBypass = true;
        return;
    }

    // The bands heard nothing while bypassed: what they still hold is audio from before the
    // bypass, which must not play out now. They start from silence, as after a prepare.
    if (std::exchange (resumingFromBypass, false))
    {
        for (auto* section : { section1.get(), section2.get() })
            if (section != nullptr)
                section->restartBandsFromSilence();

        signalPath->restartGainRamps();
    }

    signalPath->process (buffer, settings, section1.get(), section2.get());
}

void ZeziruverezUzAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // As with the bypass parameter: the input passes, output channels beyond it are cleared.
    juce::ignoreUnused (midi);
    bandTypes.writeFollowingParameters();
    clearSurplusOutputs (buffer);
    resumingFromBypass = true;
}

//==============================================================================
juce::AudioProcessorEditor* ZeziruverezUzAudioProcessor::createEditor()
{
    return new ZeziruverezUzAudioProcessorEditor (*this, parameters);
}

//==============================================================================
void ZeziruverezUzAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree as one line of XML in the framework's binary envelope, holding what is in force:
    // one PARAM element per parameter with its id and its value, as the framework writes a value
    // (a float as a double), in the tree's order. The tree itself may hold more: the text a
    // restore brought where the parameter took a value of its own from it ("+5", "12abc", "inf":
    // the framework writes a value back only when it moves), and whatever else a restored state
    // carried (other elements and attributes, repeated elements, which the framework reads as
    // PARAM whatever their tag). So every state saved is one the plug-in takes back, within its
    // limits. Built from a copy of the tree (taken under the tree's lock) and the parameters'
    // atomic values.
    static const juce::Identifier paramTag ("PARAM"), idName ("id"), valueName ("value");
    const auto tree = parameters.copyState();
    juce::ValueTree state (tree.getType());
    std::unordered_set<juce::String> saved;

    for (const auto& child : tree)
    {
        const auto id = child.getProperty (idName).toString();

        if (const auto* value = parameters.getRawParameterValue (id); value != nullptr && saved.insert (id).second)
            state.appendChild (juce::ValueTree (paramTag, { { idName, id }, { valueName, (double) value->load() } }), nullptr);
    }

    if (const auto xml = state.createXml())
    {
        // A type or button that a host moved a moment ago is saved as it plays.
        bandTypes.settleSavedState (*xml);
        writeShownPreset (*xml, presetBank.getShownPreset());
        copyXmlToBinary (*xml, destData);
    }
}

void ZeziruverezUzAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        restoreState (data, sizeInBytes);
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory while reading or building: the parameters keep the values they had
        // unless the tree was replaced already, and the engine keeps the sections it had.
    }
}

void ZeziruverezUzAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A blob that is not ours (no binary envelope, another root) changes nothing at all. The root
    // tag is compared without regard to letter case, as earlier versions did. Text that the XML
    // reader cannot take safely never reaches it: no state we save holds such text. Nor does a
    // state far larger than any we save (see maxStateTextBytes).
    const auto xml = readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    prepareStateXml (*xml, parameters);

    // A band whose lit button disagrees with its type plays the lit button.
    BandTypeSync::settleState (*xml, *this);

    // The preset that the state names, taken off the root so that the tree does not keep it.
    const auto shown = readShownPreset (*xml);
    const auto restoredPresetValue = readPresetValue (*xml, parameters);

    {
        // An open preset bar sees `preset` move and must not apply a preset over these values;
        // it shows the preset that the state names. A host's move of `preset` that the bar
        // follows on the message thread meanwhile gives way to this arrival rather than wait
        // for it inside the parameter's listener call (see StateComponent).
        const PresetBank::ScopedStateRestore restoring (presetBank);
        presetBank.noteRestoredPreset (shown, restoredPresetValue);
        const BandTypeSync::ScopedArrival arriving (bandTypes);
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    ++restoredStates;

    // What the processor derives from the parameters follows them. The cached values need no
    // new lookup: the tree keeps its parameter objects.
    for (;;)
    {
        std::shared_ptr<plenvox::ResponseBank> bank;
        {
            const juce::ScopedLock requests (engineLock);
            bank = responseBank;
        }

        // Before the first prepare there is no bank: the first prepare builds the sections from
        // the restored values. Otherwise both are rebuilt over the installed bank.
        const auto revision = restoredStates.load();
        const auto typeNames = readTypeNames();
        std::unique_ptr<EqSection> newSection1, newSection2;

        if (bank != nullptr)
        {
            newSection1 = buildSection (1, bank, bank->getHostSampleRate(), typeNames);
            newSection2 = buildSection (2, bank, bank->getHostSampleRate(), typeNames);
        }

        {
            const juce::ScopedLock audio (getCallbackLock());
            const juce::ScopedLock requests (engineLock);

            if (revision != restoredStates.load())
                return; // a later restore came in between: it installs its own values

            if (bank != responseBank)
                continue; // a prepare came in between: build again over its bank

            if (bank != nullptr)
            {
                std::swap (section1, newSection1);
                std::swap (section2, newSection2);
            }

            // The trim needs no update: the prepare that installed this bank set it for the
            // bank's rate.
            currentTypeNames = typeNames;
        }

        if (bank != nullptr)
            sectionsInstalled.notify();

        return; // the old sections go here, outside the locks
    }
}

ZeziruverezUzAudioProcessor::TypeNames ZeziruverezUzAudioProcessor::getCurrentTypeNames() const
{
    const juce::ScopedLock requests (engineLock);
    return currentTypeNames;
}

ZeziruverezUzAudioProcessor::TypeNames ZeziruverezUzAudioProcessor::readTypeNames() const
{
    TypeNames names;

    for (size_t s = 0; s < names.size(); ++s)
        for (size_t b = 0; b < names[s].size(); ++b)
            names[s][b] = BandTypeSync::typeNames[(size_t) bandTypes.getPlayedTypeIndex ((int) (s * names[s].size() + b))];

    return names;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZeziruverezUzAudioProcessor();
}
