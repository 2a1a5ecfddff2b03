#include "engine/EqBand.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace
{
using plenvox::ResponseBank;

const ResponseBank* installedBank (const std::shared_ptr<ResponseBank>* responseBank)
{
    return responseBank != nullptr ? responseBank->get() : nullptr;
}

const EqBand::BandResponses& bandEntry (const ResponseBank* bank, int bandNumber)
{
    static const EqBand::BandResponses empty;
    return bank != nullptr && bandNumber > 0 ? bank->getBandResponses ((std::uint32_t) bandNumber) : empty;
}

juce::String bandNameOf (const ResponseBank* bank, int bandNumber)
{
    return bank != nullptr ? bank->getBandName (bandNumber) : juce::String();
}

bool isEnabled (const ResponseBank* bank, ResponseBank::Flag flag, int bandNumber)
{
    return bank != nullptr && bank->isEnabled (flag, bandNumber);
}

// (v / 20)^10, in the order of multiplications that the weights are defined by.
double tenthPower (double v) noexcept
{
    const auto y = 0.05 * v;
    const auto y2 = y * y;
    const auto y4 = y2 * y2;
    const auto y5 = y4 * y;
    return y5 * y5;
}

// The index of a type name among the band types, or -1.
int typeIndexOf (const juce::String& typeName) noexcept
{
    for (int i = 0; i < EqBand::numTypes; ++i)
        if (typeName == EqBand::typeNames[i])
            return i;

    return -1;
}

juce::AudioBuffer<float> silentImpulse()
{
    juce::AudioBuffer<float> impulse (1, 1);
    impulse.clear();
    return impulse;
}
} // namespace

const char* const EqBand::typeNames[EqBand::numTypes] { "LE", "B", "MB", "MS", "S", "HE" };

EqBand::EqBand (int number, const std::shared_ptr<plenvox::ResponseBank>* responseBank, double sampleRate)
    : bandNumber (number),
      bandName (bandNameOf (installedBank (responseBank), number)),
      frequencyEnabled (isEnabled (installedBank (responseBank), ResponseBank::Flag::frequency, number)),
      typeEnabled (isEnabled (installedBank (responseBank), ResponseBank::Flag::type, number)),
      gainEnabled (isEnabled (installedBank (responseBank), ResponseBank::Flag::gain, number)),
      mixEnabled (isEnabled (installedBank (responseBank), ResponseBank::Flag::mix, number)),
      bank (responseBank != nullptr ? *responseBank : nullptr),
      bandResponses (bandEntry (bank.get(), number))
{
    // Room for the band's longest response (the bank's responses are already at the host rate),
    // so that choosing and handing over responses never allocate again.
    juce::ignoreUnused (sampleRate);
    int capacity = 1;

    for (const auto& frequency : bandResponses)
        for (const auto& type : frequency.second)
            for (const auto& gain : type.second)
                if (gain.second != nullptr)
                    capacity = juce::jmax (capacity, gain.second->getNumSamples());

    targetResponse.setSize (1, capacity);
    targetResponse.clear();
    followedResponse.setSize (1, capacity);
    followedResponse.clear();
    pendingResponse.reserve (capacity);

    // The audio thread looks the types up by these, so that it never builds a string.
    for (int i = 0; i < numTypes; ++i)
        typeNameStrings[(size_t) i] = typeNames[i];

    // Both convolvers start on a silent one-sample response; A plays, B stands by.
    const auto silence = silentImpulse();
    // Both sized for the longest response, so that no load or call allocates on the audio thread.
    convolverA = std::make_unique<plenvox::BandConvolver> (silence, capacity);
    convolverB = std::make_unique<plenvox::BandConvolver> (silence, capacity);
    convolverA->active = true;
    setPhaseSlot (bandNumber - 1);
}

EqBand::~EqBand() = default;

void EqBand::setPhaseSlot (int index) noexcept
{
    convolverA->setPhaseSlot (2 * index);
    convolverB->setPhaseSlot (2 * index + 1);
}

double EqBand::getBlendWeight (double gain, int lowerKey, int upperKey) noexcept
{
    if (gain == (double) lowerKey || gain == (double) upperKey)
        return 0.0;

    // The numerator is p(gain) alone, not p(gain) - p(lower): within 0..4 dB this is the plain
    // tenth-power law, and in the brackets further out it starts just above 0 and ends just
    // above 1.
    const auto weight = std::abs (tenthPower (gain) / (tenthPower (upperKey) - tenthPower (lowerKey)));
    return gain >= 0.0 ? weight : 1.0 - weight;
}

void EqBand::setResponse (juce::String typeName, double frequency, double gain)
{
    if (chooseInto (targetResponse, typeName, frequency, gain))
        pendingResponse.publish (targetResponse.getReadPointer (0), targetResponse.getNumSamples(),
                                 { typeIndexOf (typeName), (float) frequency, (float) gain });
}

bool EqBand::chooseInto (juce::AudioBuffer<float>& target, const juce::String& typeName, double frequency, double gain) const noexcept
{
    // Frequency: the first key at or above the setting, truncated to whole hertz.
    if (! (frequency >= 0.0 && frequency < 4294967296.0) || ! std::isfinite (gain))
        return false;

    const auto frequencyEntry = bandResponses.lower_bound ((std::uint32_t) frequency);

    if (frequencyEntry == bandResponses.end())
        return false;

    // Type: the entry of exactly that name.
    const auto typeEntry = frequencyEntry->second.find (typeName);

    if (typeEntry == frequencyEntry->second.end() || typeEntry->second.empty())
        return false;

    // Gain: the keys on either side of floor (gain); a gain on the top key takes that response.
    const auto& gains = typeEntry->second;

    if (gain < (double) gains.begin()->first || gain > (double) gains.rbegin()->first)
        return false;

    const auto upper = gains.upper_bound ((int) std::floor (gain));
    const auto lower = std::prev (upper);
    const auto* lowerResponse = lower->second.get();

    if (lowerResponse == nullptr || lowerResponse->getNumChannels() < 1)
        return false;

    // The buffer was sized at construction for the band's longest response, so this only sets
    // its length.
    const auto length = lowerResponse->getNumSamples();
    target.setSize (1, length, false, false, true);
    const auto* low = lowerResponse->getReadPointer (0);
    auto* out = target.getWritePointer (0);

    if (upper == gains.end() || upper->second == nullptr || upper->second->getNumChannels() < 1)
    {
        std::copy (low, low + length, out);
        return true;
    }

    // Blend: target = lower + (upper - lower) * weight, the difference in single precision, the
    // rest in double. Past the end of a shorter upper response it counts as silent.
    const auto& upperResponse = *upper->second;
    const auto weight = getBlendWeight (gain, lower->first, upper->first);
    const auto* high = upperResponse.getReadPointer (0);
    const auto highLength = upperResponse.getNumSamples();

    for (int i = 0; i < length; ++i)
    {
        const auto difference = (i < highLength ? high[i] : 0.0f) - low[i];
        out[i] = (float) ((double) low[i] + (double) difference * weight);
    }

    return true;
}

void EqBand::collectPublishedRequest() noexcept
{
    if (const auto* response = pendingResponse.take())
    {
        waitingRequest = response;
        requestedChoice = pendingResponse.getTakenChoice();
    }
}

void EqBand::followParameters (const BandChoice& parameters) noexcept
{
    if (! loaded.load (std::memory_order_acquire))
        return;

    // A request published since the last block is older than this block's parameter values.
    collectPublishedRequest();

    // Only a change counts: a request that set other values than the parameters hold (a click on
    // a type button before its parameter follows) is not undone while the parameters stay put.
    if (parameters == previousParameters)
        return;

    previousParameters = parameters;

    // Already asked for by a request made for this change (the editor's, or the build's).
    if (parameters == requestedChoice)
        return;

    if (parameters.typeIndex < 0 || parameters.typeIndex >= numTypes
        || ! chooseInto (followedResponse, typeNameStrings[(size_t) parameters.typeIndex], (double) parameters.frequency,
                         (double) parameters.gain))
        return;

    waitingRequest = &followedResponse;
    requestedChoice = parameters;
}

void EqBand::process (float* const* mainChannels, float* const* scratchChannels, int numChannels, int numSamples)
{
    if (! loaded.load (std::memory_order_acquire))
        return;

    auto& active = convolverA->active ? *convolverA : *convolverB;
    auto& standby = convolverA->active ? *convolverB : *convolverA;
    const auto blockStart = samplesProcessed;
    samplesProcessed += juce::jmax (numSamples, 0);

    // Hand-over: the latest request (published by `setResponse`, or chosen by following the
    // parameters) goes to the standby unless both convolvers are warm, that is unless a warm-up
    // after the band's first switch is under way; then it waits.
    collectPublishedRequest();

    if (! (active.warm && standby.warm) && waitingRequest != nullptr)
    {
        standby.load (*waitingRequest, blockStart);
        waitingRequest = nullptr;
    }

    if (! standby.fresh)
    {
        // A standby that holds no new response is never heard: its next load starts it from
        // silence, so nothing it would compute now could reach the output.
        active.process (mainChannels, numChannels, numSamples);
        return;
    }

    if (! standby.warm || standby.warmUpCount < 4)
    {
        // Warm-up (the load's block and four more): the standby hears the same input as the
        // active convolver, on a copy.
        if (scratchChannels != nullptr && mainChannels != nullptr && numSamples > 0)
            for (int c = 0; c < numChannels; ++c)
                if (scratchChannels[c] != nullptr && mainChannels[c] != nullptr)
                    std::memcpy (scratchChannels[c], mainChannels[c], sizeof (float) * (size_t) numSamples);

        active.process (mainChannels, numChannels, numSamples);
        standby.process (scratchChannels, numChannels, numSamples);

        if (standby.warm)
            ++standby.warmUpCount;

        standby.warm = true;
        return;
    }

    // Switch: the standby has heard the last five blocks and takes over the main buffers. The
    // convolver it replaces is not run again before its next load.
    active.active = active.fresh = active.warm = false;
    active.warmUpCount = 0;
    standby.active = true;
    standby.fresh = false;
    standby.warm = true;
    standby.warmUpCount = 0;
    standby.process (mainChannels, numChannels, numSamples);
}

void EqBand::restartFromSilence() noexcept
{
    // A standby that holds no new response is not run and starts from silence at its next load.
    for (auto* convolver : { convolverA.get(), convolverB.get() })
        if (convolver->active || convolver->fresh)
            convolver->restart (samplesProcessed);
}

juce::Array<float> EqBand::frequencyKeys (const BandResponses& responses)
{
    juce::Array<float> frequencies;
    frequencies.ensureStorageAllocated ((int) responses.size());

    for (const auto& entry : responses)
        frequencies.add ((float) entry.first);

    return frequencies;
}

juce::Array<float> EqBand::gainKeys (const BandResponses& responses)
{
    juce::Array<float> gains;

    if (responses.empty() || responses.begin()->second.empty())
        return gains;

    for (const auto& entry : responses.begin()->second.begin()->second)
        gains.add ((float) entry.first);

    return gains;
}
