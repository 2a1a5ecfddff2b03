// The response bank's inputs: the whole bank document, the memory-block base-64 text of a
// payload, and the FLAC stream inside it. None may crash the loader; what is loaded must be
// sound audio; the base-64 reader must agree with the framework's reading of the same text.

#include "FuzzSupport.h"

#include "engine/FlacResponseDecoder.h"
#include "common/MemoryBlockBase64.h"
#include "engine/ResponseBank.h"

#include <PlenvoxBinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace plenvox::fuzz
{
namespace
{
// The decoder scales 32-bit samples by 1 / (2^31 - 1): the most negative one lands a hair
// below -1.
constexpr float maxDecodedMagnitude = 1.000001f;

void checkAudio (const juce::AudioBuffer<float>& buffer, float limit)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = buffer.getSample (ch, i);
            PLENVOX_FUZZ_CHECK (std::isfinite (sample) && std::abs (sample) <= limit);
        }
}

std::unique_ptr<juce::XmlElement> parseEmbeddedBank()
{
    return juce::XmlDocument::parse (juce::String::fromUTF8 (PlenvoxBinaryData::responses_xml,
                                                             PlenvoxBinaryData::responses_xmlSize));
}

// The first response of the embedded bank: its band, type and response elements alone.
std::unique_ptr<juce::XmlElement> makeOneResponseBank()
{
    const auto full = parseEmbeddedBank();
    PLENVOX_FUZZ_CHECK (full != nullptr);

    auto root = std::make_unique<juce::XmlElement> (full->getTagName());
    const auto* band = full->getFirstChildElement();
    PLENVOX_FUZZ_CHECK (band != nullptr);

    auto* element = root.get();
    for (const auto* level = band; level != nullptr; level = level->getFirstChildElement())
    {
        auto* copy = element->createNewChildElement (level->getTagName());
        for (int a = 0; a < level->getNumAttributes(); ++a)
            copy->setAttribute (level->getAttributeName (a), level->getAttributeValue (a));
        element = copy;
    }

    return root;
}

juce::String getFirstPayload()
{
    const auto bank = makeOneResponseBank();
    const juce::XmlElement* element = bank.get();
    while (element->getFirstChildElement() != nullptr)
        element = element->getFirstChildElement();

    return element->getStringAttribute ("audio64");
}

juce::MemoryBlock toBlock (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

void fuzzBankDocument (const std::uint8_t* data, std::size_t size)
{
    // 44.1 kHz: every response goes through the resampler too.
    ResponseBank bank (44100.0);
    bank.loadDocument (reinterpret_cast<const char*> (data), size);

    for (const auto& [band, types] : bank.getResponses())
        for (const auto& [frequency, gains] : types)
            for (const auto& [type, responses] : gains)
                for (const auto& [gain, response] : responses)
                {
                    PLENVOX_FUZZ_CHECK (response != nullptr);
                    PLENVOX_FUZZ_CHECK (response->getNumChannels() == 1);
                    // Resampling may overshoot full scale a little, never by much.
                    checkAudio (*response, 4.0f);
                }

    for (int band = 0; band <= bank.getNumBandElements() + 1; ++band)
        juce::ignoreUnused (bank.getBandName (band), bank.isEnabled (ResponseBank::Flag::gain, band));
}

void fuzzBase64 (const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> decoded { 1, 2, 3 };
    const auto text = reinterpret_cast<const char*> (data);
    const auto accepted = MemoryBlockBase64::decode (text, size, decoded);

    if (! accepted)
    {
        PLENVOX_FUZZ_CHECK (decoded.empty());
        return;
    }

    // The framework's reader is the reference where it is safe to run: plain ASCII without a
    // NUL (it reads a C string), a count that fits its int, and no more bytes than the
    // characters after the point can fill (it allocates whatever the count says).
    const std::string_view view (text, size);
    const auto point = view.find ('.');
    PLENVOX_FUZZ_CHECK (point != std::string_view::npos);

    for (const auto c : view)
        if (c <= 0 || (unsigned char) c > 127)
            return;

    const auto countText = view.substr (0, point);
    if (std::count_if (countText.begin(), countText.end(), [] (char c) { return c >= '0' && c <= '9'; }) > 9)
        return;

    const auto juceCount = juce::String (juce::CharPointer_ASCII (countText.data()), countText.size()).getIntValue();
    if (juceCount < 0)
        return;

    std::size_t digitCharacters = 0;
    for (const auto c : view.substr (point + 1))
        if (c >= '+' && c <= 'z')
            ++digitCharacters;

    const auto count = (std::size_t) juceCount;
    const auto reachable = digitCharacters * 6 / 8;

    juce::MemoryBlock reference;
    PLENVOX_FUZZ_CHECK (reference.fromBase64Encoding (juce::String (juce::CharPointer_ASCII (text), size)));
    PLENVOX_FUZZ_CHECK (reference.getSize() == count);

    if (count <= reachable)
    {
        PLENVOX_FUZZ_CHECK (decoded.size() == count);
    }
    else
    {
        // Cut to what the characters reach; the framework leaves the rest zero.
        PLENVOX_FUZZ_CHECK (decoded.size() >= reachable && decoded.size() <= count);
    }

    PLENVOX_FUZZ_CHECK (std::equal (decoded.begin(), decoded.end(), static_cast<const std::uint8_t*> (reference.getData())));
}

void fuzzFlacPayload (const std::uint8_t* data, std::size_t size)
{
    // One decoder for many streams, as the loader uses it: a stream must decode the same after
    // another one, whatever that other one held.
    static FlacResponseDecoder decoder;
    static const auto validStream = []
    {
        juce::MemoryBlock bytes;
        bytes.fromBase64Encoding (getFirstPayload());
        return bytes;
    }();

    juce::AudioBuffer<float> first, again, valid;
    const auto accepted = decoder.decode (data, size, first);
    if (accepted)
        checkAudio (first, maxDecodedMagnitude);

    PLENVOX_FUZZ_CHECK (decoder.decode (static_cast<const std::uint8_t*> (validStream.getData()), validStream.getSize(), valid));
    PLENVOX_FUZZ_CHECK (valid.getNumSamples() > 0);

    PLENVOX_FUZZ_CHECK (decoder.decode (data, size, again) == accepted);

    if (accepted)
    {
        PLENVOX_FUZZ_CHECK (again.getNumSamples() == first.getNumSamples());
        PLENVOX_FUZZ_CHECK (std::memcmp (again.getReadPointer (0), first.getReadPointer (0),
                                         sizeof (float) * (size_t) first.getNumSamples()) == 0);
    }
}

std::vector<juce::MemoryBlock> makeBankSeeds (const juce::String& targetName)
{
    if (targetName == "BankDocument")
        return { toBlock (makeOneResponseBank()->toString()),
                 toBlock (makeDeeplyNestedXml ("responses", deepSeedLevels, "<b-1 band=\"1\" bandName=\"HF\"/>")) };

    if (targetName == "Base64")
        return { toBlock (getFirstPayload()) };

    if (targetName == "FlacPayload")
    {
        juce::MemoryBlock bytes;
        PLENVOX_FUZZ_CHECK (bytes.fromBase64Encoding (getFirstPayload()));
        return { bytes };
    }

    return {};
}
} // namespace plenvox::fuzz
