// The VST3 bundle takes a block's parameter changes in the order of their sample offsets, driven
// through IComponent and IAudioProcessor as a host drives it. Section 1's middle band (1000 Hz,
// +12 dB, type MS) hears seeded noise; in one block the host moves its type twice, through the
// type parameter and a type button, or through two buttons, listing the queues in either order,
// with one point each or, as Ardour sends them, with the values at the block's start and end
// around the move. The band must play the later move: the render, from the block of the moves to
// well past the band's take-over, must equal that of a host that only moved the type parameter,
// in the same block, to the type of the later move. The block of the moves allocates no more than
// a block without changes.

#include "Vst3Bundle.h"
#include "Vst3Instance.h"
#include "Vst3NoiseBlocks.h"
#include "Vst3ParameterChanges.h"
#include "helpers/AllocationCounter.h"
#include "helpers/MallocCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;
using plenvox::test::AllocationCounter;
using plenvox::test::MallocCounter;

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
    Vst3ParameterChanges::Points points;
    std::optional<int32> claimedPoints = {}; // a count the queue claims beyond the points it serves
};

// The host's parameter changes, block by block.
struct Script
{
    std::map<int, std::vector<Queue>> changes; // by block
};

// Renders the script through one instance of the effect, prepared at 48 kHz with stereo buses as
// a host prepares it, feeding seeded noise block by block and counting each block's allocations
// (operator new and malloc) in process().
juce::AudioBuffer<float> render (Vst3Instance& instance, const Script& script, std::vector<std::size_t>& allocations)
{
    juce::AudioBuffer<float> output (2, numBlocks * blockSize);
    Vst3NoiseBlocks blocks (instance, blockSize, 31);

    for (int b = 0; b < numBlocks; ++b)
    {
        Vst3ParameterChanges changes;
        if (const auto moves = script.changes.find (b); moves != script.changes.end())
            for (const auto& queue : moves->second)
            {
                changes.queues.emplace_back (instance.getParameterId (queue.parameter), queue.points);
                if (queue.claimedPoints.has_value())
                    changes.queues.back().claimPointCount (*queue.claimedPoints);
            }

        {
            const AllocationCounter news;
            const MallocCounter mallocs;
            EXPECT_TRUE (blocks.process (&changes)) << "block " << b;
            allocations.push_back (news.getCount() + mallocs.getCount());
        }

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, blocks.getOutput(), ch, 0, blockSize);
    }

    return output;
}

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
    Vst3Instance instance (sampleRate, blockSize);
    EXPECT_TRUE (instance.isReady());
    if (! instance.isReady())
        return {};

    RenderResult result;
    result.output = render (instance, script, result.allocations);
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
    // An offset outside the block counts at its nearer end.
    { "ButtonPastTheBlocksEnd", { { buttonS12, { { std::numeric_limits<int32>::max(), 1.0 } } }, { type12, { { 900, typeValue (MB) } } } }, S },
    { "TypeBeforeTheBlocksStart", { { buttonS12, { { 100, 1.0 } } }, { type12, { { std::numeric_limits<int32>::min(), typeValue (MB) } } } }, S },
    // A queue that claims more points than it serves plays the points it serves, in their places.
    { "TypeQueueClaimsMorePointsThanItServes", { { buttonMB12, { { 500, 1.0 } } },
                                                { type12, { { 100, typeValue (S) }, { 800, typeValue (HE) } }, std::numeric_limits<int32>::max() } }, HE },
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
