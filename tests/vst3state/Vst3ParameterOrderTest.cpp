// The VST3 bundle takes a block's parameter changes in the order of their sample offsets, driven
// through IComponent and IAudioProcessor as a host drives it. Section 1's middle band (1000 Hz,
// +12 dB, type MS) hears seeded noise; in one block the host moves its type twice, through the
// type parameter and a type button, or through two buttons, listing the queues in either order,
// with one point each or, as Ardour sends them, with the values at the block's start and end
// around the move. The band must play the later move: the render, from the block of the moves to
// well past the band's take-over, must equal that of a host that only moved the type parameter,
// in the same block, to the type of the later move. The block of the moves allocates no more than
// a block without changes (the framework's wrapper copies a channel map, allocating, in every
// block).

#include "Vst3Bundle.h"
#include "helpers/AllocationCounter.h"
#include "helpers/MallocCounter.h"
#include "helpers/SeededRandom.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;
using plenvox::test::AllocationCounter;
using plenvox::test::MallocCounter;
using plenvox::test::SeededRandom;

bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1024;

// The band's warm-up after the first prepare is long over by the block of the moves, and its
// take-over of the later move (five blocks after it) lies well inside the render.
constexpr int movesBlock = 20;
constexpr int numBlocks = movesBlock + 12;

// Places in the host's list of parameters: frequency_1_2 (500..4000 Hz), type_1_2 (LE, B, MB, MS,
// S, HE as 0, 0.2 … 1), gain_1_2 (-20..20 dB) and section 1's middle band's type buttons.
constexpr int frequency12 = 20, type12 = 41, gain12 = 44;
constexpr int buttonB12 = 29, buttonMB12 = 30, buttonS12 = 32, buttonHE12 = 33;

enum TypeIndex { LE, B, MB, MS, S, HE };
double typeValue (int type) { return type / 5.0; }

// One parameter's points in a block, at the parameter's place in the host's list.
struct Queue
{
    int parameter;
    std::vector<std::pair<int32, double>> points; // sample offset, normalised value
};

// A host's queue of one parameter's changes in one block.
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    ValueQueue (Vst::ParamID idIn, std::vector<std::pair<int32, double>> pointsIn) : id (idIn), points (std::move (pointsIn)) {}

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        *obj = sameId (requested, FUnknown_iid) || sameId (requested, Vst::IParamValueQueue_iid) ? this : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    // Lives in the test's containers: counting references would change nothing.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= (int32) points.size())
            return kResultFalse;

        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, double>> points;
};

// A host's parameter changes for one block: the queues in the order the host lists them.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        *obj = sameId (requested, FUnknown_iid) || sameId (requested, Vst::IParameterChanges_iid) ? this : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    std::vector<ValueQueue> queues;
};

// The host's parameter changes, block by block.
struct Script
{
    std::map<int, std::vector<Queue>> changes; // by block
};

// One instance of the effect with its controller, prepared at 48 kHz with stereo buses as a host
// prepares it, rendering seeded noise block by block.
class Instance
{
public:
    Instance() : component (bundle().createComponent())
    {
        if (component == nullptr)
            return;

        controller = bundle().createController (*component);
        void* object = nullptr;
        if (component->queryInterface (Vst::IAudioProcessor_iid, &object) != kResultOk)
            return;

        processor = static_cast<Vst::IAudioProcessor*> (object);

        Vst::SpeakerArrangement inputs[] { Vst::SpeakerArr::kStereo }, outputs[] { Vst::SpeakerArr::kStereo };
        processor->setBusArrangements (inputs, 1, outputs, 1);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        processor->setupProcessing (setup);
        active = component->setActive (true) == kResultOk;
        processor->setProcessing (true);
    }

    ~Instance()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }

        if (controller != nullptr)
        {
            disconnect();
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool isReady() const { return processor != nullptr && controller != nullptr && active; }

    // The id the controller gives the parameter at this place in its list.
    Vst::ParamID parameterId (int place) const
    {
        Vst::ParameterInfo info {};
        EXPECT_EQ (controller->getParameterInfo (place, info), kResultOk) << "no parameter at " << place;
        return info.id;
    }

    // Renders the script, counting each block's allocations (operator new and malloc) in process().
    juce::AudioBuffer<float> render (const Script& script, std::vector<std::size_t>& allocations)
    {
        juce::AudioBuffer<float> input (2, blockSize), output (2, numBlocks * blockSize), block (2, blockSize);
        SeededRandom noise (31);

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                    input.setSample (ch, n, 0.25f * noise.nextSigned());

            ParameterChanges changes;
            if (const auto moves = script.changes.find (b); moves != script.changes.end())
                for (const auto& queue : moves->second)
                    changes.queues.emplace_back (parameterId (queue.parameter), queue.points);

            Vst::AudioBusBuffers inBus, outBus;
            inBus.numChannels = outBus.numChannels = 2;
            float* inputChannels[] { input.getWritePointer (0), input.getWritePointer (1) };
            float* outputChannels[] { block.getWritePointer (0), block.getWritePointer (1) };
            inBus.channelBuffers32 = inputChannels;
            outBus.channelBuffers32 = outputChannels;

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;

            {
                const AllocationCounter news;
                const MallocCounter mallocs;
                EXPECT_EQ (processor->process (data), kResultTrue) << "block " << b;
                allocations.push_back (news.getCount() + mallocs.getCount());
            }

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }

        return output;
    }

private:
    void disconnect()
    {
        void* componentPoint = nullptr;
        void* controllerPoint = nullptr;

        if (component->queryInterface (Vst::IConnectionPoint_iid, &componentPoint) == kResultOk
            && controller->queryInterface (Vst::IConnectionPoint_iid, &controllerPoint) == kResultOk)
        {
            static_cast<Vst::IConnectionPoint*> (componentPoint)->disconnect (static_cast<Vst::IConnectionPoint*> (controllerPoint));
            static_cast<Vst::IConnectionPoint*> (controllerPoint)->disconnect (static_cast<Vst::IConnectionPoint*> (componentPoint));
        }

        if (componentPoint != nullptr)
            static_cast<Vst::IConnectionPoint*> (componentPoint)->release();
        if (controllerPoint != nullptr)
            static_cast<Vst::IConnectionPoint*> (controllerPoint)->release();
    }

    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
};

// The band's settings, one in each of the first blocks (1000 Hz, type MS, +12 dB), so that the
// moves block is the first with more than one change; then the moves block.
Script scriptWith (std::vector<Queue> moves)
{
    Script script;
    script.changes[0] = { { frequency12, { { 0, 500.0 / 3500.0 } } } };
    script.changes[1] = { { type12, { { 0, typeValue (MS) } } } };
    script.changes[2] = { { gain12, { { 0, 0.8 } } } };
    script.changes[movesBlock] = std::move (moves);
    return script;
}

struct RenderResult
{
    juce::AudioBuffer<float> output;
    std::vector<std::size_t> allocations; // by block
};

RenderResult renderScript (const Script& script)
{
    Instance instance;
    EXPECT_TRUE (instance.isReady());
    if (! instance.isReady())
        return {};

    RenderResult result;
    result.output = instance.render (script, result.allocations);
    return result;
}

// A host that moves only the type parameter to `type`, late in the moves block.
const juce::AudioBuffer<float>& referenceRender (int type)
{
    static std::map<int, juce::AudioBuffer<float>> renders;

    if (renders.count (type) == 0)
        renders[type] = renderScript (scriptWith ({ { type12, { { 912, typeValue (type) } } } })).output;

    return renders[type];
}

// The largest difference between two renders from the moves block on.
float largestDifferenceFromMoves (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int n = movesBlock * blockSize; n < numBlocks * blockSize; ++n)
            largest = std::max (largest, std::abs (a.getSample (ch, n) - b.getSample (ch, n)));

    return largest;
}

struct OrderCase
{
    const char* name;
    std::vector<Queue> moves; // in the order the host lists the queues
    int plays;
};

const OrderCase orderCases[] = {
    { "TypeThenButtonListedInTimeOrder", { { type12, { { 112, typeValue (MB) } } }, { buttonS12, { { 912, 1.0 } } } }, S },
    { "TypeThenButtonListedButtonFirst", { { buttonS12, { { 912, 1.0 } } }, { type12, { { 112, typeValue (MB) } } } }, S },
    { "ButtonThenTypeListedTypeFirst", { { type12, { { 912, typeValue (MB) } } }, { buttonS12, { { 112, 1.0 } } } }, MB },
    { "ButtonHEThenButtonBListedInParameterOrder", { { buttonB12, { { 912, 1.0 } } }, { buttonHE12, { { 112, 1.0 } } } }, B },
    { "ButtonBThenButtonHEListedInParameterOrder", { { buttonB12, { { 112, 1.0 } } }, { buttonHE12, { { 912, 1.0 } } } }, HE },
    // Every point counts in its place: the type's first move comes before the button's, its
    // last after it.
    { "TypeQueueEndsAfterTheButton", { { buttonMB12, { { 500, 1.0 } } }, { type12, { { 100, typeValue (S) }, { 800, typeValue (HE) } } } }, HE },
    // The lit button switched off plays the host's type.
    { "ButtonOnAndOffAfterTheType", { { buttonS12, { { 500, 1.0 }, { 900, 0.0 } } }, { type12, { { 100, typeValue (MB) } } } }, MB },
    // As Ardour sends its lanes: every queue holds the value at the block's start and at its end
    // besides the move, so that the last points all lie at the end of the block.
    { "QueuesFromStartToEndTypeThenButton", { { buttonS12, { { 0, 0.0 }, { 912, 1.0 }, { 1024, 1.0 } } },
                                             { type12, { { 0, typeValue (MS) }, { 112, typeValue (MB) }, { 1024, typeValue (MB) } } } }, S },
    { "QueuesFromStartToEndButtonThenType", { { buttonS12, { { 0, 0.0 }, { 112, 1.0 }, { 1024, 1.0 } } },
                                             { type12, { { 0, typeValue (MS) }, { 912, typeValue (MB) }, { 1024, typeValue (MB) } } } }, MB },
    // Equal offsets: the parameters in the order the host lists them, the button (32) before
    // the type parameter (41), whatever the order of the queues.
    { "EqualOffsetsTypeListedFirst", { { type12, { { 500, typeValue (MB) } } }, { buttonS12, { { 500, 1.0 } } } }, MB },
    { "EqualOffsetsButtonListedFirst", { { buttonS12, { { 500, 1.0 } } }, { type12, { { 500, typeValue (MB) } } } }, MB },
};

void PrintTo (const OrderCase& c, std::ostream* os) { *os << c.name; }

class Vst3ParameterOrder : public ::testing::TestWithParam<OrderCase>
{
};
} // namespace

// The references tell the types apart: the test can see which one plays.
TEST (Vst3ParameterOrder, EveryTypeRendersDifferently)
{
    ASSERT_TRUE (bundle().isLoaded());
    const int types[] = { B, MB, S, HE };

    for (const auto type : { B, MB, MS, S, HE })
        ASSERT_EQ (referenceRender (type).getNumSamples(), numBlocks * blockSize) << "type " << type;

    for (const auto a : types)
    {
        EXPECT_GT (largestDifferenceFromMoves (referenceRender (a), referenceRender (MS)), 1.0e-3f) << "type " << a;

        for (const auto b : types)
        {
            if (a < b)
            {
                EXPECT_GT (largestDifferenceFromMoves (referenceRender (a), referenceRender (b)), 1.0e-3f) << "types " << a << " and " << b;
            }
        }
    }
}

TEST_P (Vst3ParameterOrder, TheLaterMovePlays)
{
    const auto& c = GetParam();
    ASSERT_TRUE (bundle().isLoaded());

    const auto result = renderScript (scriptWith (c.moves));
    ASSERT_EQ (result.output.getNumSamples(), numBlocks * blockSize);
    ASSERT_EQ (referenceRender (c.plays).getNumSamples(), numBlocks * blockSize);

    EXPECT_EQ (largestDifferenceFromMoves (result.output, referenceRender (c.plays)), 0.0f)
        << "the render differs from that of a single move to type " << c.plays;
    ASSERT_EQ (result.allocations.size(), (size_t) numBlocks);
    EXPECT_EQ (result.allocations[movesBlock], result.allocations[movesBlock - 1])
        << "the block of the moves allocated more than the block before it";
}

INSTANTIATE_TEST_SUITE_P (Vst3ParameterOrder, Vst3ParameterOrder, ::testing::ValuesIn (orderCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
