// A host's lane on a band's type buttons is heard from the block in which it moves a button, as
// an offline export gives it: the host's thread sets the parameters and runs the blocks, and no
// message loop runs. The render equals, sample for sample, the render of the same move made on
// the band's type lane, and it is the same every time. A message thread that runs after every
// block changes nothing of it.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr int numBlocks = 400;
constexpr int moveBlock = 100;

const juce::StringArray typeWords { "LE", "B", "MB", "MS", "S", "HE" };

struct ButtonLane
{
    const char* name;
    const char* band;  // "s_b"
    int startType;     // what the band plays before the move
    std::vector<std::pair<const char*, float>> moves; // type word and the button's new value, in order
    int typeAfter;     // what the same move on the type lane sets
};

void PrintTo (const ButtonLane& c, std::ostream* os) { *os << c.name; }

const ButtonLane lanes[] {
    { "ButtonOnAfterTheLitOne", "1_2", 0, { { "B", 1.0f } }, 1 },
    { "ButtonOnBeforeTheLitOne", "1_2", 5, { { "MB", 1.0f } }, 2 },
    // A host with a lane on every button switches the lit one off and the new one on, in
    // either order.
    { "LitButtonOffThenAnotherOn", "1_2", 4, { { "S", 0.0f }, { "LE", 1.0f } }, 0 },
    { "AnotherOnThenLitButtonOff", "1_2", 0, { { "MS", 1.0f }, { "LE", 0.0f } }, 3 },
    { "LitButtonOffAloneKeepsTheType", "1_2", 2, { { "MB", 0.0f } }, 2 },
    { "LowBandOfSectionTwo", "2_3", 0, { { "HE", 1.0f } }, 5 },
};

enum class MessageThread { idle, settlesAfterEveryBlock };

/** A prepared processor whose bands are boosted (where the type makes a difference), the band
    under test playing startType, its parameters in line. */
std::unique_ptr<ProcessorRig> makeRig (const ButtonLane& lane)
{
    auto rig = std::make_unique<ProcessorRig>();
    rig->setMode ("L", true);

    rig->arrive ([&]
    {
        for (const auto* band : { "1_1", "1_2", "1_3", "2_1", "2_2", "2_3" })
            rig->set (juce::String ("gain_") + band, 12.0f);

        rig->set (juce::String ("type_") + lane.band, (float) lane.startType);

        for (int i = 0; i < typeWords.size(); ++i)
            rig->set ("button_" + typeWords[i] + "_" + lane.band, i == lane.startType ? 1.0f : 0.0f);
    });

    rig->prepare (rate, blockSize);
    return rig;
}

/** Renders noise; before block moveBlock, `move` runs on the rendering thread, as a host's
    automation does. With the message thread idle the render runs on a thread of its own and
    nothing else runs; otherwise it runs on the message thread, which runs the processor's
    message-thread pass after every block. */
template <typename Move>
juce::AudioBuffer<float> render (const ButtonLane& lane, MessageThread messages, Move&& move)
{
    const auto rig = makeRig (lane);
    const auto input = makeNoise (2, blockSize * numBlocks, 57, 0.25f);
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    const auto run = [&]
    {
        for (int block = 0; block < numBlocks; ++block)
        {
            if (block == moveBlock)
                move (*rig);

            juce::AudioBuffer<float> buffer (2, blockSize);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, block * blockSize, blockSize);

            rig->process (buffer);

            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);

            if (messages == MessageThread::settlesAfterEveryBlock)
                rig->processor->bandTypes.settlePending();
        }
    };

    if (messages == MessageThread::idle)
        std::thread (run).join();
    else
        run();

    return output;
}

juce::AudioBuffer<float> renderButtonLane (const ButtonLane& lane, MessageThread messages)
{
    return render (lane, messages, [&lane] (const ProcessorRig& rig)
    {
        for (const auto& [word, value] : lane.moves)
            rig.set (juce::String ("button_") + word + "_" + lane.band, value);
    });
}

juce::AudioBuffer<float> renderTypeLane (const ButtonLane& lane)
{
    return render (lane, MessageThread::idle, [&lane] (const ProcessorRig& rig)
                   { rig.set (juce::String ("type_") + lane.band, (float) lane.typeAfter); });
}

/** The first sample (counted over both channels' frames) at which two renders differ; -1 when
    they are identical bit for bit. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                return i;

    return -1;
}

class ButtonLaneRender : public ::testing::TestWithParam<ButtonLane> {};

TEST_P (ButtonLaneRender, SoundsAsTheTypeLaneFromTheBlockOfTheMoveWithNoMessageLoop)
{
    const auto& lane = GetParam();
    const auto typeLane = renderTypeLane (lane);

    // The move is heard at all: the type lane's render leaves the unmoved band's behind.
    if (lane.typeAfter != lane.startType)
    {
        const auto unmoved = render (lane, MessageThread::idle, [] (const ProcessorRig&) {});
        EXPECT_GT (std::max (maxDifference (unmoved, 0, typeLane, 0), maxDifference (unmoved, 1, typeLane, 1)), 1e-3);
        EXPECT_GE (firstDifference (unmoved, typeLane), moveBlock * blockSize);
    }

    const auto first = renderButtonLane (lane, MessageThread::idle);
    const auto second = renderButtonLane (lane, MessageThread::idle);
    const auto settled = renderButtonLane (lane, MessageThread::settlesAfterEveryBlock);

    EXPECT_EQ (firstDifference (first, typeLane), -1) << "the button lane's render leaves the type lane's at sample "
                                                      << firstDifference (first, typeLane) << " (block "
                                                      << firstDifference (first, typeLane) / blockSize << ")";
    EXPECT_EQ (firstDifference (second, first), -1) << "two renders of the button lane differ";
    EXPECT_EQ (firstDifference (settled, typeLane), -1) << "settling on the message thread changed the sound";
}

INSTANTIATE_TEST_SUITE_P (ButtonLane, ButtonLaneRender, ::testing::ValuesIn (lanes), CaseName());

TEST (ButtonLane, TheParametersFollowTheMoveFromTheNextBlock)
{
    for (const auto& lane : lanes)
    {
        SCOPED_TRACE (lane.name);
        const auto rig = makeRig (lane);

        std::thread ([&lane, &rig]
        {
            for (const auto& [word, value] : lane.moves)
                rig->set (juce::String ("button_") + word + "_" + lane.band, value);
        }).join();

        rig->startNextBlock();

        // A button the host moved keeps the host's value; the others and the type name the
        // type the band plays.
        EXPECT_EQ (rig->get (juce::String ("type_") + lane.band), (float) lane.typeAfter);

        for (int i = 0; i < typeWords.size(); ++i)
        {
            auto expected = i == lane.typeAfter ? 1.0f : 0.0f;

            for (const auto& [word, value] : lane.moves)
                if (typeWords[i] == word)
                    expected = value;

            EXPECT_EQ (rig->get ("button_" + typeWords[i] + "_" + lane.band), expected) << typeWords[i];
        }
    }
}
} // namespace
