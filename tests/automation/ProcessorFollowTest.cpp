// The processor with no editor: a band's type, frequency and gain parameters, set as a host, a
// preset, the compare slot or the editor sets them, reach the band, which plays the response they
// choose from the sixth block after the change. The reference is a twin processor prepared with
// the new values (its bands chose them when it was prepared). Then a burst of automation, which
// must end with the last value, take no lock, allocate nothing beyond the convolvers' own
// takeovers and render the same twice; and editor requests, which never ask a band twice for one
// change.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"
#include "helpers/AllocationCounter.h"
#include "helpers/LockCounter.h"
#include "helpers/MallocCounter.h"
#include "processor/ParameterLayout.h"

#include <functional>
#include <map>
#include <ostream>
#include <thread>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 24;

// A response is 1152 samples long at this rate, less than a warm-up's five blocks: when a response
// starts to play, its convolver has heard all the input its output depends on.

const auto input = makeNoise (2, blockSize * numBlocks, 31, 0.3f);
const juce::AudioBuffer<float> silence (2, blockSize * 12);

using Script = std::map<int, std::function<void (const ProcessorRig&)>>;

/** Runs the input block by block; before block n (counted from 0) it runs script[n]. */
juce::AudioBuffer<float> runScripted (const ProcessorRig& rig, const Script& script, const juce::AudioBuffer<float>& signal = input)
{
    juce::AudioBuffer<float> output (signal.getNumChannels(), signal.getNumSamples());

    for (int block = 0; block * blockSize < signal.getNumSamples(); ++block)
    {
        if (const auto action = script.find (block); action != script.end())
            action->second (rig);

        juce::AudioBuffer<float> buffer (signal.getNumChannels(), blockSize);

        for (int c = 0; c < signal.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, signal, c, block * blockSize, blockSize);

        rig.process (buffer);

        for (int c = 0; c < signal.getNumChannels(); ++c)
            output.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);
    }

    return output;
}

/** The largest difference between two outputs over blocks [first, last], both channels. */
double blockDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int first, int last)
{
    double worst = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = first * blockSize; i < (last + 1) * blockSize && i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs ((double) a.getSample (c, i) - (double) b.getSample (c, i)));

    return worst;
}

// The same response over the same input: only the convolvers' partition boundaries differ,
// which moves the rounding.
constexpr double sameSound = 1e-5;

// A different response over noise differs far above the rounding.
constexpr double otherSound = 1e-3;

/** Prepared in the left/right mode, where both sections are heard, and settled on silence. */
void prepareAndSettle (const ProcessorRig& rig)
{
    rig.setMode ("L", true);
    rig.prepare (rate, blockSize);
    rig.run (silence, blockSize);
}

/** As above, with every band away from 0 dB, where its type and frequency make a difference. */
void prepareWithBoostsAndSettle (const ProcessorRig& rig, const char* except = "")
{
    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
            if (bandParameterId ("gain", s, b) != except)
                rig.set (bandParameterId ("gain", s, b), 9.0f);

    rig.setMode ("L", true);
    rig.prepare (rate, blockSize);
    rig.run (silence, blockSize);
}

// ---------------------------------------------------------------------------------------------
struct ParameterChange
{
    const char* name;
    const char* id;
    float value;
    bool fromAnotherThread; // the message thread, say; otherwise the thread that runs the blocks
    bool makeUpUnchanged;   // the band's output level does not depend on this parameter
};

void PrintTo (const ParameterChange& c, std::ostream* os) { *os << c.name; }

const ParameterChange parameterChanges[] {
    { "MiddleGainFromTheAudioThread", "gain_1_2", 12.0f, false, true },
    { "MiddleGainFromAnotherThread", "gain_1_2", -9.5f, true, true },
    { "MiddleTypeFromAnotherThread", "type_1_2", 4.0f, true, true },
    { "HighFrequencyFromTheAudioThread", "frequency_1_1", 12000.0f, false, true },
    { "HighGainFromAnotherThread", "gain_1_1", 17.3f, true, false },
    { "LowFrequencyOfSectionTwoFromTheAudioThread", "frequency_2_3", 120.0f, false, true },
    { "LowTypeOfSectionTwoFromTheAudioThread", "type_2_3", 5.0f, false, true },
    { "MiddleGainOfSectionTwoFromAnotherThread", "gain_2_2", -20.0f, true, true },
};

class ParameterFollow : public ::testing::TestWithParam<ParameterChange>
{
};

TEST_P (ParameterFollow, BandPlaysTheNewResponseFromTheSixthBlock)
{
    const auto& c = GetParam();
    ProcessorRig rig, before, after;
    after.set (c.id, c.value);

    for (const auto* r : { &rig, &before, &after })
        prepareWithBoostsAndSettle (*r, r == &after ? c.id : "");

    const auto change = [&c] (const ProcessorRig& r)
    {
        if (c.fromAnotherThread)
            std::thread ([&] { r.set (c.id, c.value); }).join();
        else
            r.set (c.id, c.value);
    };

    const auto out = runScripted (rig, { { 0, change } });
    const auto oldSound = runScripted (before, {});
    const auto newSound = runScripted (after, {});

    // Five blocks of the old response, then the new one.
    for (int block = 0; block < 5; ++block)
    {
        EXPECT_GT (blockDifference (out, newSound, block, block), otherSound) << "block " << block;

        if (c.makeUpUnchanged)
        {
            EXPECT_EQ (blockDifference (out, oldSound, block, block), 0.0) << "block " << block;
        }
    }

    EXPECT_LT (blockDifference (out, newSound, 5, numBlocks - 1), sameSound);
}

INSTANTIATE_TEST_SUITE_P (ProcessorFollow, ParameterFollow, ::testing::ValuesIn (parameterChanges), CaseName());

// A band that is switched off does not run and so does not follow: a change made meanwhile is
// taken at the first block after it is switched on again, and plays from the sixth.
TEST (ProcessorFollow, SwitchedOffBandTakesAChangeMadeMeanwhileWhenSwitchedOn)
{
    ProcessorRig rig, twin;
    twin.set ("gain_1_2", 12.0f);
    prepareAndSettle (rig);
    prepareAndSettle (twin);

    const auto off = [] (const ProcessorRig& r) { r.set ("active_1_2", 0.0f); };
    const auto on = [] (const ProcessorRig& r) { r.set ("active_1_2", 1.0f); };
    const auto out = runScripted (rig, { { 0, off }, { 1, [] (const ProcessorRig& r) { r.set ("gain_1_2", 12.0f); } }, { 4, on } });
    const auto reference = runScripted (twin, { { 0, off }, { 4, on } });

    EXPECT_EQ (blockDifference (out, reference, 0, 3), 0.0); // the band passes its input unchanged
    EXPECT_GT (blockDifference (out, reference, 8, 8), otherSound);
    EXPECT_LT (blockDifference (out, reference, 9, numBlocks - 1), sameSound);
}

// ---------------------------------------------------------------------------------------------
// A preset load or a compare swap changes every band at once: after five blocks the sound
// matches a twin that had the new settings before it was prepared.
struct SettingsChange
{
    const char* name;
    std::function<void (const ProcessorRig&)> beforePrepare; // what the rig plays at first
    std::function<void (const ProcessorRig&)> change;        // what changes its settings
    std::function<void (const ProcessorRig&)> reference;     // the twin's settings
};

void PrintTo (const SettingsChange& c, std::ostream* os) { *os << c.name; }

const SettingsChange settingsChanges[] {
    { "PresetLoad",
      [] (const ProcessorRig&) {},
      [] (const ProcessorRig& r) { r.processor->presetBank.loadPreset (2); },
      [] (const ProcessorRig& r) { r.processor->presetBank.loadPreset (2); } },
    { "CompareSwap",
      [] (const ProcessorRig& r)
      {
          r.processor->compareSlot.keep(); // the defaults go into the slot
          applyDistinctBandSettings (r);
      },
      [] (const ProcessorRig& r) { r.processor->compareSlot.swap(); },
      [] (const ProcessorRig&) {} },
    { "CompareSwapBack",
      [] (const ProcessorRig& r)
      {
          r.processor->compareSlot.keep();
          applyDistinctBandSettings (r);
          r.processor->compareSlot.swap(); // back to the defaults, the others in the slot
      },
      [] (const ProcessorRig& r) { r.processor->compareSlot.swap(); },
      [] (const ProcessorRig& r) { applyDistinctBandSettings (r); } },
};

class SettingsFollow : public ::testing::TestWithParam<SettingsChange>
{
};

TEST_P (SettingsFollow, ChangesTheSoundToTheNewSettings)
{
    const auto& c = GetParam();
    ProcessorRig rig, twin;

    // Every parameter ends equal (checked below): only the bands' responses can differ.
    c.beforePrepare (rig);
    rig.prepare (rate, blockSize);
    rig.run (silence, blockSize);
    c.reference (twin);
    twin.startNextBlock(); // the lit buttons follow the types the twin was set to
    twin.prepare (rate, blockSize);
    twin.run (silence, blockSize);

    const auto out = runScripted (rig, { { 0, c.change } });
    const auto reference = runScripted (twin, {});

    ASSERT_EQ (rig.allValues(), twin.allValues());
    EXPECT_GT (blockDifference (out, reference, 0, 4), otherSound);
    EXPECT_LT (blockDifference (out, reference, 5, numBlocks - 1), sameSound);
}

INSTANTIATE_TEST_SUITE_P (ProcessorFollow, SettingsFollow, ::testing::ValuesIn (settingsChanges), CaseName());

// ---------------------------------------------------------------------------------------------
// A new middle-band gain in each of 100 blocks, set on the audio thread between blocks as a host's
// automation does. The blocks take no lock, and allocate exactly what they allocate when the same
// responses come as requests chosen on another thread: only the convolvers' own takeover, never
// the choice. The sound ends as the last gain's, and a second render is identical to the sample.
struct Render
{
    juce::AudioBuffer<float> output;
    std::vector<std::size_t> locks, allocations;
};

Render renderCounted (const ProcessorRig& rig, const Script& script, const juce::AudioBuffer<float>& signal)
{
    const auto blocks = signal.getNumSamples() / blockSize;
    Render render { juce::AudioBuffer<float> (2, signal.getNumSamples()), {}, {} };

    for (int block = 0; block < blocks; ++block)
    {
        if (const auto action = script.find (block); action != script.end())
            action->second (rig);

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, signal, c, block * blockSize, blockSize);

        juce::MidiBuffer midi;
        const juce::ScopedLock callback (rig.processor->getCallbackLock());
        {
            const LockCounter lockCalls;
            const AllocationCounter news;
            const MallocCounter mallocs;
            rig.processor->processBlock (buffer, midi);
            render.locks.push_back (lockCalls.getCount());
            render.allocations.push_back (news.getCount() + mallocs.getCount());
        }

        for (int c = 0; c < 2; ++c)
            render.output.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);
    }

    return render;
}

TEST (ProcessorFollow, AutomationBurstEndsWithTheLastValueWithoutLocksAndRendersTheSameTwice)
{
    constexpr int burstBlocks = 100, totalBlocks = 125;
    const auto longInput = makeNoise (2, blockSize * totalBlocks, 47, 0.3f);

    SeededRandom noise (12);
    Script automation, requests;
    float lastGain = 0.0f;

    for (int block = 0; block < burstBlocks; ++block)
    {
        lastGain = (float) juce::roundToInt (200.0f * noise.nextSigned()) / 10.0f;
        automation[block] = [lastGain] (const ProcessorRig& r) { r.set ("gain_1_2", lastGain); };

        // The middle band's output level does not depend on its gain: only the response does. The
        // request asks for the gain as the parameter would hold it.
        requests[block] = [lastGain] (const ProcessorRig& r)
        {
            auto& parameter = r.parameter ("gain_1_2");
            const auto held = parameter.convertFrom0to1 (parameter.convertTo0to1 (lastGain));
            r.processor->requestBandResponse (1, 1, "LE", 500.0, (double) held, BandRequestKind::direct);
        };
    }

    ProcessorRig rig, again, requested, twin;
    twin.set ("gain_1_2", lastGain);

    for (const auto* r : { &rig, &again, &requested, &twin })
        prepareAndSettle (*r);

    const auto out = renderCounted (rig, automation, longInput);
    const auto asRequests = renderCounted (requested, requests, longInput);

    for (int block = 0; block < totalBlocks; ++block)
    {
        EXPECT_EQ (out.locks[(size_t) block], 0u) << "block " << block;
        EXPECT_EQ (out.allocations[(size_t) block], asRequests.allocations[(size_t) block]) << "block " << block;
    }

    // The same responses at the same blocks.
    EXPECT_EQ (blockDifference (out.output, asRequests.output, 0, totalBlocks - 1), 0.0);

    // The last gain waits at most for one warm-up under way, then warms up itself.
    const auto reference = runScripted (twin, {}, longInput);
    EXPECT_LT (blockDifference (out.output, reference, burstBlocks + 11, totalBlocks - 1), sameSound);

    const auto secondRender = runScripted (again, automation, longInput);
    EXPECT_EQ (blockDifference (out.output, secondRender, 0, totalBlocks - 1), 0.0);
}

TEST (ProcessorFollow, LockCounterSeesTheFrameworksLocks)
{
    juce::CriticalSection lock;
    const LockCounter counter;
    {
        const juce::ScopedLock held (lock);
    }
    EXPECT_EQ (counter.getCount(), LockCounter::isAvailable() ? 1u : 0u);
}

// ---------------------------------------------------------------------------------------------
// The editor's requests: a direct one always asks the band; one that mirrors a parameter change
// leaves it to the band, which follows its parameters.
struct EditorRequest
{
    const char* name;
    BandRequestKind kind;
    const char* type;
    double frequency, gain;
    bool bandAsked;
};

void PrintTo (const EditorRequest& c, std::ostream* os) { *os << c.name; }

// The middle band of section 1 holds its defaults: "LE", 500 Hz, 0 dB.
const EditorRequest editorRequests[] {
    { "DirectForTheResponsePlaying", BandRequestKind::direct, "LE", 500.0, 0.0, true },
    { "DirectForAnotherResponse", BandRequestKind::direct, "MS", 2000.0, 6.5, true },
    { "MirroringTheParameters", BandRequestKind::followsParameters, "LE", 500.0, 0.0, false },
    { "MirroringAChangeAheadOfItsParameter", BandRequestKind::followsParameters, "LE", 500.0, 6.5, false },
};

class EditorRequests : public ::testing::TestWithParam<EditorRequest>
{
};

TEST_P (EditorRequests, AskTheBandOnlyWhenDirect)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    prepareAndSettle (rig);

    auto* band = rig.processor->getSection (1)->bands[1];
    ASSERT_FALSE (band->isPending());
    rig.processor->requestBandResponse (1, 1, c.type, c.frequency, c.gain, c.kind);
    EXPECT_EQ (band->isPending(), c.bandAsked);
}

INSTANTIATE_TEST_SUITE_P (ProcessorFollow, EditorRequests, ::testing::ValuesIn (editorRequests), CaseName());

// What the editor does around a change, and when the next change is heard: at its sixth block
// whenever the band was asked once for the change before; after a second warm-up it would be later.
struct EditorSequence
{
    const char* name;
    Script script;
    std::function<void (const ProcessorRig&)> finalSettings;
};

void PrintTo (const EditorSequence& c, std::ostream* os) { *os << c.name; }

const EditorSequence editorSequences[] {
    { "KnobEchoAfterTheParameter",
      { { 0, [] (const ProcessorRig& r) { r.set ("gain_1_2", 12.0f); } },
        { 2, [] (const ProcessorRig& r) { r.processor->requestBandResponse (1, 1, "LE", 500.0, 12.0, BandRequestKind::followsParameters); } },
        { 7, [] (const ProcessorRig& r) { r.set ("gain_1_2", 16.0f); } } },
      [] (const ProcessorRig& r) { r.set ("gain_1_2", 16.0f); } },
    { "TypeClickThenItsParameter",
      { { 0, [] (const ProcessorRig& r) { r.processor->requestBandResponse (1, 1, "S", 500.0, 0.0, BandRequestKind::direct); } },
        { 2, [] (const ProcessorRig& r) { r.setType (1, 2, "S"); } },
        { 7, [] (const ProcessorRig& r) { r.set ("gain_1_2", 16.0f); } } },
      [] (const ProcessorRig& r) { r.setType (1, 2, "S"); r.set ("gain_1_2", 16.0f); } },
};

class EditorSequences : public ::testing::TestWithParam<EditorSequence>
{
};

TEST_P (EditorSequences, AskTheBandOnceForOneChange)
{
    const auto& c = GetParam();
    ProcessorRig rig, twin;
    c.finalSettings (twin);
    prepareAndSettle (rig);
    prepareAndSettle (twin);

    const auto out = runScripted (rig, c.script);
    const auto reference = runScripted (twin, {});

    EXPECT_GT (blockDifference (out, reference, 11, 11), otherSound); // 16 dB not yet playing
    EXPECT_LT (blockDifference (out, reference, 12, numBlocks - 1), sameSound);
}

INSTANTIATE_TEST_SUITE_P (ProcessorFollow, EditorSequences, ::testing::ValuesIn (editorSequences), CaseName());
} // namespace
