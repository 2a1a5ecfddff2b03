// Host state and preparing with real sections: all 85 values round-trip; broken blobs change
// nothing; a restore before the first prepare, a type chosen after the last restore, a restored
// inactive band, a restored input level above 0 dB and an unusable sample rate each give the
// sound of a processor that reached the same settings the ordinary way (a twin), block for block.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"
#include "presets/PresetFile.h"

#include <functional>
#include <limits>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Every band of section 1 audible and distinct, in the L mode with the sections linked.
void applyDistinctSettings (const ProcessorRig& rig)
{
    applyDistinctBandSettings (rig);
    rig.setMode ("L", true);
}

void expectSameOutput (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    for (int c = 0; c < a.getNumChannels(); ++c)
        EXPECT_EQ (maxDifference (a, c, b, c), 0.0) << "channel " << c;
}

bool anyDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    return maxDifference (a, 0, b, 0) > 1e-6 || maxDifference (a, 1, b, 1) > 1e-6;
}

const auto input = makeNoise (2, blockSize * 16, 77, 0.3f);

// ---------------------------------------------------------------------------------------------
TEST (EqState, AllValuesRoundTripIntoAFreshPreparedInstance)
{
    ProcessorRig source;
    SeededRandom noise (5);

    // A value for every parameter away from its default, preset and type switches included,
    // arriving as one: each band's buttons and type settle to one type (the last button on), and
    // that is the state that must come back whole.
    source.arrive ([&]
    {
        for (auto* p : source.processor->getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
            auto target = ranged.getDefaultValue();

            if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
                target = 1.0f - target;

            while (target == ranged.getDefaultValue())
                target = ranged.convertTo0to1 (ranged.convertFrom0to1 (0.5f + 0.45f * noise.nextSigned()));

            ranged.setValueNotifyingHost (target);
            EXPECT_NE (ranged.getValue(), ranged.getDefaultValue()) << ranged.paramID;
        }
    });

    source.prepare (rate, blockSize);
    const auto blob = source.saveState();

    ProcessorRig restored;
    restored.prepare (rate, blockSize);
    restored.restoreState (blob);

    const auto want = source.allValues(), got = restored.allValues();
    ASSERT_EQ (got.size(), (size_t) 85);

    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ (got[i], want[i]) << source.processor->getParameters()[(int) i]->getName (32);
}

// ---------------------------------------------------------------------------------------------
struct BrokenBlob
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& good)> make;
};

juce::MemoryBlock withLength (const juce::MemoryBlock& good, std::int32_t length)
{
    auto blob = good;
    blob.copyFrom (&length, 4, 4);
    return blob;
}

juce::MemoryBlock withText (const juce::String& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), blob);
    return blob;
}

class RejectedBlob : public ::testing::TestWithParam<BrokenBlob> {};

TEST_P (RejectedBlob, ChangesNothing)
{
    ProcessorRig rig, twin;

    for (auto* r : { &rig, &twin })
    {
        applyDistinctSettings (*r);
        r->set ("active_1_2", 0.0f);
        r->set ("input_level", 3.0f);
        r->prepare (rate, blockSize);
    }

    const auto good = rig.saveState();
    const auto blob = GetParam().make (good);

    // Halfway through, the rig is handed the broken blob; it must play on as its twin does.
    const auto firstHalf = makeNoise (2, blockSize * 8, 3, 0.3f);
    rig.run (firstHalf, blockSize);
    twin.run (firstHalf, blockSize);
    const auto before = rig.allValues();
    rig.processor->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (rig.allValues(), before);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

INSTANTIATE_TEST_SUITE_P (Table, RejectedBlob,
    ::testing::Values (
        BrokenBlob { "Empty", [] (const auto&) { return juce::MemoryBlock(); } },
        BrokenBlob { "EightBytes", [] (const auto& good) { return juce::MemoryBlock (good.getData(), 8); } },
        BrokenBlob { "TruncatedText", [] (const auto& good) { return juce::MemoryBlock (good.getData(), good.getSize() / 2); } },
        BrokenBlob { "WrongMagic", [] (const auto& good) { auto b = good; static_cast<char*> (b.getData())[0] = 'X'; return b; } },
        BrokenBlob { "ZeroLength", [] (const auto& good) { return withLength (good, 0); } },
        BrokenBlob { "NegativeLength", [] (const auto& good) { return withLength (good, -5); } },
        BrokenBlob { "HugeLengthCutText", [] (const auto& good) { return withLength (juce::MemoryBlock (good.getData(), good.getSize() - 40), 0x7fffffff); } },
        BrokenBlob { "WrongRoot", [] (const auto&) { return withText ("<Other><PARAM id=\"gain_1_1\" value=\"-20\"/></Other>"); } },
        BrokenBlob { "PlainXmlWithoutEnvelope", [] (const auto&) { juce::MemoryBlock b; b.append ("<Plenvox/>", 10); return b; } },
        BrokenBlob { "Garbage", [] (const auto&) { const auto n = makeNoise (1, 300, 9, 1.0f); return juce::MemoryBlock (n.getReadPointer (0), 1200); } }),
    CaseName());

TEST (EqState, RootTagInOtherCaseIsAccepted)
{
    ProcessorRig rig;
    rig.prepare (rate, blockSize);
    rig.restoreState (withText ("<PLENVOX><PARAM id=\"gain_1_1\" value=\"-12\"/></PLENVOX>"));
    EXPECT_FLOAT_EQ (rig.get ("gain_1_1"), -12.0f);
}

// ---------------------------------------------------------------------------------------------
// A blob with the distinct settings, a restored inactive middle band and +6 dB input level.
juce::MemoryBlock distinctBlob()
{
    ProcessorRig source;
    applyDistinctSettings (source);
    source.set ("active_1_2", 0.0f);
    source.set ("input_level", 6.0f);
    return source.saveState();
}

// The twin: the same settings set the ordinary way, the middle band switched off.
void prepareTwin (const ProcessorRig& twin)
{
    applyDistinctSettings (twin);
    twin.set ("active_1_2", 0.0f);
    twin.set ("input_level", 6.0f);
    twin.prepare (rate, blockSize);
}

TEST (EqState, RestoreBeforeTheFirstPrepareBuildsTheSectionsAtThePrepare)
{
    ProcessorRig rig, twin;
    rig.restoreState (distinctBlob());

    // No sections yet: a block must pass safely.
    juce::AudioBuffer<float> early (2, blockSize);
    early.clear();
    rig.process (early);

    rig.prepare (rate, blockSize);
    prepareTwin (twin);

    EXPECT_EQ (rig.get ("active_1_2"), 0.0f);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

TEST (EqState, RestoredInactiveBandStaysOffAndInputLevelPlaysAsTheTwin)
{
    ProcessorRig rig, twin;
    rig.prepare (rate, blockSize);
    rig.run (input, blockSize);
    rig.restoreState (distinctBlob());
    prepareTwin (twin);

    // The band saved off stays off, as its parameter (and the host) shows, and the clip follows
    // the level; the next saved state keeps the restored 0.
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
    EXPECT_EQ (rig.get ("active_1_2"), 0.0f);

    ProcessorRig reloaded;
    reloaded.restoreState (rig.saveState());
    EXPECT_EQ (reloaded.get ("active_1_2"), 0.0f);

    // Switched on, the band follows its parameter.
    rig.set ("active_1_2", 1.0f);
    twin.set ("active_1_2", 1.0f);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

TEST (EqState, AnotherBandSwitchedOffAfterTheRestoreLeavesTheRestoredOneOff)
{
    ProcessorRig rig, twin;
    rig.prepare (rate, blockSize);
    rig.restoreState (distinctBlob());
    prepareTwin (twin);

    rig.set ("active_1_1", 0.0f);
    twin.set ("active_1_1", 0.0f);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

TEST (EqState, PresetLoadHoldingTheRestoredValueKeepsTheBandOff)
{
    ProcessorRig rig, twin;
    rig.prepare (rate, blockSize);
    rig.restoreState (distinctBlob());
    prepareTwin (twin);

    // A preset that holds what the parameters already hold (the middle band off) changes no
    // value: the band stays off.
    juce::XmlElement preset ("PRESET");
    storeParametersInPreset (*rig.processor, preset);
    applyPresetToParameters (preset, *rig.processor);

    EXPECT_EQ (rig.get ("active_1_2"), 0.0f);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

TEST (EqPrepare, TakesTypesChosenSinceTheLastRestore)
{
    ProcessorRig rig, twin;
    rig.prepare (rate, blockSize);
    rig.restoreState (distinctBlob());
    rig.set ("active_1_2", 1.0f); // the middle band on again, so that its type is heard
    rig.setType (1, 2, "MS");
    rig.setType (2, 3, "HE");
    rig.prepare (rate, blockSize * 4); // a longer block: the format layer prepares again

    prepareTwin (twin);
    twin.set ("active_1_2", 1.0f);
    twin.setType (1, 2, "MS");
    twin.setType (2, 3, "HE");
    twin.prepare (rate, blockSize);

    const auto out = rig.run (input, blockSize);
    expectSameOutput (out, twin.run (input, blockSize));

    // And the type matters: a processor that kept B plays differently.
    ProcessorRig stale;
    prepareTwin (stale);
    stale.set ("active_1_2", 1.0f);
    EXPECT_TRUE (anyDifference (out, stale.run (input, blockSize)));
}

TEST (EqPrepare, FromInsideTheCallbackRebuildsLikeAnyPrepare)
{
    ProcessorRig rig, twin;
    applyDistinctSettings (rig);
    rig.prepare (rate, blockSize);
    rig.run (input, blockSize);

    // As the format layer does when a block outgrows the last prepare: on the audio thread,
    // holding the callback lock.
    {
        const juce::ScopedLock lock (rig.processor->getCallbackLock());
        rig.processor->prepareToPlay (rate, blockSize * 8);
    }

    applyDistinctSettings (twin);
    twin.prepare (rate, blockSize);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

struct RateCase
{
    const char* name;
    double rate;
};

class UnusableRate : public ::testing::TestWithParam<RateCase> {};

TEST_P (UnusableRate, KeepsTheInstalledEngine)
{
    ProcessorRig rig, twin;

    for (auto* r : { &rig, &twin })
    {
        applyDistinctSettings (*r);
        r->prepare (rate, blockSize);
        r->run (input, blockSize);
    }

    rig.prepare (GetParam().rate, blockSize);
    rig.processor->setRateAndBufferSizeDetails (rate, blockSize);
    expectSameOutput (rig.run (input, blockSize), twin.run (input, blockSize));
}

// Rates a host can send but no audio runs at: the plug-in runs from 8 kHz to 768 kHz. Far above,
// the resampled bank would ask for gigabytes, and further up a length overflows an int.
INSTANTIATE_TEST_SUITE_P (Rates, UnusableRate, ::testing::Values (
    RateCase { "Zero", 0.0 },
    RateCase { "Negative", -48000.0 },
    RateCase { "NaN", std::numeric_limits<double>::quiet_NaN() },
    RateCase { "Infinite", std::numeric_limits<double>::infinity() },
    RateCase { "JustBelowTheLowest", 7999.0 },
    RateCase { "JustAboveTheHighest", 768001.0 },
    RateCase { "WhereTheBankWouldNotFit", 1.0e8 },
    RateCase { "WhereALengthOverflowsAnInt", 1.0e11 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// The lowest and the highest rate the plug-in runs at are taken like any other.
TEST (EqPrepare, TheEdgesOfTheRangeBuildTheEngine)
{
    for (const auto edge : { 8000.0, 768000.0 })
    {
        SCOPED_TRACE (edge);
        ProcessorRig rig;
        rig.prepare (edge, blockSize);
        EXPECT_NE (rig.processor->getSection (1), nullptr);
        EXPECT_NE (rig.processor->getSection (2), nullptr);
        EXPECT_EQ (rig.processor->getOutputTrimDb(), -32.0f);
    }
}

TEST (EqPrepare, UnusableRateBeforeTheFirstPrepareBuildsNothing)
{
    ProcessorRig rig;
    rig.prepare (0.0, blockSize);
    const auto out = rig.run (input, blockSize);
    EXPECT_EQ (out.getNumSamples(), input.getNumSamples());
}

TEST (EqRequests, ABandRequestPlaysFromTheSixthBlock)
{
    ProcessorRig rig, twin;
    rig.prepare (rate, blockSize);
    twin.set ("gain_1_2", 12.0f);
    twin.set ("frequency_1_2", 1000.0f);
    twin.setType (1, 2, "MB");
    twin.prepare (rate, blockSize);

    // The framework leaves a new buffer's memory as it finds it: cleared, it is silence.
    auto silence = juce::AudioBuffer<float> (2, blockSize * 12);
    silence.clear();
    rig.run (silence, blockSize);

    // Both start from silence with settled bands; then the rig's band is asked for the response.
    twin.run (silence, blockSize);
    // As a type button does: the request, then the parameters it stands for. The band follows its
    // parameters, and these values it has already been asked for.
    rig.processor->requestBandResponse (1, 1, "MB", 1000.0, 12.0);
    rig.set ("gain_1_2", 12.0f);
    rig.set ("frequency_1_2", 1000.0f);
    rig.setType (1, 2, "MB");

    const auto out = rig.run (input, blockSize);
    const auto reference = twin.run (input, blockSize);
    // The old response for five blocks: far more than rounding apart from the new one there.
    juce::AudioBuffer<float> firstFive[2] { { 2, blockSize * 5 }, { 2, blockSize * 5 } };
    for (int c = 0; c < 2; ++c)
    {
        firstFive[0].copyFrom (c, 0, out, c, 0, blockSize * 5);
        firstFive[1].copyFrom (c, 0, reference, c, 0, blockSize * 5);
    }
    EXPECT_GT (maxDifference (firstFive[0], 0, firstFive[1], 0), 1e-3);

    // From the switch on, the same response over the same input; only the convolvers' block
    // boundaries differ, which moves the rounding.
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (maxDifference (out, c, reference, c, blockSize * 5), 1e-5);
}
} // namespace
