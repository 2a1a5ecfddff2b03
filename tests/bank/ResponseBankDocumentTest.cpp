// Loading small bank documents made here: how ResponseBank files responses by their attributes,
// and how it treats broken input (documents that do not parse or have another root, attributes
// that are not numbers, unusable host rates, payloads that are not FLAC or carry bytes behind
// their last frame, duplicate keys, missing attributes).

#include "BankFixtures.h"
#include "helpers/ReferenceBankLoader.h"
#include "helpers/SmallStackThread.h"

#include "engine/FlacResponseDecoder.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using plenvox::ResponseBank;
using namespace plenvox::test;

// The float a 24-bit sample becomes when JUCE's FLAC reader reads it.
float readerFloat (int32_t sample)
{
    // Multiplying by 256 moves a 24-bit sample into the top bits of a 32-bit int, which stays in
    // range (8388607 × 256 = 2147483392, -8388608 × 256 = -2147483648), and the result is scaled
    // by 1 / 0x7fffffff; 1000 becomes 256000 / 2147483647, about 1.19e-4.
    return (float) (sample * 256) * (1.0f / (float) 0x7fffffff);
}

// Base-64 text of a FLAC stream of `length` test samples chosen by `seed`; the tests find the
// default 1152 unchanged after loading at the default 96000 Hz.
juce::String payload (int seed, int length = 1152)
{
    return toAudio64 (encodeFlac (testSamples (length, seed)));
}

juce::String response (const juce::String& attributes)
{
    return "<i " + attributes + "/>";
}

// One band element (band 1 unless the attributes say otherwise) with one frequency and one type.
juce::String document (const juce::String& responses,
                       const juce::String& bandAttributes = "band=\"1\" bandName=\"HF\" gainEnabled=\"1\" frequencyEnabled=\"1\" typeEnabled=\"1\" mixEnabled=\"1\"",
                       const juce::String& root = "responses")
{
    // Band, frequency and type elements each appear once, so every response lands in band 1
    // (unless bandAttributes says otherwise) under type B; the frequency element says 1000, but as
    // the first test shows, the key comes from each response's f. The root name can be swapped to
    // test a foreign root.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + root + ">\r\n  <b-1 " + bandAttributes + ">\r\n    <f-1 frequency=\"1000\">\r\n"
         + "      <q-B q=\"B\">" + responses + "</q-B>\r\n    </f-1>\r\n  </b-1>\r\n</" + root + ">\r\n";
}

std::unique_ptr<ResponseBank> load (const juce::String& text, double rate = 96000.0)
{
    auto bank = std::make_unique<ResponseBank> (rate);
    // The document is handed over as a pointer and its UTF-8 byte count.
    bank->loadDocument (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return bank;
}

// Returns nullptr at the first missing level, where at() would throw, so tests can assert that a
// response is absent.
const juce::AudioBuffer<float>* find (const ResponseBank& bank, uint32_t band, uint32_t frequency, const juce::String& type, int32_t gain)
{
    const auto& bands = bank.getResponses();
    const auto b = bands.find (band);
    if (b == bands.end()) return nullptr;
    const auto f = b->second.find (frequency);
    if (f == b->second.end()) return nullptr;
    const auto t = f->second.find (type);
    if (t == f->second.end()) return nullptr;
    const auto g = t->second.find (gain);
    return g == t->second.end() ? nullptr : g->second.get();
}

// Counts the entries of every gain map across all bands, frequencies and types.
int countResponses (const ResponseBank& bank)
{
    int n = 0;
    for (const auto& [band, frequencies] : bank.getResponses())
        for (const auto& [frequency, types] : frequencies)
            for (const auto& [type, gains] : types)
                n += (int) gains.size();
    return n;
}

TEST (ResponseBankDocument, FilesEachResponseByItsOwnAttributesAndDecodesItExactly)
{
    // The first response carries q="X" inside type element B; the second differs from it only in
    // gain, so both are kept.
    const auto bank = load (document (response ("f=\"6000\" gain=\"-4\" q=\"X\" audio64=\"" + payload (1) + "\"")
                                      + response ("f=\"6000\" gain=\"4\" audio64=\"" + payload (2) + "\"")));

    ASSERT_EQ (countResponses (*bank), 2);
    // The frequency comes from f, not from the enclosing element; the type from the type element, not the response's q.
    const auto* lower = find (*bank, 1, 6000, "B", -4);
    ASSERT_NE (lower, nullptr);
    ASSERT_EQ (lower->getNumSamples(), 1152);

    const auto samples = testSamples (1152, 1);
    // Exact equality: at 96 kHz the bank holds the reader's float for each encoded sample.
    for (int i = 0; i < 1152; ++i)
        ASSERT_EQ (lower->getSample (0, i), readerFloat (samples[(size_t) i])) << i;

    EXPECT_EQ (bank->getBandName (1), "HF");
    EXPECT_TRUE (bank->isEnabled (ResponseBank::Flag::mix, 1));
}

// Documents that yield an empty bank: no responses, no names, no flags, and no crash.
struct EmptyCase
{
    const char* name;
    juce::String text;
};

class ResponseBankEmptyDocument : public ::testing::TestWithParam<EmptyCase> {};

TEST_P (ResponseBankEmptyDocument, GivesAnEmptyBank)
{
    // Loaded at the default 96000 Hz, so an empty bank is caused by the text and not by the rate.
    const auto bank = load (GetParam().text);
    EXPECT_TRUE (bank->getResponses().empty());
    EXPECT_EQ (bank->getNumBandElements(), 0);
    // With no band element at position 1, the name is empty and the flag reads as off.
    EXPECT_EQ (bank->getBandName (1), "");
    EXPECT_FALSE (bank->isEnabled (ResponseBank::Flag::gain, 1));
}

// WrongRoot holds a complete band and a valid response, so only the root name empties the bank.
INSTANTIATE_TEST_SUITE_P (Broken, ResponseBankEmptyDocument,
    ::testing::Values (
        EmptyCase { "EmptyText", "" },
        EmptyCase { "NotXml", "this is not a bank <<< >" },
        EmptyCase { "Unclosed", "<responses><b-1 band=\"1\">" },
        EmptyCase { "WrongRoot", document (response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (1) + "\""),
                                           "band=\"1\" bandName=\"HF\"", "bank") },
        EmptyCase { "RootWithoutChildren", "<?xml version=\"1.0\"?><responses/>" },
        // The framework's XML reader loops forever on an instruction before text inside an
        // element (found by fuzzing); a document type declaration lets entities grow unbounded.
        EmptyCase { "InstructionBeforeText", "<responses><b-1 band=\"1\" bandName=\"HF\"><?p?>x</b-1></responses>" },
        EmptyCase { "DocumentTypeDeclaration", "<!DOCTYPE responses [<!ENTITY a \"b\">]><responses><b-1 band=\"1\" bandName=\"&a;\"/></responses>" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A band element nested in 30,000 levels of elements: the framework's XML reader recurses once per
// level and would overflow the stack of the thread that prepares the processor.
TEST (ResponseBankDocument, DeeplyNestedTextGivesAnEmptyBankOnASmallStack)
{
    const auto band = "<b-1 band=\"1\" bandName=\"HF\"/>";
    const auto text = "<responses>" + juce::String::repeatedString ("<a>", 30000) + band
                    + juce::String::repeatedString ("</a>", 30000) + "</responses>";

    std::unique_ptr<ResponseBank> bank;
    // bank stays null unless the load returns on the small-stack thread, which the next line
    // checks before the contents.
    runOnSmallStack ([&] { bank = load (text); });

    ASSERT_NE (bank, nullptr);
    EXPECT_TRUE (bank->getResponses().empty());
    EXPECT_EQ (bank->getNumBandElements(), 0);
}

// Responses that are skipped while their siblings load.
struct SkipCase
{
    const char* name;
    juce::String attributes; // of the response under test; its sibling is f="1000" gain="0"
};

class ResponseBankSkippedResponse : public ::testing::TestWithParam<SkipCase> {};

TEST_P (ResponseBankSkippedResponse, IsAbsentAndItsSiblingLoads)
{
    // The response under test comes first and its sibling second; their gains differ (4 and 0), so
    // the sibling cannot replace it, and a count of 1 means it was skipped.
    const auto bank = load (document (response (GetParam().attributes)
                                      + response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (3) + "\"")));
    EXPECT_EQ (countResponses (*bank), 1);
    EXPECT_NE (find (*bank, 1, 1000, "B", 0), nullptr);
}

// Payload cases: no '.' before the characters, an empty or missing audio64, bytes that are not
// FLAC, and a count of -5 before real characters; the rest break f (not a number, empty, above
// 4294967295, missing) or gain ("+-4").
INSTANTIATE_TEST_SUITE_P (Broken, ResponseBankSkippedResponse,
    ::testing::Values (
        SkipCase { "PayloadWithoutPoint", "f=\"1000\" gain=\"4\" audio64=\"lwTXCA\"" },
        SkipCase { "EmptyPayload", "f=\"1000\" gain=\"4\" audio64=\"\"" },
        SkipCase { "MissingPayload", "f=\"1000\" gain=\"4\"" },
        SkipCase { "NotFlac", "f=\"1000\" gain=\"4\" audio64=\"" + toAudio64 ({ 'R', 'I', 'F', 'F', 0, 0, 0, 0 }) + "\"" },
        SkipCase { "NegativeByteCount", "f=\"1000\" gain=\"4\" audio64=\"-5." + payload (1).fromFirstOccurrenceOf (".", false, false) + "\"" },
        SkipCase { "FrequencyNotANumber", "f=\"high\" gain=\"4\" audio64=\"" + payload (1) + "\"" },
        SkipCase { "FrequencyEmpty", "f=\"\" gain=\"4\" audio64=\"" + payload (1) + "\"" },
        SkipCase { "FrequencyOutOfRange", "f=\"99999999999\" gain=\"4\" audio64=\"" + payload (1) + "\"" },
        SkipCase { "FrequencyMissing", "gain=\"4\" audio64=\"" + payload (1) + "\"" },
        SkipCase { "GainNotANumber", "f=\"1000\" gain=\"+-4\" audio64=\"" + payload (1) + "\"" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ResponseBankDocument, BandNumberThatIsNotANumberSkipsTheBandsResponsesButKeepsItsPlace)
{
    // Band 1's band attribute is "one"; band 2 turns frequency off with 0 and type off with "yes";
    // the frequency elements carry no attributes, so keys can only come from the response's f and
    // the type's q.
    const auto text = "<responses>"
                      "<b-1 band=\"one\" bandName=\"HF\" gainEnabled=\"1\" frequencyEnabled=\"1\" typeEnabled=\"1\" mixEnabled=\"1\">"
                      "<f><q q=\"B\">" + response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (1) + "\"") + "</q></f></b-1>"
                      "<b-2 band=\"2\" bandName=\"MF\" gainEnabled=\"1\" frequencyEnabled=\"0\" typeEnabled=\"yes\" mixEnabled=\"1\">"
                      "<f><q q=\"B\">" + response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (2) + "\"") + "</q></f></b-2>"
                      "</responses>";
    const auto bank = load (text);

    EXPECT_EQ (countResponses (*bank), 1);
    EXPECT_NE (find (*bank, 2, 1000, "B", 0), nullptr);
    // Both band elements count, and names follow position, so position 1 keeps the name HF
    // although its responses are dropped.
    EXPECT_EQ (bank->getNumBandElements(), 2);
    EXPECT_EQ (bank->getBandName (1), "HF");
    EXPECT_EQ (bank->getBandName (2), "MF");
    EXPECT_TRUE (bank->isEnabled (ResponseBank::Flag::gain, 2));
    EXPECT_FALSE (bank->isEnabled (ResponseBank::Flag::frequency, 2));
    EXPECT_FALSE (bank->isEnabled (ResponseBank::Flag::type, 2)) << "a flag that is not a number is off";
}

TEST (ResponseBankDocument, AnOversizedByteCountStillGivesTheStream)
{
    // The payload's characters without their count, so that any count can be put in front.
    const auto text = payload (1).fromFirstOccurrenceOf (".", false, false);
    // 4000000000 exceeds a 32-bit int; the block ends where the characters end, as the base-64
    // reader does for any oversized count, so the whole stream decodes.
    const auto bank = load (document (response ("f=\"1000\" gain=\"4\" audio64=\"4000000000." + text + "\"")));
    const auto* decoded = find (*bank, 1, 1000, "B", 4);
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getNumSamples(), 1152);
}

TEST (ResponseBankDocument, NumbersFollowedByOtherTextCountAsTheirDigits)
{
    // Only the number after the leading white space is taken and the suffixes are ignored: f is
    // 1000 and gain is -8.
    const auto bank = load (document (response ("f=\" 1000Hz\" gain=\"-8dB\" audio64=\"" + payload (1) + "\"")));
    EXPECT_NE (find (*bank, 1, 1000, "B", -8), nullptr);
}

TEST (ResponseBankDocument, MissingBandAndGainCountAsZeroAndMissingNamesAreEmpty)
{
    // The band element has only gainEnabled, so its band number is 0, its name is empty and its
    // other flags are off; the second response has no gain, which counts as 0 and so takes the
    // first one's keys.
    const auto bank = load (document (response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (1) + "\"")
                                      + response ("f=\"1000\" audio64=\"" + payload (2) + "\""),
                                      "gainEnabled=\"1\""));

    ASSERT_EQ (countResponses (*bank), 1);
    const auto* zero = find (*bank, 0, 1000, "B", 0);
    ASSERT_NE (zero, nullptr);
    EXPECT_EQ (zero->getSample (0, 5), readerFloat (testSamples (1152, 2)[5])) << "the later response without gain replaces the 0 dB one";

    EXPECT_EQ (bank->getNumBandElements(), 1);
    EXPECT_EQ (bank->getBandName (1), "");
    EXPECT_TRUE (bank->isEnabled (ResponseBank::Flag::gain, 1));
    EXPECT_FALSE (bank->isEnabled (ResponseBank::Flag::mix, 1));
    // Positions count the band elements from 1, so neither 2 nor 0 finds one here.
    EXPECT_EQ (bank->getBandName (2), "") << "no band element at that position";
    EXPECT_FALSE (bank->isEnabled (ResponseBank::Flag::gain, 0));
}

TEST (ResponseBankDocument, OfTwoResponsesWithTheSameKeysTheLaterWins)
{
    // The later payload is 2304 samples long against 1152, so the length and sample 2000 show
    // which one was kept.
    const auto bank = load (document (response ("f=\"1000\" gain=\"4\" audio64=\"" + payload (1) + "\"")
                                      + response ("f=\"1000\" gain=\"4\" audio64=\"" + payload (2, 2304) + "\"")));

    ASSERT_EQ (countResponses (*bank), 1);
    const auto* kept = find (*bank, 1, 1000, "B", 4);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getNumSamples(), 2304);
    EXPECT_EQ (kept->getSample (0, 2000), readerFloat (testSamples (2304, 2)[2000]));
}

// Bytes behind the last frame are no audio, even when they start like a frame header or hold a
// whole valid frame: JUCE's reader resynchronises on such a frame and appends its samples.
struct TrailingCase
{
    const char* name;
    std::vector<uint8_t> trailer;
};

class ResponseBankTrailingBytes : public ::testing::TestWithParam<TrailingCase> {};

TEST_P (ResponseBankTrailingBytes, YieldOnlyTheFramesSamples)
{
    // The trailer goes after the encoder's last frame; at 96000 Hz the 2304 samples load
    // unchanged, so any sample taken from the trailer would show in the count.
    auto stream = encodeFlac (testSamples (2304, 4));
    stream.insert (stream.end(), GetParam().trailer.begin(), GetParam().trailer.end());
    const auto text = document (response ("f=\"1000\" gain=\"0\" audio64=\"" + toAudio64 (stream) + "\""));

    const auto bank = load (text);
    const auto* decoded = find (*bank, 1, 1000, "B", 0);
    ASSERT_NE (decoded, nullptr);
    ASSERT_EQ (decoded->getNumSamples(), 2304);
    const auto samples = testSamples (2304, 4);
    for (int i = 0; i < 2304; ++i)
        ASSERT_EQ (decoded->getSample (0, i), readerFloat (samples[(size_t) i])) << i;
}

TEST (FlacResponseDecoder, StopsAStreamAtTwoToTheTwentySecondSamples)
{
    // Constant frames take a few bytes each whatever their length: a small payload may announce
    // any number of samples. The decoder keeps whole frames up to 2^22 samples and no more.
    constexpr int limit = 1 << 22;
    // 1 << 22 = 4194304 = 1024 × 4096, and 3 × 4096 more samples are encoded, so with 4096-sample
    // frames the limit falls on a frame boundary and exactly what lies past it is dropped.
    const auto stream = encodeFlac (std::vector<int32_t> ((size_t) limit + 3 * 4096, 1000), 4096);
    plenvox::FlacResponseDecoder decoder;
    juce::AudioBuffer<float> decoded;

    // Cutting the stream is not a failure: decode still returns true.
    ASSERT_TRUE (decoder.decode (stream.data(), stream.size(), decoded));
    ASSERT_EQ (decoded.getNumSamples(), limit);
    // The last kept sample is still the constant, so the frames up to the limit are decoded, not
    // left at zero.
    EXPECT_EQ (decoded.getSample (0, limit - 1), readerFloat (1000));
}

// Takes the prefix by value and returns it grown, so calls nest without naming temporaries.
std::vector<uint8_t> followedBy (std::vector<uint8_t> prefix, const std::vector<uint8_t>& frame)
{
    prefix.insert (prefix.end(), frame.begin(), frame.end());
    return prefix;
}

// Every trailer, from plain zeros to a whole valid frame after junk bytes, must leave the decoded
// length at 2304.
INSTANTIATE_TEST_SUITE_P (Payloads, ResponseBankTrailingBytes,
    ::testing::Values (
        TrailingCase { "Zeros", std::vector<uint8_t> (300, 0) },
        TrailingCase { "Text", { 'g', 'a', 'i', 'n', '=', '1', '2', ' ', 'f', '=', '8', '0', '0', '0' } },
        TrailingCase { "FrameHeaderWithBadCrc", followedBy ({}, fakeFrame()) },
        TrailingCase { "CopyOfAFrame", followedBy ({}, validFrame()) },
        TrailingCase { "JunkThenAFrame", followedBy ({ 0x00, 0x13, 0x37, 0x00 }, validFrame()) }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ResponseBankDocument, TheFrameLikeTrailerFoolsThePlainReader)
{
    if (! plenvox::test::frameworkFlacReaderUsable)
        GTEST_SKIP() << "JUCE's FLAC reader is not usable under the undefined-behaviour sanitizer";

    // Shows that the fixture above is a real trap: the framework's reader counts the stray frame.
    const auto stream = followedBy (followedBy (encodeFlac (testSamples (2304, 4)), { 0x00, 0x13, 0x37, 0x00 }), validFrame());
    const auto text = document (response ("f=\"1000\" gain=\"0\" audio64=\"" + toAudio64 (stream) + "\""));

    const auto reference = loadReferenceBank (text.toRawUTF8(), text.getNumBytesAsUTF8(), 96000.0);
    // The plain reader adds the stray frame's 1152 samples to the 2304 of the stream.
    EXPECT_EQ (reference.at (1).at (1000).at ("B").at (0)->getNumSamples(), 2304 + 1152);
}

struct RateCase
{
    const char* name;
    double rate;
};

class ResponseBankUnusableRate : public ::testing::TestWithParam<RateCase> {};

TEST_P (ResponseBankUnusableRate, BuildsNothing)
{
    // An unusable rate leaves not even the band elements: their count stays 0.
    const auto bank = load (document (response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (1) + "\"")), GetParam().rate);
    EXPECT_TRUE (bank->getResponses().empty());
    EXPECT_EQ (bank->getNumBandElements(), 0);

    // The embedded bank is refused in the same way.
    ResponseBank embedded (GetParam().rate);
    embedded.loadAll();
    EXPECT_TRUE (embedded.getResponses().empty());
}

INSTANTIATE_TEST_SUITE_P (HostRates, ResponseBankUnusableRate,
    ::testing::Values (RateCase { "Zero", 0.0 },
                       RateCase { "Negative", -48000.0 },
                       RateCase { "NotANumber", std::numeric_limits<double>::quiet_NaN() },
                       RateCase { "Infinite", std::numeric_limits<double>::infinity() }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (ResponseBankDocument, LoadingAgainReplacesEverything)
{
    ResponseBank bank (48000.0);
    const auto first = document (response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (1) + "\""));
    const auto second = document (response ("f=\"2000\" gain=\"0\" audio64=\"" + payload (2) + "\""),
                                  "band=\"1\" bandName=\"LF\"");
    bank.loadDocument (first.toRawUTF8(), first.getNumBytesAsUTF8());
    // The second load on the same bank leaves nothing of the first document, neither its 1000 Hz
    // response nor its name HF.
    bank.loadDocument (second.toRawUTF8(), second.getNumBytesAsUTF8());

    EXPECT_EQ (countResponses (bank), 1);
    EXPECT_NE (find (bank, 1, 2000, "B", 0), nullptr);
    EXPECT_EQ (bank.getNumBandElements(), 1);
    EXPECT_EQ (bank.getBandName (1), "LF");
}

TEST (ResponseBankDocument, ResamplesToTheHostRateLikeTheFrameworkPath)
{
    if (! plenvox::test::frameworkFlacReaderUsable)
        GTEST_SKIP() << "JUCE's FLAC reader is not usable under the undefined-behaviour sanitizer";

    const auto text = document (response ("f=\"1000\" gain=\"0\" audio64=\"" + payload (5, 2304) + "\""));
    // Each rate is loaded into a fresh bank and compared with a reference built at that rate.
    for (auto rate : { 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto bank = load (text, rate);
        const auto reference = loadReferenceBank (text.toRawUTF8(), text.getNumBytesAsUTF8(), rate);
        const auto& expected = *reference.at (1).at (1000).at ("B").at (0);
        const auto* actual = find (*bank, 1, 1000, "B", 0);
        ASSERT_NE (actual, nullptr);
        // The fraction of 2304 × rate / 96000 is dropped: 44100 gives 1058.4, so 1058; 48000 gives
        // 1152 and 192000 gives 4608.
        ASSERT_EQ (actual->getNumSamples(), (int) (2304.0 * rate / 96000.0));
        ASSERT_EQ (actual->getNumSamples(), expected.getNumSamples());
        for (int i = 0; i < actual->getNumSamples(); ++i)
            ASSERT_EQ (actual->getSample (0, i), expected.getSample (0, i)) << i;
    }
}
} // namespace
