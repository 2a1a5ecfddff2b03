// Loading the embedded bank: its keys, names and flags, the length of every response at each host
// rate, and bit identity with the plain framework path (XML value tree, JUCE's base-64 and FLAC
// readers, JUCE's resampler) at every rate, which at 96 kHz is the decoded stream itself.

#include "BankFixtures.h"
#include "helpers/ReferenceBankLoader.h"

#include "engine/ResponseBank.h"

#include <PlenvoxBinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using plenvox::ResponseBank;

// Gathers the keys in the map's own iteration order, so each comparison below checks the order of
// the keys as well as which ones are there; every expected list is written in ascending order to
// match.
template <typename Map>
auto keysOf (const Map& map)
{
    std::vector<typename Map::key_type> keys;
    for (const auto& entry : map)
        keys.push_back (entry.first);
    return keys;
}

TEST (EmbeddedBank, DocumentIsStoredWithATerminatingNul)
{
    ASSERT_GT (PlenvoxBinaryData::responses_xmlSize, 0);
    // The byte at index responses_xmlSize lies just past the document; a NUL there lets the array
    // be read as a C string, as the 96 kHz test does when it builds a juce::String from it.
    EXPECT_EQ (PlenvoxBinaryData::responses_xml[PlenvoxBinaryData::responses_xmlSize], '\0');
    // strlen stops at the first NUL, so equal lengths mean that no NUL sits inside the document
    // and that a C-string reading sees all of it.
    EXPECT_EQ (std::strlen (PlenvoxBinaryData::responses_xml), (size_t) PlenvoxBinaryData::responses_xmlSize);
}

// The bank decoded at a host rate, and its outline (what the editor shows before the first
// prepare): the same keys, names and flags; only the outline's entries hold no response.
struct LoadCase
{
    std::string name;
    double rate;
    // Chooses loadOutline over loadAll, and is also the expected answer to whether each response
    // pointer is null.
    bool outline;
};

// Lets GoogleTest print a case by its name rather than as raw bytes.
void PrintTo (const LoadCase& c, std::ostream* os) { *os << c.name; }

class EmbeddedBankLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P (EmbeddedBankLoad, HoldsEveryBandFrequencyTypeAndGainWithNamesAndFlags)
{
    ResponseBank bank (GetParam().rate);

    if (GetParam().outline)
        bank.loadOutline();
    else
        bank.loadAll();

    const auto& responses = bank.getResponses();
    EXPECT_EQ (keysOf (responses), (std::vector<uint32_t> { 1, 2, 3 }));

    // Indexed by band - 1: band 1 (HF) holds the highest frequencies and band 3 (LF) the lowest,
    // in line with the names below.
    const std::vector<uint32_t> frequencies[] = { { 6000, 8000, 12000, 16000 }, { 500, 1000, 2000, 4000 }, { 30, 60, 120, 240 } };
    const std::vector<juce::String> types { "B", "HE", "LE", "MB", "MS", "S" };
    const std::vector<int32_t> gains { -20, -16, -12, -8, -4, 0, 4, 8, 12, 16, 20 };
    const char* const names[] = { "HF", "MF", "LF" };

    // Summed over the gain maps: 3 bands × 4 frequencies × 6 types × 11 gains gives the 792
    // checked at the end.
    int count = 0;
    for (uint32_t band = 1; band <= 3; ++band)
    {
        SCOPED_TRACE (band);
        const auto& bandResponses = bank.getBandResponses (band);
        EXPECT_EQ (keysOf (bandResponses), frequencies[band - 1]);
        for (const auto& [frequency, typeResponses] : bandResponses)
        {
            EXPECT_EQ (keysOf (typeResponses), types);
            for (const auto& [type, gainResponses] : typeResponses)
            {
                EXPECT_EQ (keysOf (gainResponses), gains);
                count += (int) gainResponses.size();

                // Every entry exists in both cases; only the decoded bank gives it a response.
                for (const auto& [gain, response] : gainResponses)
                    EXPECT_EQ (response == nullptr, GetParam().outline) << frequency << " " << type << " " << gain;
            }
        }

        EXPECT_EQ (bank.getBandName ((int) band), names[band - 1]);
        for (auto flag : { ResponseBank::Flag::frequency, ResponseBank::Flag::type, ResponseBank::Flag::gain, ResponseBank::Flag::mix })
            EXPECT_TRUE (bank.isEnabled (flag, (int) band));
    }

    EXPECT_EQ (count, 792);
    EXPECT_EQ (bank.getNumBandElements(), 3);
    // A band with no entry gives an empty map rather than throwing.
    EXPECT_TRUE (bank.getBandResponses (4).empty());
}

INSTANTIATE_TEST_SUITE_P (EmbeddedBank, EmbeddedBankLoad,
                          ::testing::Values (LoadCase { "decodedAt48kHz", 48000.0, false },
                                             LoadCase { "outline", ResponseBank::irSampleRate, true }),
                          [] (const auto& testCase) { return testCase.param.name; });

// At 96 kHz the bank holds each payload's samples exactly as JUCE's FLAC reader decodes them.
TEST (EmbeddedBank, At96kHzEveryResponseIsItsDecodedStream)
{
    if (! plenvox::test::frameworkFlacReaderUsable)
        GTEST_SKIP() << "JUCE's FLAC reader is not usable under the undefined-behaviour sanitizer";

    ResponseBank bank (96000.0);
    bank.loadAll();

    const auto xml = juce::XmlDocument::parse (juce::String (PlenvoxBinaryData::responses_xml));
    ASSERT_NE (xml, nullptr);

    int compared = 0;
    // Walks band, frequency, type and response elements; the keys come from the band's band
    // attribute, the response's f and gain, and the type's q, not from the frequency element.
    for (const auto* band : xml->getChildIterator())
        for (const auto* frequency : band->getChildIterator())
            for (const auto* type : frequency->getChildIterator())
                for (const auto* response : type->getChildIterator())
                {
                    juce::MemoryBlock block;
                    ASSERT_TRUE (block.fromBase64Encoding (response->getStringAttribute ("audio64")));
                    juce::FlacAudioFormat format;
                    // The stream refers to the block's bytes without copying them; true lets the
                    // format delete the stream if it cannot open it, and on success the reader
                    // owns it.
                    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (block, false), true));
                    ASSERT_NE (reader, nullptr);
                    ASSERT_EQ (reader->lengthInSamples, 2304);

                    juce::AudioBuffer<float> decoded (1, 2304);
                    // Reads into channel 0 from the stream's left channel only, starting at its
                    // first sample.
                    reader->read (&decoded, 0, 2304, 0, true, false);

                    // at() throws on a missing key, so a response the bank lacks fails the test
                    // instead of being inserted.
                    const auto& stored = *bank.getBandResponses ((uint32_t) band->getIntAttribute ("band"))
                                              .at ((uint32_t) response->getIntAttribute ("f"))
                                              .at (type->getStringAttribute ("q"))
                                              .at (response->getIntAttribute ("gain"));
                    ASSERT_EQ (stored.getNumSamples(), 2304);
                    // memcmp compares bit patterns, which is stricter than float ==, since ==
                    // takes 0 and -0 as equal.
                    ASSERT_EQ (std::memcmp (stored.getReadPointer (0), decoded.getReadPointer (0), 2304 * sizeof (float)), 0)
                        << response->getTagName() << " in " << type->getTagName() << " of " << band->getTagName();
                    ++compared;
                }

    EXPECT_EQ (compared, 792);
}

struct RateCase
{
    const char* name;
    double rate;
    // The expected count is 2304 × rate / 96000 with the fraction dropped: 44100 gives 1058.4, so
    // 1058, and 176400 gives 4233.6, so 4233.
    int length;
};

class EmbeddedBankAtRate : public ::testing::TestWithParam<RateCase> {};

TEST_P (EmbeddedBankAtRate, EveryResponseHasTheResampledLengthAndMatchesTheFrameworkPathBitForBit)
{
    if (! plenvox::test::frameworkFlacReaderUsable)
        GTEST_SKIP() << "JUCE's FLAC reader is not usable under the undefined-behaviour sanitizer";

    const auto [name, rate, length] = GetParam();

    ResponseBank bank (rate);
    bank.loadAll();
    // Built by the framework path in the helper, from the same document bytes at the same rate.
    const auto reference = plenvox::test::loadReferenceBank (PlenvoxBinaryData::responses_xml,
                                                             (size_t) PlenvoxBinaryData::responses_xmlSize, rate);

    int compared = 0;
    // Iterating the reference means each of its responses must be found in the bank; the final
    // count checks that the reference itself holds all 792.
    for (const auto& [band, frequencies] : reference)
        for (const auto& [frequency, types] : frequencies)
            for (const auto& [type, gains] : types)
                for (const auto& [gain, expected] : gains)
                {
                    const auto& actual = *bank.getBandResponses (band).at (frequency).at (type).at (gain);
                    ASSERT_EQ (actual.getNumChannels(), 1);
                    ASSERT_EQ (actual.getNumSamples(), length);
                    // Checking the reference's length too means memcmp reads `length` samples only
                    // where both buffers hold them.
                    ASSERT_EQ (expected->getNumSamples(), length);
                    ASSERT_EQ (std::memcmp (actual.getReadPointer (0), expected->getReadPointer (0), (size_t) length * sizeof (float)), 0)
                        << band << " " << frequency << " " << type << " " << gain;
                    ++compared;
                }

    EXPECT_EQ (compared, 792);
}

// At 96000 Hz the length equals the stored 2304 samples; the other rates scale it by 0.459375,
// 0.5, 0.91875, 1.8375 and 2.
INSTANTIATE_TEST_SUITE_P (HostRates, EmbeddedBankAtRate,
                          ::testing::Values (RateCase { "44k1", 44100.0, 1058 },
                                             RateCase { "48k", 48000.0, 1152 },
                                             RateCase { "88k2", 88200.0, 2116 },
                                             RateCase { "96k", 96000.0, 2304 },
                                             RateCase { "176k4", 176400.0, 4233 },
                                             RateCase { "192k", 192000.0, 4608 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
