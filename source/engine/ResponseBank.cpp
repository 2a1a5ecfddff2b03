/*
 * Fills the bank by parsing the bank document and walking four levels of elements: band, then
 * frequency, then type, then response. Each response's base-64 payload goes through the FLAC
 * decoder and the resampler, and the result is filed under its four keys. The name and flag lists
 * grow by one entry per band element, in document order, even when that band's responses are
 * skipped, so a list position is always the band's document position. load() clears every
 * container before any check, so a rejected document leaves an empty bank. loadOutline() walks the
 * same way but stores only the keys.
 */
#include "ResponseBank.h"

#include "FlacResponseDecoder.h"
#include "common/MemoryBlockBase64.h"
#include "common/SafeXmlText.h"

#include <PlenvoxBinaryData.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace plenvox
{
namespace
{
    // Length of each chunk pulled from the resampler, and the length of the scratch block those
    // chunks are written into.
    constexpr int blockSize = 8192;

    // Decimal text to a 32-bit integer: leading white space, one optional sign, then at least one
    // digit; what follows the digits is ignored ("12kHz" is 12). No digits, or a value outside
    // the 32-bit range, gives nothing.
    std::optional<int32_t> parseInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        int64_t value = 0;
        bool anyDigit = false;
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
        {
            anyDigit = true;
            value = value * 10 + (int64_t) (*p - '0');
            // The check allows max + 1 so that "-2147483648" passes here and is in range once
            // negated, while "2147483648" is refused below. Returning early also keeps a long run
            // of digits from overflowing the 64-bit sum.
            if (value > (int64_t) std::numeric_limits<int32_t>::max() + 1)
                return std::nullopt;
        }

        if (! anyDigit)
            return std::nullopt;

        value = negative ? -value : value;
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            return std::nullopt;

        return (int32_t) value;
    }

    // A missing attribute reads as an empty string, which has no digits, so the flag is 0, that
    // is, off.
    int parseFlag (const juce::XmlElement& band, const char* name)
    {
        return parseInteger (band.getStringAttribute (name)).value_or (0);
    }

    // Resamples a 96 kHz response to the host rate with JUCE's resampler, built from rest for
    // each response: ratio = irRate / hostRate, output length = input length / ratio, truncated.
    std::unique_ptr<juce::AudioBuffer<float>> resample (juce::AudioBuffer<float>& source, double hostRate,
                                                        juce::AudioBuffer<float>& block)
    {
        // At a host rate of 48000 the ratio is 2, so a 9600-sample response becomes 4800 samples.
        // At 44100 the ratio is about 2.177 and the result is 4410 samples.
        const auto ratio = ResponseBank::irSampleRate / hostRate;
        const auto length = source.getNumSamples();
        const auto outLength = (int) ((double) length / ratio);

        auto result = std::make_unique<juce::AudioBuffer<float>> (1, outLength);
        result->clear();

        // At ratio 1 JUCE's resampler neither filters nor interpolates: it hands the input back.
        if (ratio == 1.0)
        {
            if (outLength > 0)
                result->copyFrom (0, 0, source, 0, 0, outLength);
            return result;
        }

        // The source neither owns the buffer nor loops. The resampler does not own the source and
        // works on one channel.
        juce::MemoryAudioSource memorySource (source, false, false);
        juce::ResamplingAudioSource resampler (&memorySource, false, 1);
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (blockSize, hostRate);

        // Each pass resamples n samples into the scratch block. Adding them onto the cleared
        // result copies them to their position.
        for (int position = 0; position < outLength; position += blockSize)
        {
            const auto n = std::min (outLength - position, blockSize);
            juce::AudioSourceChannelInfo info (&block, 0, n);
            resampler.getNextAudioBlock (info);
            result->addFrom (0, position, block, 0, 0, n);
        }

        resampler.releaseResources();
        return result;
    }
}

ResponseBank::ResponseBank (double hostRate)
    : hostSampleRate (hostRate)
{
}

ResponseBank::~ResponseBank() = default;

void ResponseBank::loadAll()
{
    // Goes through loadDocument, so the payloads are decoded, unlike in loadOutline.
    loadDocument (PlenvoxBinaryData::responses_xml, (size_t) PlenvoxBinaryData::responses_xmlSize);
}

void ResponseBank::loadOutline()
{
    load (PlenvoxBinaryData::responses_xml, (size_t) PlenvoxBinaryData::responses_xmlSize, false);
}

void ResponseBank::loadDocument (const char* text, size_t numBytes)
{
    load (text, numBytes, true);
}

void ResponseBank::load (const char* text, size_t numBytes, bool decodePayloads)
{
    // Cleared before any check, so every early return below leaves an empty bank rather than the
    // previous contents.
    responseMap.clear();
    bandNames.clear();
    frequencyEnabled.clear();
    typeEnabled.clear();
    gainEnabled.clear();
    mixEnabled.clear();

    // resample() divides by this rate.
    if (! std::isfinite (hostSampleRate) || hostSampleRate <= 0.0 || text == nullptr)
        return;

    // Each byte one character, up to a NUL.
    const auto length = std::find (text, text + numBytes, '\0') - text;

    // Markup that would trap the XML reader (see SafeXmlText.h) loads nothing.
    if (! isSafeXmlMarkup (std::string_view (text, (size_t) length)))
        return;

    // Each byte becomes one character, up to the NUL found above.
    const auto document = juce::XmlDocument::parse (juce::String (juce::CharPointer_ASCII (text), (size_t) length));

    if (document == nullptr || ! document->hasTagName ("responses"))
        return;

    // These objects are created once per load and used again for every response.
    FlacResponseDecoder decoder;
    std::vector<uint8_t> payload;
    juce::AudioBuffer<float> decoded;
    juce::AudioBuffer<float> block (1, blockSize);
    block.clear();

    for (const auto* band : document->getChildIterator())
    {
        // Text nodes such as the white space between tags add no name or flags, so the lists count
        // only elements.
        if (band->isTextElement())
            continue;

        // A missing band attribute means band 0. A band attribute that is not a number gives
        // nullopt: its name and flags are still recorded below, and only its responses are
        // skipped.
        std::optional<int32_t> bandNumber = 0;
        if (band->hasAttribute ("band"))
            bandNumber = parseInteger (band->getStringAttribute ("band"));

        bandNames.add (band->getStringAttribute ("bandName"));
        frequencyEnabled.add (parseFlag (*band, "frequencyEnabled"));
        typeEnabled.add (parseFlag (*band, "typeEnabled"));
        gainEnabled.add (parseFlag (*band, "gainEnabled"));
        mixEnabled.add (parseFlag (*band, "mixEnabled"));

        if (! bandNumber)
            continue;

        // A text node has no children, so this level needs no text-node check.
        for (const auto* frequencyElement : band->getChildIterator())
        {
            for (const auto* typeElement : frequencyElement->getChildIterator())
            {
                if (typeElement->isTextElement())
                    continue;

                // A missing q attribute files the responses under the empty type name.
                const auto& typeName = typeElement->getStringAttribute ("q");

                for (const auto* response : typeElement->getChildIterator())
                {
                    if (response->isTextElement() || ! response->hasAttribute ("f"))
                        continue;

                    const auto frequency = parseInteger (response->getStringAttribute ("f"));
                    std::optional<int32_t> gain = 0;
                    if (response->hasAttribute ("gain"))
                        gain = parseInteger (response->getStringAttribute ("gain"));

                    if (! frequency || ! gain)
                        continue;

                    if (! decodePayloads)
                    {
                        // The band number is converted to unsigned, so a negative band number such
                        // as -1 is filed under 4294967295.
                        responseMap[(uint32_t) *bandNumber][(uint32_t) *frequency][typeName][*gain] = nullptr;
                        continue;
                    }

                    const auto& text64 = response->getStringAttribute ("audio64");
                    // When either decode fails, the response is skipped and any earlier response
                    // under the same keys stays.
                    if (! MemoryBlockBase64::decode (text64.toRawUTF8(), text64.getNumBytesAsUTF8(), payload)
                        || ! decoder.decode (payload.data(), payload.size(), decoded))
                        continue;

                    // Assigning replaces and frees any earlier buffer under the same keys, so the
                    // later response wins.
                    responseMap[(uint32_t) *bandNumber][(uint32_t) *frequency][typeName][*gain]
                        = resample (decoded, hostSampleRate, block);
                }
            }
        }
    }
}

const ResponseBank::BandResponses& ResponseBank::getBandResponses (uint32_t bandNumber) const
{
    // Returned by reference, so a band with no responses gets this entry without one being
    // inserted into the map.
    static const BandResponses empty;
    const auto it = responseMap.find (bandNumber);
    return it != responseMap.end() ? it->second : empty;
}

juce::String ResponseBank::getBandName (int bandNumber) const
{
    // Band numbers start at 1: band 1 reads list position 0.
    return bandNames[bandNumber - 1]; // StringArray gives an empty string outside its range
}

const juce::Array<int>& ResponseBank::flagList (Flag flag) const
{
    switch (flag)
    {
        case Flag::frequency: return frequencyEnabled;
        case Flag::type:      return typeEnabled;
        case Flag::gain:      return gainEnabled;
        // mix breaks out to the final return, which also serves any value outside the four
        // enumerators.
        case Flag::mix:       break;
    }
    return mixEnabled;
}

bool ResponseBank::isEnabled (Flag flag, int bandNumber) const
{
    const auto& list = flagList (flag);
    // Rejects band 0, negative numbers and numbers past the list. For example, band 3 with two
    // band elements gives false.
    return juce::isPositiveAndBelow (bandNumber - 1, list.size()) && list.getUnchecked (bandNumber - 1) != 0;
}
} // namespace plenvox
