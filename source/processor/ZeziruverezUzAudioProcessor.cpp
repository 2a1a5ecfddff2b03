#include "processor/ZeziruverezUzAudioProcessor.h"

#include "processor/ParameterLayout.h"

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

    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
            typeChoiceParameters[(size_t) s - 1][(size_t) b - 1]
                = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (bandParameterId ("type", s, b)));

    updateCurrentTypeNames();
    cachedValues.forceBandsActive();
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
    // The format layer has set the rate just before; the block size only reserves buffers.
    const auto sampleRate = getSampleRate();

    auto newSignalPath = std::make_unique<SignalPath>();
    newSignalPath->prepare (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()),
                            maximumExpectedSamplesPerBlock);

    installEngine (std::move (newSignalPath));
    outputTrimDb = outputTrimDbForSampleRate (sampleRate);
}

void ZeziruverezUzAudioProcessor::installEngine (std::unique_ptr<SignalPath> newSignalPath)
{
    // Everything is built before the lock and destroyed after it: the audio thread waits, if
    // at all, only for the swaps. A null signal path keeps the one installed.
    auto newSection1 = std::make_unique<EqSection> (1);
    auto newSection2 = std::make_unique<EqSection> (2);

    {
        const juce::ScopedLock lock (getCallbackLock());
        std::swap (section1, newSection1);
        std::swap (section2, newSection2);

        if (newSignalPath != nullptr)
            std::swap (signalPath, newSignalPath);
    }
}

void ZeziruverezUzAudioProcessor::processorLayoutsChanged()
{
    mainOutputIsMono = getChannelLayoutOfBus (false, 0) == juce::AudioChannelSet::mono();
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

    clearSurplusOutputs (buffer);

    // Every switch and gain of this block, read once.
    const auto settings = cachedValues.readBlockSettings (outputTrimDb.load (std::memory_order_relaxed),
                                                          mainOutputIsMono.load (std::memory_order_relaxed));

    if (settings.bypass)
        return;

    signalPath->process (buffer, settings, section1.get(), section2.get());
}

//==============================================================================
juce::AudioProcessorEditor* ZeziruverezUzAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

//==============================================================================
void ZeziruverezUzAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The tree as one line of XML in the framework's binary envelope.
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void ZeziruverezUzAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (const auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType())) // letter case ignored
            parameters.replaceState (juce::ValueTree::fromXml (*xml));

    // What the processor derives from the parameters follows them, also after a blob that was
    // not taken. The cached values need no new lookup: the tree keeps its parameter objects.
    updateCurrentTypeNames();

    // Sections exist only once prepared; the first prepare builds them from the restored values.
    if (section1 != nullptr)
        installEngine (nullptr);

    outputTrimDb = outputTrimDbForSampleRate (getSampleRate());
    cachedValues.forceBandsActive();
}

void ZeziruverezUzAudioProcessor::updateCurrentTypeNames()
{
    for (size_t s = 0; s < typeChoiceParameters.size(); ++s)
        for (size_t b = 0; b < typeChoiceParameters[s].size(); ++b)
            if (auto* type = typeChoiceParameters[s][b])
                currentTypeNames[s][b] = type->getCurrentChoiceName();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZeziruverezUzAudioProcessor();
}
