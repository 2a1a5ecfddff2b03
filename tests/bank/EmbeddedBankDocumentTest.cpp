// The embedded bank document itself: its text form, its element tree with the attributes in their
// order, and every payload a mono 96 kHz 24-bit FLAC stream of exactly two frames of 1152
// samples, with a STREAMINFO that states no frame sizes, no total and no MD5.

#include <PlenvoxBinaryData.h>

#include "helpers/FlacMemoryDecoder.h"
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Reads exactly responses_xmlSize bytes as ASCII, so the text does not depend on a terminating
// zero after the embedded data.
juce::String embeddedText()
{
    return juce::String (juce::CharPointer_ASCII (PlenvoxBinaryData::responses_xml), (size_t) PlenvoxBinaryData::responses_xmlSize);
}

// Names come back in stored order, so the vector comparisons below fail on reordered attributes as
// well as on missing or extra ones.
std::vector<juce::String> attributeNames (const juce::XmlElement& e)
{
    std::vector<juce::String> names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.push_back (e.getAttributeName (i));
    return names;
}

// Filled by the decoder callbacks. info stays zero when no STREAMINFO arrives, so the rate,
// channel and size checks then fail.
struct StreamFacts
{
    FLAC__StreamMetadata_StreamInfo info {};
    int metadataBlocks = 0;
    std::vector<unsigned> frameSizes;
    std::vector<uint64_t> frameStarts;
    int errors = 0;
};

StreamFacts inspect (const juce::MemoryBlock& block)
{
    StreamFacts facts;
    plenvox::test::FlacMemoryDecoder decoder;
    // Records each frame's block size and first sample. The payload test expects sizes 1152, 1152
    // and starts 0, 1152.
    decoder.onFrame = [&] (const FLAC__Frame& frame, const FLAC__int32* const*)
    {
        facts.frameSizes.push_back (frame.header.blocksize);
        facts.frameStarts.push_back (frame.header.number.sample_number);
    };
    decoder.onMetadata = [&] (const FLAC__StreamMetadata& m)
    {
        ++facts.metadataBlocks;
        if (m.type == FLAC__METADATA_TYPE_STREAMINFO)
            facts.info = m.data.stream_info;
    };
    // Each reported error is counted, since frames decoded after a damaged one would otherwise
    // hide it.
    decoder.onError = [&] (FLAC__StreamDecoderErrorStatus) { ++facts.errors; };
    // The callbacks fire inside decode and write into facts by reference, so facts is read only
    // after decode returns.
    decoder.decode (block);
    return facts;
}

TEST (EmbeddedBankDocument, IsPlainAsciiWithCrLfLinesAndTheXmlDeclaration)
{
    const auto* text = PlenvoxBinaryData::responses_xml;
    const auto size = (size_t) PlenvoxBinaryData::responses_xmlSize;

    // Every byte must lie in 1 to 127: a NUL or any byte with the top bit set fails.
    EXPECT_TRUE (std::all_of (text, text + size, [] (char c) { return c > 0 && (uint8_t) c < 128; }));
    const std::string expectedHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<responses>\r\n";
    EXPECT_EQ (std::string (text, std::min (size, expectedHead.size())), expectedHead);
    // The last 14 bytes are the closing tag plus CR LF, so the document must end with a line
    // break.
    EXPECT_EQ (std::string (text + size - 14, 14), "</responses>\r\n");

    for (size_t i = 0; i < size; ++i)
    {
        // A line feed at byte 0 has no CR before it and counts as bare. The assert stops at the
        // first one found.
        const auto bareLineFeed = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        ASSERT_FALSE (bareLineFeed) << "at byte " << i;
    }
}

TEST (EmbeddedBankDocument, HasTheBandFrequencyTypeAndGainElementsInOrder)
{
    const auto xml = juce::XmlDocument::parse (embeddedText());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("responses"));
    EXPECT_EQ (xml->getNumAttributes(), 0);

    // Each pair is the tag number, then the stated frequency. The two differ, e.g. tag f-8192
    // carries frequency 8000.
    const struct { const char* name; std::vector<std::pair<int, int>> frequencies; } bands[] = {
        { "HF", { { 5800, 6000 }, { 8192, 8000 }, { 11600, 12000 }, { 16400, 16000 } } },
        { "MF", { { 512, 500 }, { 1024, 1000 }, { 2048, 2000 }, { 4096, 4000 } } },
        { "LF", { { 32, 30 }, { 64, 60 }, { 128, 120 }, { 256, 240 } } },
    };
    // Type order inside each frequency, matched by index against the child elements.
    const char* const types[] = { "LE", "B", "MB", "MS", "S", "HE" };

    ASSERT_EQ (xml->getNumChildElements(), 3);
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = *xml->getChildElement (b);
        SCOPED_TRACE (band.getTagName());
        // Bands are tagged b-1 to b-3 and carry the same number in their band attribute.
        EXPECT_EQ (band.getTagName(), "b-" + juce::String (b + 1));
        EXPECT_EQ (attributeNames (band), (std::vector<juce::String> { "band", "bandName", "gainEnabled", "frequencyEnabled", "typeEnabled", "mixEnabled" }));
        EXPECT_EQ (band.getStringAttribute ("band"), juce::String (b + 1));
        EXPECT_EQ (band.getStringAttribute ("bandName"), bands[b].name);
        for (auto* flag : { "gainEnabled", "frequencyEnabled", "typeEnabled", "mixEnabled" })
            EXPECT_EQ (band.getStringAttribute (flag), "1");

        ASSERT_EQ (band.getNumChildElements(), 4);
        for (int f = 0; f < 4; ++f)
        {
            const auto& frequency = *band.getChildElement (f);
            const auto [tagNumber, hz] = bands[b].frequencies[(size_t) f];
            EXPECT_EQ (frequency.getTagName(), "f-" + juce::String (tagNumber));
            EXPECT_EQ (attributeNames (frequency), (std::vector<juce::String> { "frequency" }));
            EXPECT_EQ (frequency.getStringAttribute ("frequency"), juce::String (hz));

            ASSERT_EQ (frequency.getNumChildElements(), 6);
            for (int t = 0; t < 6; ++t)
            {
                const auto& type = *frequency.getChildElement (t);
                EXPECT_EQ (type.getTagName(), juce::String ("q-") + types[t]);
                EXPECT_EQ (attributeNames (type), (std::vector<juce::String> { "q" }));
                EXPECT_EQ (type.getStringAttribute ("q"), types[t]);

                ASSERT_EQ (type.getNumChildElements(), 11);
                for (int g = 0; g < 11; ++g)
                {
                    const auto& response = *type.getChildElement (g);
                    // Gains step by 4 from -20: g = 0 gives -20, g = 5 gives 0, and g = 10 gives
                    // +20.
                    const auto gain = -20 + 4 * g;
                    EXPECT_EQ (response.getTagName(), "i-" + juce::String (gain));
                    // Each response repeats its frequency, gain and type as attributes before the
                    // payload, and holds no children.
                    EXPECT_EQ (attributeNames (response), (std::vector<juce::String> { "f", "gain", "q", "audio64" }));
                    EXPECT_EQ (response.getStringAttribute ("f"), juce::String (hz));
                    EXPECT_EQ (response.getStringAttribute ("gain"), juce::String (gain));
                    EXPECT_EQ (response.getStringAttribute ("q"), types[t]);
                    EXPECT_EQ (response.getNumChildElements(), 0);
                }
            }
        }
    }
}

TEST (EmbeddedBankDocument, EveryPayloadIsATwoFrameMonoStreamAt96kHzIn24Bits)
{
    const auto xml = juce::XmlDocument::parse (embeddedText());
    ASSERT_NE (xml, nullptr);

    int checked = 0;
    for (const auto* band : xml->getChildIterator())
        for (const auto* frequency : band->getChildIterator())
            for (const auto* type : frequency->getChildIterator())
                for (const auto* response : type->getChildIterator())
                {
                    SCOPED_TRACE ((band->getTagName() + " " + frequency->getTagName() + " " + type->getTagName() + " " + response->getTagName()).toStdString());
                    const auto text = response->getStringAttribute ("audio64");
                    // The payload is the decoded byte count, a dot, then the base-64 characters.
                    const auto count = text.upToFirstOccurrenceOf (".", false, false).getIntValue();
                    // Six bits per character, rounded up: a count of 1000 bytes needs (8000 + 5) /
                    // 6 = 1334 characters.
                    EXPECT_EQ (text.fromFirstOccurrenceOf (".", false, false).length(), (8 * count + 5) / 6);

                    juce::MemoryBlock block;
                    ASSERT_TRUE (block.fromBase64Encoding (text));
                    // The decoded size must equal the count written before the dot.
                    ASSERT_EQ ((int) block.getSize(), count);
                    ASSERT_EQ (std::memcmp (block.getData(), "fLaC", 4), 0);

                    const auto facts = inspect (block);
                    EXPECT_EQ (facts.errors, 0);
                    // There is only one metadata block, so nothing but STREAMINFO comes before the
                    // frames.
                    EXPECT_EQ (facts.metadataBlocks, 1);
                    EXPECT_EQ (facts.info.sample_rate, 96000u);
                    EXPECT_EQ (facts.info.channels, 1u);
                    EXPECT_EQ (facts.info.bits_per_sample, 24u);
                    EXPECT_EQ (facts.info.min_blocksize, 1152u);
                    EXPECT_EQ (facts.info.max_blocksize, 1152u);
                    // In FLAC, a zero here marks the frame sizes and the total sample count as
                    // unknown.
                    EXPECT_EQ (facts.info.min_framesize, 0u);
                    EXPECT_EQ (facts.info.max_framesize, 0u);
                    EXPECT_EQ (facts.info.total_samples, 0u);
                    EXPECT_TRUE (std::all_of (std::begin (facts.info.md5sum), std::end (facts.info.md5sum), [] (auto b) { return b == 0; }));
                    EXPECT_EQ (facts.frameSizes, (std::vector<unsigned> { 1152, 1152 }));
                    EXPECT_EQ (facts.frameStarts, (std::vector<uint64_t> { 0, 1152 }));
                    ++checked;
                }

    // 3 bands × 4 frequencies × 6 types × 11 gains = 792 payloads.
    EXPECT_EQ (checked, 792);
}
} // namespace
