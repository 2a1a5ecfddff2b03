// The VST3 bundle reads a host's parameter changes with bounded work, whatever shape they come
// in: a queue that claims more points than it serves (two billion, or a million on each of
// twenty queues), a count below zero, offsets far outside the block, a list that claims more
// queues than it holds. A well-formed host sends at most one queue per parameter and at most one
// point per offset 0 … numSamples; the plug-in must ask no more of the host than that, must stop
// at the first point a queue cannot give, and must never ask for a point outside the count. The
// block is processed (no crash, a finite output) and every later block too.
//
// Of every parameter but a band's type choice and type switches (titled "… Type …"), only the
// value at the block's end plays, so only the queue's last point is read: a block costs no more
// for more points of a gain, a trim or a switch. Their render equals that of a host that sent
// only the last point.

#include "Vst3Bundle.h"
#include "Vst3Instance.h"
#include "Vst3NoiseBlocks.h"
#include "Vst3ParameterChanges.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int32 intMax = std::numeric_limits<int32>::max();
constexpr int32 intMin = std::numeric_limits<int32>::min();

// Places in the host's list of parameters: section 1's middle band's "Type S" switch, its type
// choice, its gain and trim, and section 2's high band's type choice; the global output gain.
constexpr int buttonS12 = 32, type12 = 41, gain12 = 44, trim12 = 47, type21 = 73, outputGain = 3;

// Whether the parameter is a band's type choice or one of its type switches, by its title
// ("CH1 MF Type", "CH1 MF Type S").
bool isTypeOrSwitch (const Vst3Instance& instance, int32 place)
{
    return instance.getParameterTitle (place).contains (" Type");
}

Vst3ParameterChanges::Points someMoves (int numPoints)
{
    Vst3ParameterChanges::Points points;
    for (int i = 0; i < numPoints; ++i)
        points.emplace_back ((int32) (i * blockSize / numPoints), (i % 3) / 2.0);
    return points;
}

struct ShapeCase
{
    const char* name;
    std::function<void (Vst3ParameterChanges&, const Vst3Instance&)> build;
};

const ShapeCase shapeCases[] = {
    { "TypeClaimsTwoBillionPointsServesThree",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          changes.queues.emplace_back (instance.getParameterId (type12), someMoves (3));
          changes.queues.back().claimPointCount (intMax);
      } },
    { "SwitchAndGainClaimTwoBillionPointsServeThree",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          for (const auto place : { buttonS12, gain12 })
          {
              changes.queues.emplace_back (instance.getParameterId (place), someMoves (3));
              changes.queues.back().claimPointCount (intMax);
          }
      } },
    { "TwentyQueuesServeAMillionPointsEach",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          for (int32 place = 30; place < 50; ++place) // section 1's last switches, its choices, gains, trims, one band switch
          {
              changes.queues.emplace_back (instance.getParameterId (place), someMoves (4));
              changes.queues.back().claimPointCount (1000000);
              changes.queues.back().repeatPointsToClaim();
          }
      } },
    { "EveryPointAtOneOffset",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          Vst3ParameterChanges::Points points;
          for (int i = 0; i < 4 * blockSize; ++i)
              points.emplace_back (0, (i % 6) / 5.0);
          changes.queues.emplace_back (instance.getParameterId (type12), points);
      } },
    { "NegativeCounts",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          const std::pair<int, int32> claims[] = { { type12, -1 }, { buttonS12, intMin }, { gain12, -5 } };
          for (const auto& [place, claim] : claims)
          {
              changes.queues.emplace_back (instance.getParameterId (place), someMoves (3));
              changes.queues.back().claimPointCount (claim);
          }
      } },
    { "OffsetsOutsideTheBlock",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          changes.queues.emplace_back (instance.getParameterId (type12),
                                       Vst3ParameterChanges::Points { { intMin, 0.2 }, { -1, 0.4 }, { blockSize + 5, 0.6 }, { intMax, 0.8 } });
          changes.queues.emplace_back (instance.getParameterId (buttonS12), Vst3ParameterChanges::Points { { intMax, 1.0 }, { intMin, 0.0 } });
          changes.queues.emplace_back (instance.getParameterId (gain12), Vst3ParameterChanges::Points { { intMin, 0.3 }, { intMax, 0.7 } });
      } },
    { "ListClaimsTwoBillionQueuesHoldsThree",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          for (const auto place : { type12, type21, trim12 })
              changes.queues.emplace_back (instance.getParameterId (place), someMoves (2));
          changes.claimQueueCount (intMax);
      } },
    { "ListClaimsANegativeCount",
      [] (Vst3ParameterChanges& changes, const Vst3Instance& instance)
      {
          changes.queues.emplace_back (instance.getParameterId (type12), someMoves (2));
          changes.claimQueueCount (-1);
      } },
};

void PrintTo (const ShapeCase& c, std::ostream* os) { *os << c.name; }

class Vst3MalformedChanges : public ::testing::TestWithParam<ShapeCase>
{
};
} // namespace

TEST_P (Vst3MalformedChanges, AreReadWithinWhatAWellFormedBlockHolds)
{
    ASSERT_TRUE (bundle().isLoaded());
    Vst3Instance instance (sampleRate, blockSize);
    ASSERT_TRUE (instance.isReady());
    Vst3NoiseBlocks blocks (instance, blockSize, 7);

    for (int b = 0; b < 3; ++b)
        ASSERT_TRUE (blocks.process (nullptr));

    Vst3ParameterChanges changes;
    GetParam().build (changes, instance);
    std::vector<int32> claimed;
    for (auto& queue : changes.queues)
        claimed.push_back (queue.getPointCount());

    ASSERT_TRUE (blocks.process (&changes)) << "the block with the changes";

    EXPECT_LE (changes.getQueueCalls(), (long long) instance.getParameterCount()) << "more queues read than there are parameters";

    for (size_t q = 0; q < changes.queues.size(); ++q)
    {
        auto& queue = changes.queues[q];
        const auto place = [&]
        {
            for (int32 p = 0; p < instance.getParameterCount(); ++p)
                if (instance.getParameterId (p) == queue.getParameterId())
                    return p;
            return (int32) -1;
        }();

        // A point per offset 0 … blockSize at most, none past the first that fails, none when
        // the count is below one; of an ordinary parameter only the last.
        auto bound = std::min ({ (long long) std::max<int32> (claimed[q], 0), queue.getServedCount() + 1LL, blockSize + 1LL });
        if (! isTypeOrSwitch (instance, place))
            bound = std::min (bound, 1LL);

        EXPECT_LE (queue.getPointCalls(), bound) << "queue " << q << " (parameter " << place << ", claiming " << claimed[q] << ")";
        EXPECT_FALSE (queue.wasAskedOutsideItsCount()) << "queue " << q << " (parameter " << place << ")";
    }

    for (int b = 0; b < 8; ++b)
        ASSERT_TRUE (blocks.process (nullptr)) << "block " << b << " after the changes";
}

INSTANTIATE_TEST_SUITE_P (Vst3MalformedChanges, Vst3MalformedChanges, ::testing::ValuesIn (shapeCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
// Sixteen points a block moving the parameter down from `last` + 0.5 to `last` at the block's end.
Vst3ParameterChanges::Points sixteenPointsEndingAt (double last)
{
    Vst3ParameterChanges::Points points;
    for (int i = 0; i < 16; ++i)
        points.emplace_back ((int32) ((i + 1) * blockSize / 16 - 1), juce::jlimit (0.0, 1.0, last + 0.5 * (15 - i) / 15.0));
    return points;
}
} // namespace

TEST (Vst3PointsPerBlock, OnlyATypeChoiceOrSwitchHasEveryPointRead)
{
    ASSERT_TRUE (bundle().isLoaded());
    Vst3Instance instance (sampleRate, blockSize);
    ASSERT_TRUE (instance.isReady());
    Vst3NoiseBlocks blocks (instance, blockSize, 7);
    ASSERT_TRUE (blocks.process (nullptr));

    Vst3ParameterChanges changes;
    for (int32 place = 0; place < instance.getParameterCount(); ++place)
        changes.queues.emplace_back (instance.getParameterId (place), sixteenPointsEndingAt (0.25));

    ASSERT_TRUE (blocks.process (&changes));

    for (int32 place = 0; place < instance.getParameterCount(); ++place)
        EXPECT_EQ (changes.queues[(size_t) place].getPointCalls(), isTypeOrSwitch (instance, place) ? 16 : 1) << "parameter " << place;
}

TEST (Vst3PointsPerBlock, AnOrdinaryParameterPlaysItsLastPoint)
{
    ASSERT_TRUE (bundle().isLoaded());
    const int places[] = { outputGain, gain12, trim12 };
    const double last[] = { 0.9, 0.7, 0.2 };
    constexpr int numBlocks = 12, movesBlock = 3;

    // Sixteen points of each in one block, or only the first or the last of them.
    enum class Sent { everyPoint, firstPoint, lastPoint };
    const auto render = [&] (Sent sent)
    {
        Vst3Instance instance (sampleRate, blockSize);
        EXPECT_TRUE (instance.isReady());
        Vst3NoiseBlocks blocks (instance, blockSize, 7);
        juce::AudioBuffer<float> output (2, numBlocks * blockSize);

        for (int b = 0; b < numBlocks && instance.isReady(); ++b)
        {
            Vst3ParameterChanges changes;
            for (size_t i = 0; b == movesBlock && i < std::size (places); ++i)
            {
                auto points = sixteenPointsEndingAt (last[i]);
                if (sent != Sent::everyPoint)
                    points = { sent == Sent::firstPoint ? points.front() : points.back() };
                changes.queues.emplace_back (instance.getParameterId (places[i]), points);
            }

            EXPECT_TRUE (blocks.process (&changes)) << "block " << b;
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, b * blockSize, blocks.getOutput(), ch, 0, blockSize);
        }

        return output;
    };

    const auto everyPoint = render (Sent::everyPoint), firstPoint = render (Sent::firstPoint), lastPoint = render (Sent::lastPoint);

    // The test can tell which point plays.
    auto largestDifference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < numBlocks * blockSize; ++n)
            largestDifference = std::max (largestDifference, std::abs (firstPoint.getSample (ch, n) - lastPoint.getSample (ch, n)));
    ASSERT_GT (largestDifference, 1.0e-3f);

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < numBlocks * blockSize; ++n)
            ASSERT_EQ (everyPoint.getSample (ch, n), lastPoint.getSample (ch, n)) << "channel " << ch << ", sample " << n;
}
