// Checks the processor's lifecycle and host state: buses and the host's questions, the
// engine that preparing installs, the state blob's layout, a save and restore across
// instances, blobs that must be ignored, and what a restore derives from the parameters.

#include "ProcessorTestHelpers.h"
#include "editor/ZeziruverezUzAudioProcessorEditor.h"
#include "common/SafeXmlText.h"
#include "helpers/AllocationCounter.h"
#include "helpers/SmallStackThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace
{
using plenvox::test::CaseName;
using plenvox::test::makeNoise;
using plenvox::test::ProcessorHarness;

juce::MemoryBlock saveState (ZeziruverezUzAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

void restoreState (ZeziruverezUzAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::String blobText (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// A blob in the host's envelope around any text, with the length field given.
juce::MemoryBlock makeBlob (const juce::String& text, juce::int32 lengthField)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.write ("VC2!", 4);
    out.writeInt (lengthField);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}

juce::String stateTextWith (const char* id, float value, const juce::String& rootTag = "Plenvox")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + "><PARAM id=\"" + id + "\" value=\""
           + juce::String (value) + "\"/></" + rootTag + ">";
}
} // namespace

//==============================================================================
TEST (ProcessorLifecycle, AnswersTheHostsQuestions)
{
    ZeziruverezUzAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Plenvox");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
}

TEST (ProcessorLifecycle, StartsWithTwoActiveStereoBuses)
{
    ZeziruverezUzAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorLifecycle, AcceptsMonoLayouts)
{
    ProcessorHarness monoToMono (1, 1);
    EXPECT_EQ (monoToMono.processor.getTotalNumOutputChannels(), 1);

    ProcessorHarness monoToStereo (1, 2);
    EXPECT_EQ (monoToStereo.processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (monoToStereo.processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorLifecycle, CreatesItsOwnEditor)
{
    ZeziruverezUzAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<ZeziruverezUzAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    processor.editorBeingDeleted (editor.get());
}

TEST (ProcessorLifecycle, PrepareInstallsTwoSectionsOfThreeBands)
{
    ProcessorHarness h;
    EXPECT_EQ (h.processor.getSection (1), nullptr);
    EXPECT_EQ (h.processor.getSection (2), nullptr);

    h.prepare (96000.0, 512);

    for (int s = 1; s <= 2; ++s)
    {
        auto* section = h.processor.getSection (s);
        ASSERT_NE (section, nullptr);
        EXPECT_EQ (section->sectionNumber, s);
        EXPECT_TRUE (section->ready.load());
        ASSERT_EQ (section->bands.size(), 3);

        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (section->bands[b]->bandNumber, b + 1);

        EXPECT_EQ (section->bands[3], nullptr);
    }

    EXPECT_EQ (h.processor.getOutputTrimDb(), -16.5f);
}

TEST (ProcessorLifecycle, PrepareLeavesParametersAndIgnoresTheBlockSize)
{
    const auto input = makeNoise (2, 1024, 0.5f, 61);
    const int blockSizes[] = { 64, 4096 };

    // The bands play silence until they take over their first response, a few blocks in: the
    // comparison runs past that, and the boosted band must be heard by its end.
    constexpr int numBlocks = 12;
    std::vector<juce::AudioBuffer<float>> outputs[2];

    for (int i = 0; i < 2; ++i)
    {
        ProcessorHarness h;
        h.set ("gain_1_1", 8.0f);
        h.set ("input_level", 3.0f);
        h.prepare (48000.0, blockSizes[i]);
        h.prepare (48000.0, blockSizes[i]); // a second prepare changes nothing that is heard

        EXPECT_FLOAT_EQ (h.rawValue ("gain_1_1"), 8.0f);
        EXPECT_FLOAT_EQ (h.rawValue ("input_level"), 3.0f);
        EXPECT_EQ (h.processor.getOutputTrimDb(), -10.5f);

        for (int block = 0; block < numBlocks; ++block)
            outputs[i].push_back (h.run (input));
    }

    for (int block = 0; block < numBlocks; ++block)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ (outputs[0][(size_t) block].getSample (ch, i), outputs[1][(size_t) block].getSample (ch, i))
                    << "block " << block;

    EXPECT_GT (outputs[0].back().getMagnitude (0, 1024), 0.1f);
}

//==============================================================================
// Out of memory during a prepare or a restore: whichever allocation fails, no exception reaches
// the host and the plug-in keeps working with what it had. The allocations to fail are spread
// over the whole call (every one of the first few, then ever wider apart up to the last).
std::vector<std::size_t> allocationsToFail (std::size_t total)
{
    std::vector<std::size_t> points;

    for (std::size_t k = 1; k <= total; k = k < 8 ? k + 1 : k + k / 3)
        points.push_back (k);

    if (points.back() != total)
        points.push_back (total);

    return points;
}

template <typename Call>
std::size_t countAllocations (Call&& call)
{
    const plenvox::test::AllocationCounter counter;
    call();
    return counter.getCount();
}

TEST (ProcessorLifecycle, APrepareThatRunsOutOfMemoryKeepsWhatItHad)
{
    const auto input = makeNoise (2, 512, 0.5f, 62);

    // Twins in lockstep: the one that fails must go on sounding exactly like the one that was
    // never asked to prepare again.
    ProcessorHarness victim, twin;
    for (auto* h : { &victim, &twin })
    {
        h->set ("gain_1_2", 6.0f);
        h->prepare (48000.0, 512);
    }

    ProcessorHarness probe;
    const auto total = countAllocations ([&] { probe.prepare (44100.0, 1024); });
    ASSERT_GT (total, 0u);

    for (const auto failAt : allocationsToFail (total))
    {
        SCOPED_TRACE (failAt);
        const auto* section1 = victim.processor.getSection (1);

        bool failed = false;
        {
            const plenvox::test::AllocationFailure failure (failAt);
            EXPECT_NO_THROW (victim.prepare (44100.0, 1024));
            failed = failure.hasFailed();
        }

        if (! failed)
            break; // the prepare took fewer allocations this time, and went through

        victim.processor.setRateAndBufferSizeDetails (48000.0, 512);
        EXPECT_EQ (victim.processor.getSection (1), section1);
        EXPECT_EQ (victim.processor.getOutputTrimDb(), -10.5f);

        const auto heard = victim.run (input);
        const auto expected = twin.run (input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (heard.getSample (ch, i), expected.getSample (ch, i));
    }
}

TEST (ProcessorLifecycle, ARestoreThatRunsOutOfMemoryKeepsTheEngineItHad)
{
    ProcessorHarness source;
    source.set ("gain_2_1", -5.0f);
    source.set ("type_1_3", 2.0f);
    juce::MemoryBlock blob;
    source.processor.getStateInformation (blob);

    ProcessorHarness probe;
    probe.prepare();
    const auto total = countAllocations ([&] { probe.processor.setStateInformation (blob.getData(), (int) blob.getSize()); });
    ASSERT_GT (total, 0u);

    ProcessorHarness victim;
    victim.prepare();
    const auto input = makeNoise (2, 512, 0.5f, 63);

    for (const auto failAt : allocationsToFail (total))
    {
        SCOPED_TRACE (failAt);
        victim.set ("gain_2_1", 0.0f);
        victim.set ("type_1_3", 0.0f);
        const auto* section1 = victim.processor.getSection (1);

        bool failed = false;
        {
            const plenvox::test::AllocationFailure failure (failAt);
            EXPECT_NO_THROW (victim.processor.setStateInformation (blob.getData(), (int) blob.getSize()));
            failed = failure.hasFailed();
        }

        if (! failed)
            break;

        // Each value is either the one it had or the one restored; the sections are the ones it
        // had, unless the failure came only after the restore had installed its new ones (telling
        // an open editor about them posts a message), and blocks play.
        EXPECT_TRUE (victim.rawValue ("gain_2_1") == 0.0f || victim.rawValue ("gain_2_1") == -5.0f);

        if (victim.processor.getSection (1) != section1)
        {
            EXPECT_EQ (victim.rawValue ("gain_2_1"), -5.0f);
            EXPECT_NE (victim.processor.getSection (2), nullptr);
        }

        const auto heard = victim.run (input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (heard.getSample (ch, i)));
    }
}

//==============================================================================
TEST (HostState, BlobIsOneLineOfXmlInTheBinaryEnvelope)
{
    ZeziruverezUzAudioProcessor processor;
    juce::MemoryBlock blob ("previous content that must go", 29);
    processor.getStateInformation (blob);

    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = blobText (blob);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox>"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 85);
    for (auto* p : processor.getParameters())
        EXPECT_NE (xml->getChildByAttribute ("id", dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "input_level")->getStringAttribute ("value"), "0.0");
}

TEST (HostState, RestoresEveryParameterIntoAnotherInstance)
{
    ProcessorHarness source;
    source.prepare();

    // Every parameter away from its default: a normalised value of 0.3 or 0.8 by position. They
    // arrive as one, as a restore brings them: each band's buttons and type settle to one type
    // (the last button on), and that is the state that must come back whole.
    const auto& params = source.processor.getParameters();
    {
        const BandTypeSync::ScopedArrival arriving (source.processor.bandTypes);

        for (int i = 0; i < params.size(); ++i)
            params[i]->setValueNotifyingHost (i % 2 == 0 ? 0.3f : 0.8f);
    }
    const auto blob = saveState (source.processor);

    ProcessorHarness target;
    target.prepare();
    target.processor.undoManager.beginNewTransaction();
    target.processor.parameters.state.setProperty ("scratch", 1, &target.processor.undoManager);
    ASSERT_TRUE (target.processor.undoManager.canUndo());

    restoreState (target.processor, blob);

    const auto& restored = target.processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* from = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        auto* to = dynamic_cast<juce::RangedAudioParameter*> (restored[i]);
        EXPECT_FLOAT_EQ (to->convertFrom0to1 (to->getValue()), from->convertFrom0to1 (from->getValue()))
            << from->getParameterID();
    }

    EXPECT_FALSE (target.processor.undoManager.canUndo());
}

TEST (HostState, NamesThePresetShownOnItsRootAndTakesItBack)
{
    using Shown = PresetBank::ShownPreset;
    const auto escaped = juce::String::fromUTF8 ("W\xc3\xa4rme \"A\" & <B>");

    const struct
    {
        const char* name;
        std::optional<Shown> shown;  // what the preset bar showed; nothing: no bar showed any
        std::optional<Shown> stored; // what the state names
    } cases[] = {
        { "a preset shown", Shown { 10, escaped }, Shown { 10, escaped } },
        { "nothing shown", Shown { 0, {} }, Shown { 0, {} } },
        { "a name too long to store", Shown { 9, juce::String::repeatedString ("x", 1001) }, Shown { 0, {} } },
        { "no bar ever", std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness source;
        source.set ("preset", 42.0f);

        if (c.shown.has_value())
            source.processor.presetBank.setShownPreset (*c.shown);

        const auto blob = saveState (source.processor);
        const auto text = blobText (blob);

        // Every character beyond ASCII written as a reference: the restore's reader refuses
        // such characters inside a tag.
        const auto bytes = text.toStdString();
        EXPECT_TRUE (std::none_of (bytes.begin(), bytes.end(), [] (char b) { return (unsigned char) b >= 0x80; }));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getNumChildElements(), 85);

        if (c.stored.has_value())
        {
            EXPECT_EQ (xml->getNumAttributes(), 2);
            EXPECT_EQ (xml->getIntAttribute ("presetPosition", -1), c.stored->position);
            EXPECT_EQ (xml->getStringAttribute ("presetName"), c.stored->name);
        }
        else
        {
            EXPECT_EQ (xml->getNumAttributes(), 0);
        }

        ProcessorHarness target;
        restoreState (target.processor, blob);

        EXPECT_EQ (target.processor.presetBank.getShownPreset(), c.stored);
        EXPECT_EQ (target.processor.presetBank.getRestoredPreset (42), c.stored.value_or (Shown {}));
        EXPECT_EQ (target.processor.presetBank.getRestoredPreset (43), std::nullopt);
        EXPECT_FALSE (target.processor.parameters.state.hasProperty ("presetName"));
        EXPECT_FALSE (target.processor.parameters.state.hasProperty ("presetPosition"));
        EXPECT_FLOAT_EQ (target.rawValue ("preset"), 42.0f);
    }
}

//==============================================================================
// Blobs that reach the restore: each either sets gain_1_1 to 7 dB or leaves it at 0 dB.
struct BlobCase
{
    std::string name;
    std::function<juce::MemoryBlock()> make;
    bool accepted;
    friend void PrintTo (const BlobCase& c, std::ostream* os) { *os << c.name; }
};

class StateBlob : public ::testing::TestWithParam<BlobCase>
{
};

TEST_P (StateBlob, IsTakenOrIgnored)
{
    const auto& c = GetParam();
    ProcessorHarness h;
    h.prepare();

    const auto blob = c.make();
    restoreState (h.processor, blob);

    EXPECT_FLOAT_EQ (h.rawValue ("gain_1_1"), c.accepted ? 7.0f : 0.0f);
}

namespace
{
juce::MemoryBlock validBlob (const juce::String& rootTag = "Plenvox")
{
    const auto text = stateTextWith ("gain_1_1", 7.0f, rootTag);
    return makeBlob (text, (juce::int32) text.getNumBytesAsUTF8());
}

juce::MemoryBlock withLength (juce::int32 length)
{
    return makeBlob (stateTextWith ("gain_1_1", 7.0f), length);
}
} // namespace

INSTANTIATE_TEST_SUITE_P (HostState, StateBlob, ::testing::Values (
    BlobCase { "Valid",                 [] { return validBlob(); }, true },
    BlobCase { "RootTagInOtherCase",    [] { return validBlob ("PLENVOX"); }, true },
    BlobCase { "OtherRootTag",          [] { return validBlob ("Other"); }, false },
    BlobCase { "LengthLongerThanData",  [] { return withLength (100000); }, true },
    BlobCase { "LengthZero",            [] { return withLength (0); }, false },
    BlobCase { "LengthNegative",        [] { return withLength (-5); }, false },
    BlobCase { "LengthCutsTheText",     [] { return withLength (30); }, false },
    BlobCase { "EightBytes",            [] { auto b = validBlob(); b.setSize (8); return b; }, false },
    BlobCase { "Empty",                 [] { return juce::MemoryBlock(); }, false },
    BlobCase { "OtherMagic",            [] { auto b = validBlob(); static_cast<char*> (b.getData())[0] = 'X'; return b; }, false },
    BlobCase { "NotXml",                [] { return makeBlob ("no markup at all", 16); }, false },
    BlobCase { "TextStartsWithZero",    [] { auto b = validBlob(); static_cast<char*> (b.getData())[8] = 0; return b; }, false },
    // The text ends in a cut-off UTF-8 sequence, which the framework's XML reader would step
    // over into memory beyond the blob (found by fuzzing): no state we save holds such text.
    BlobCase { "Utf8SequenceCutAtTheEnd", [] { auto b = withLength ((juce::int32) stateTextWith ("gain_1_1", 7.0f).getNumBytesAsUTF8() + 1);
                                               static_cast<char*> (b.getData())[b.getSize() - 1] = (char) 0xf0; return b; }, false },
    // An instruction followed by text inside an element, on which the framework's XML reader
    // loops forever (found by fuzzing).
    BlobCase { "InstructionBeforeTextInAnElement", [] { const juce::String text = "<Plenvox><?p?>x<PARAM id=\"gain_1_1\" value=\"7.0\"/></Plenvox>";
                                                        return makeBlob (text, (juce::int32) text.getNumBytesAsUTF8()); }, false }),
    CaseName());

// State text whose elements nest `levels` deep, the root included: the framework's XML reader
// calls itself once per level, so deep text overflows a host thread's stack. Within the limit it
// sets gain_1_1 to 7 dB.
struct NestingCase
{
    std::string name;
    int levels;
    bool accepted;
    friend void PrintTo (const NestingCase& c, std::ostream* os) { *os << c.name; }
};

class NestedStateBlob : public ::testing::TestWithParam<NestingCase>
{
};

TEST_P (NestedStateBlob, IsTakenWithinTheLimitAndRefusedBeyondOnASmallStack)
{
    const auto& c = GetParam();
    ProcessorHarness h;
    h.prepare();
    h.set ("gain_1_1", -2.0f);
    const auto* sectionBefore = h.processor.getSection (1);

    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox><PARAM id=\"gain_1_1\" value=\"7.0\"/>";
    text << juce::String::repeatedString ("<a>", c.levels - 1) << juce::String::repeatedString ("</a>", c.levels - 1) << "</Plenvox>";
    const auto blob = makeBlob (text, (juce::int32) text.getNumBytesAsUTF8());

    plenvox::test::runOnSmallStack ([&] { restoreState (h.processor, blob); });

    EXPECT_FLOAT_EQ (h.rawValue ("gain_1_1"), c.accepted ? 7.0f : -2.0f);
    if (! c.accepted)
    {
        EXPECT_EQ (h.processor.getSection (1), sectionBefore);
    }
}

INSTANTIATE_TEST_SUITE_P (HostState, NestedStateBlob, ::testing::Values (
    NestingCase { "AtTheLimit",           maxSafeXmlNesting,     true },
    NestingCase { "OneLevelBeyond",       maxSafeXmlNesting + 1, false },
    NestingCase { "ThirtyThousandLevels", 30000,                 false }),
    CaseName());

// State text beside the plug-in's own (gain_1_1 at 7 dB) with extra attributes, elements or
// bytes: within the limits of a state it is taken, one step beyond them it changes nothing. The
// framework's XML reader costs time with the square of the attribute count on an element (and
// of the distinct names in all), so a state far beyond what the plug-in writes is refused.
struct SizeCase
{
    std::string name;
    std::function<juce::String()> makeExtra; // markup that goes after the gain_1_1 element
    int textBytes;                           // the whole text padded to this length, or 0
    bool accepted;
    friend void PrintTo (const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class OversizeStateBlob : public ::testing::TestWithParam<SizeCase>
{
};

namespace
{
using Processor = ZeziruverezUzAudioProcessor;

// `count` attributes with names of their own, on elements <a> of at most `perElement` each.
juce::String attributes (int count, int perElement)
{
    juce::String markup;
    for (int i = 0; i < count; i += perElement)
    {
        markup << "<a";
        for (int j = i; j < juce::jmin (count, i + perElement); ++j)
            markup << " n" << j << "=\"1\"";
        markup << "/>";
    }
    return markup;
}

// The gain_1_1 element and the root hold two elements and two attributes.
constexpr int elementsOfTheGainState = 2;
constexpr int attributesOfTheGainState = 2;
} // namespace

TEST_P (OversizeStateBlob, IsTakenWithinTheLimitsAndRefusedBeyond)
{
    const auto& c = GetParam();
    ProcessorHarness h;
    h.prepare();
    h.set ("gain_1_1", -2.0f);

    auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox><PARAM id=\"gain_1_1\" value=\"7.0\"/>" + c.makeExtra();
    if (c.textBytes > 0)
    {
        const auto padding = c.textBytes - (int) text.getNumBytesAsUTF8() - 17; // the comment's marks, the close tag
        text << "<!--" << juce::String::repeatedString ("x", padding) << "-->";
    }
    text << "</Plenvox>";
    ASSERT_TRUE (c.textBytes == 0 || (int) text.getNumBytesAsUTF8() == c.textBytes);

    restoreState (h.processor, makeBlob (text, (juce::int32) text.getNumBytesAsUTF8()));

    EXPECT_FLOAT_EQ (h.rawValue ("gain_1_1"), c.accepted ? 7.0f : -2.0f);
}

INSTANTIATE_TEST_SUITE_P (HostState, OversizeStateBlob, ::testing::Values (
    SizeCase { "AttributesOnOneElementAtTheLimit", [] { return attributes (Processor::maxStateAttributesPerElement, 1000); }, 0, true },
    SizeCase { "OneAttributeTooManyOnOneElement", [] { return attributes (Processor::maxStateAttributesPerElement + 1, 1000); }, 0, false },
    SizeCase { "AttributesInAllAtTheLimit", [] { return attributes (Processor::maxStateAttributes - attributesOfTheGainState,
                                                                    Processor::maxStateAttributesPerElement); }, 0, true },
    SizeCase { "OneAttributeTooManyInAll", [] { return attributes (Processor::maxStateAttributes - attributesOfTheGainState + 1,
                                                                   Processor::maxStateAttributesPerElement); }, 0, false },
    SizeCase { "ElementsAtTheLimit", [] { return juce::String::repeatedString ("<a/>", Processor::maxStateElements - elementsOfTheGainState); }, 0, true },
    SizeCase { "OneElementTooMany", [] { return juce::String::repeatedString ("<a/>", Processor::maxStateElements - elementsOfTheGainState + 1); }, 0, false },
    SizeCase { "TextAtTheLimit", [] { return juce::String(); }, Processor::maxStateTextBytes, true },
    SizeCase { "TextOneByteTooLong", [] { return juce::String(); }, Processor::maxStateTextBytes + 1, false },
    // Took a second to restore, and 100000 took minutes.
    SizeCase { "SixteenThousandAttributesOnOneElement", [] { return attributes (16000, 16000); }, 0, false }),
    CaseName());

// An element that repeats an attribute, which the framework's XML reader keeps: the first value
// is the one in force, and a state saved afterwards holds that value, not the repeat. (Found by
// fuzzing; tests/fixtures/fuzz/HostState/ holds the blob it found.)
TEST (HostState, RepeatedAttributeTakesTheFirstAndSavesIt)
{
    ProcessorHarness h;
    h.prepare();

    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox>"
                              "<PARAM id=\"gain_1_1\" value=\"7.0\" value=\"-3.0\"/></Plenvox>";
    restoreState (h.processor, makeBlob (text, (juce::int32) text.getNumBytesAsUTF8()));
    EXPECT_FLOAT_EQ (h.rawValue ("gain_1_1"), 7.0f);

    ProcessorHarness other;
    restoreState (other.processor, saveState (h.processor));
    EXPECT_FLOAT_EQ (other.rawValue ("gain_1_1"), 7.0f);
}

// A value that reads as not-a-number (found by fuzzing): the parameter takes its default, as for
// a missing value, rather than a NaN that the framework could not write back; the rest is taken.
TEST (HostState, AValueThatIsNotANumberTakesTheDefault)
{
    ProcessorHarness h;
    h.prepare();
    h.set ("gain_1_1", 5.0f);

    for (const auto* text : { "nan", "nan-35.", "NaN", "-nan(0x1)" })
    {
        SCOPED_TRACE (text);
        const auto state = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox>")
                         + "<PARAM id=\"gain_1_1\" value=\"" + text + "\"/><PARAM id=\"gain_1_2\" value=\"3.0\"/></Plenvox>";
        restoreState (h.processor, makeBlob (state, (juce::int32) state.getNumBytesAsUTF8()));

        EXPECT_FLOAT_EQ (h.rawValue ("gain_1_1"), 0.0f);
        EXPECT_FLOAT_EQ (h.rawValue ("gain_1_2"), 3.0f);
        EXPECT_TRUE (blobText (saveState (h.processor)).contains ("<PARAM id=\"gain_1_1\" value=\"0.0\"/>"));
    }
}

// A restored value that the parameter cannot hold as it stands (outside the range, between two
// steps, or text of which the number reader takes only the start): the parameter holds what it
// made of it, and the next saved state holds that value rather than the text that was restored.
// gain_1_1 runs from -20 to 20 dB in steps of 0.1.
struct ValueTextCase
{
    std::string name;
    const char* text;
    float inForce;
    friend void PrintTo (const ValueTextCase& c, std::ostream* os) { *os << c.name; }
};

class RestoredValueText : public ::testing::TestWithParam<ValueTextCase>
{
};

TEST_P (RestoredValueText, IsSavedAsTheValueInForce)
{
    const auto& c = GetParam();

    // From another value, and from the value in force already (which the restore leaves alone).
    for (const auto start : { -7.0f, c.inForce })
    {
        SCOPED_TRACE (start);
        ProcessorHarness h;
        h.prepare();
        h.set ("gain_1_1", start);
        saveState (h.processor); // the tree takes the start, as at every save

        const auto state = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox>")
                         + "<PARAM id=\"gain_1_1\" value=\"" + c.text + "\"/></Plenvox>";
        restoreState (h.processor, makeBlob (state, (juce::int32) state.getNumBytesAsUTF8()));
        ASSERT_FLOAT_EQ (h.rawValue ("gain_1_1"), c.inForce);

        // As the framework writes a value it flushes: the float in force, as a double.
        const auto saved = blobText (saveState (h.processor));
        const auto inForce = juce::var ((double) h.rawValue ("gain_1_1")).toString();
        EXPECT_TRUE (saved.contains ("<PARAM id=\"gain_1_1\" value=\"" + inForce + "\"/>")) << saved;

        // The saved state restores the same value.
        ProcessorHarness other;
        restoreState (other.processor, saveState (h.processor));
        EXPECT_FLOAT_EQ (other.rawValue ("gain_1_1"), c.inForce);
    }
}

INSTANTIATE_TEST_SUITE_P (HostState, RestoredValueText, ::testing::Values (
    ValueTextCase { "Infinity",         "inf",    20.0f },
    ValueTextCase { "MinusInfinity",    "-inf",   -20.0f },
    ValueTextCase { "FarAboveTheRange", "1e308",  20.0f },
    ValueTextCase { "BelowTheRange",    "-25",    -20.0f },
    ValueTextCase { "LeadingPlus",      "+5",     5.0f },
    ValueTextCase { "TrailingLetters",  "12abc",  12.0f },
    ValueTextCase { "TwoPoints",        "1.5.5",  1.5f },
    ValueTextCase { "BetweenTwoSteps",  "3.14",   3.1f },
    ValueTextCase { "OnAStep",          "-3.5",   -3.5f }),
    CaseName());

// A restored state that holds more than the parameters (attributes on the root and beside id and
// value, elements of another name, a parameter repeated) saves as the plug-in's own: one PARAM
// element per parameter, with its id and value alone, which restores the same values. So no
// state the plug-in saves grows beyond what a restore takes.
TEST (HostState, AStateWithMoreThanTheParametersSavesAsThePluginsOwn)
{
    ProcessorHarness source;
    source.set ("gain_1_1", 7.0f);
    const auto written = blobText (saveState (source.processor));

    const auto text = written.replace ("<Plenvox>", "<Plenvox note=\"x\"><other a=\"1\"><deeper/></other>")
                             .replace ("\"/>", "\" extra=\"x\"/>")
                             .replace ("</Plenvox>", "<PARAM id=\"gain_1_1\" value=\"7.0\"/></Plenvox>");
    ProcessorHarness h;
    h.prepare();
    restoreState (h.processor, makeBlob (text, (juce::int32) text.getNumBytesAsUTF8()));
    ASSERT_FLOAT_EQ (h.rawValue ("gain_1_1"), 7.0f);

    const auto saved = juce::parseXML (blobText (saveState (h.processor)));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getNumAttributes(), 0);

    juce::StringArray ids;
    for (const auto* child : saved->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.add (child->getStringAttribute ("id"));
    }

    juce::StringArray parameterIds;
    for (const auto* parameter : h.processor.getParameters())
        parameterIds.add (dynamic_cast<const juce::RangedAudioParameter&> (*parameter).paramID);

    ids.sort (false);
    parameterIds.sort (false);
    EXPECT_EQ (ids, parameterIds);

    ProcessorHarness other;
    restoreState (other.processor, saveState (h.processor));
    for (const auto& id : parameterIds)
        EXPECT_EQ (other.rawValue (id), h.rawValue (id)) << id;
}

TEST (HostState, IgnoredBlobChangesNothing)
{
    ProcessorHarness h;
    h.prepare (44100.0, 256);
    h.set ("active_1_2", 0.0f);
    const auto* sectionBefore = h.processor.getSection (1);

    const juce::MemoryBlock garbage ("garbage!garbage!", 16);
    restoreState (h.processor, garbage);

    EXPECT_EQ (h.parameter ("active_1_2").getValue(), 0.0f);
    EXPECT_EQ (h.rawValue ("active_1_2"), 0.0f);
    EXPECT_EQ (h.processor.getOutputTrimDb(), -9.7f);
    EXPECT_EQ (h.processor.getSection (1), sectionBefore);
}

TEST (HostState, RestoredInactiveBandKeepsItsParameterAndSavedValue)
{
    // The tree and the next saved state keep the value the project was saved with (the engine's
    // state tests check that the band stays off too).
    ProcessorHarness source;
    source.set ("active_1_2", 0.0f);
    const auto blob = saveState (source.processor);

    ProcessorHarness h;
    h.prepare();
    restoreState (h.processor, blob);

    EXPECT_EQ (h.parameter ("active_1_2").getValue(), 0.0f);
    EXPECT_TRUE (blobText (saveState (h.processor)).contains ("<PARAM id=\"active_1_2\" value=\"0.0\"/>"));
}

TEST (HostState, RestoredTypesBecomeTheCurrentTypeNames)
{
    ProcessorHarness source;
    source.set ("type_1_1", 1.0f); // B
    source.set ("type_2_3", 5.0f); // HE
    const auto blob = saveState (source.processor);

    ProcessorHarness h;
    h.prepare();
    restoreState (h.processor, blob);

    const auto& names = h.processor.getCurrentTypeNames();
    EXPECT_EQ (names[0][0], "B");
    EXPECT_EQ (names[0][1], "LE");
    EXPECT_EQ (names[1][2], "HE");

    // A type chosen after the restore is not lost at the next prepare.
    h.set ("type_1_1", 2.0f);
    h.prepare();
    EXPECT_EQ (h.processor.getCurrentTypeNames()[0][0], "MB");
}

TEST (HostState, RestoreBeforeTheFirstPrepareBuildsNoSections)
{
    ProcessorHarness source;
    source.set ("gain_2_2", -4.0f);
    const auto blob = saveState (source.processor);

    ProcessorHarness h;
    restoreState (h.processor, blob);

    EXPECT_FLOAT_EQ (h.rawValue ("gain_2_2"), -4.0f);
    EXPECT_EQ (h.processor.getSection (1), nullptr);
    EXPECT_EQ (h.processor.getSection (2), nullptr);

    h.prepare();
    EXPECT_NE (h.processor.getSection (1), nullptr);
}

TEST (HostState, LeavesPresetsAndCompareSlotAlone)
{
    // The slot holds one setting, the restore brings another.
    ProcessorHarness h;
    h.prepare();
    h.set ("gain_1_1", 5.0f);
    h.processor.compareSlot.keep();
    ASSERT_GT (h.processor.compareSlot.state.getNumAttributes(), 0);

    ProcessorHarness source;
    source.set ("gain_1_1", -3.0f);
    const auto blob = saveState (source.processor);

    const auto presetsBefore = h.processor.presetBank.root.toString();
    const auto slotBefore = h.processor.compareSlot.state.toString();
    const auto fileBefore = h.processor.presetBank.presetsFile.loadFileAsString();

    restoreState (h.processor, blob);
    ASSERT_FLOAT_EQ (h.rawValue ("gain_1_1"), -3.0f);

    EXPECT_EQ (h.processor.presetBank.root.toString(), presetsBefore);
    EXPECT_EQ (h.processor.compareSlot.state.toString(), slotBefore);
    EXPECT_EQ (h.processor.presetBank.presetsFile.loadFileAsString(), fileBefore);
}
