// The comparison of two renders that the host tests rely on, on renders made here: a 1 kHz tone at
// 48 kHz whose level and phase change at a take-over sample, as a band's switch to a boosted
// response changes them. Exactly one take-over 16 samples apart, with or without rounding, is
// explained, and so is one after each of two lane points when the same render takes over first;
// every other difference is not, and is described. The rounding tolerance is eight
// units in the last place as the single-precision format defines them.

#include "HostRenderDifference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr int numSamples = 9600;
constexpr int period = 48;
constexpr int shift = 16;
constexpr int earliest = 4800;
constexpr int takeOver = 5120;
constexpr float tolerance = 1.0e-6f;

// The tone as a band plays it: the old response's level and phase before `switchAt`, the new
// one's (+20 dB, another phase) from there on; a channel of its own may switch elsewhere.
juce::AudioBuffer<float> render (int switchAt, int rightSwitchAt = -1)
{
    juce::AudioBuffer<float> out (2, numSamples);
    const auto omega = 2.0 * juce::MathConstants<double>::pi / period;

    for (int c = 0; c < 2; ++c)
    {
        const auto at = c == 1 && rightSwitchAt >= 0 ? rightSwitchAt : switchAt;

        for (int n = 0; n < numSamples; ++n)
            out.setSample (c, n, n < at ? (float) (0.1 * std::sin (omega * n))
                                        : (float) (1.0 * std::sin (omega * n + 0.7)));
    }

    return out;
}

struct DifferenceCase
{
    const char* name;
    std::function<juce::AudioBuffer<float>()> other;   // compared with render (takeOver)
    bool explained;
};

const DifferenceCase cases[] = {
    { "Identical", [] { return render (takeOver); }, true },
    { "RoundingOnly",
      []
      {
          auto r = render (takeOver);
          for (int n = 0; n < numSamples; n += 3)
              r.setSample (n % 2, n, r.getSample (n % 2, n) + (n % 4 == 0 ? 3.0e-8f : -3.0e-8f));
          return r;
      },
      true },
    { "TakeOverSixteenLater", [] { return render (takeOver + shift); }, true },
    { "TakeOverSixteenEarlier", [] { return render (takeOver - shift); }, true },
    { "TakeOverSixteenLaterWithRounding",
      []
      {
          auto r = render (takeOver + shift);
          r.setSample (0, 100, r.getSample (0, 100) + 5.0e-7f);
          return r;
      },
      true },
    { "TakeOverFifteenLater", [] { return render (takeOver + shift - 1); }, false },
    { "TakeOverSeventeenLater", [] { return render (takeOver + shift + 1); }, false },
    { "TakeOverOneBlockLater", [] { return render (takeOver + 1024); }, false },
    { "TakeOverLaterOnOneChannel", [] { return render (takeOver, takeOver + shift); }, false },
    { "TakeOverBeforeTheStep", [] { return render (earliest - 1024 - shift); }, false },
    { "SilenceInsteadOfTheOldResponse",
      []
      {
          auto r = render (takeOver + shift);
          r.clear (takeOver, shift);
          return r;
      },
      false },
    { "TakeOverSixteenLaterAndAClick",
      []
      {
          auto r = render (takeOver + shift);
          r.setSample (1, 7000, r.getSample (1, 7000) + 1.0e-3f);
          return r;
      },
      false },
    { "WholeRenderSixteenEarly",
      []
      {
          const auto r = render (takeOver + shift);
          juce::AudioBuffer<float> early (2, numSamples);
          early.clear();
          for (int c = 0; c < 2; ++c)
              early.copyFrom (c, 0, r, c, shift, numSamples - shift);
          return early;
      },
      false },
};

class RenderDifference : public ::testing::TestWithParam<DifferenceCase>
{
};

// Either render may be the reference: `unexplained` (the check, given the two renders) explains
// their difference both ways round, or neither way.
template <typename Check>
void expectExplainedBothWays (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other, bool explained,
                              Check unexplained)
{
    for (const auto& [from, to] : { std::pair (&reference, &other), std::pair (&other, &reference) })
    {
        if (explained)
            EXPECT_EQ (unexplained (*from, *to), "");
        else
            EXPECT_NE (unexplained (*from, *to), "");
    }
}

TEST_P (RenderDifference, ExplainsExactlyOneTakeOverSixteenSamplesApart)
{
    const auto& c = GetParam();
    expectExplainedBothWays (render (takeOver), c.other(), c.explained, [] (const auto& a, const auto& b)
                             { return unexplainedTakeOverDifference (a, b, tolerance, period, shift, earliest); });
}

INSTANTIATE_TEST_SUITE_P (Renders, RenderDifference, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Two lane points and a take-over after each: the first response before `first`, the second up to
// `second`, a third (another level and phase) from there on.
constexpr int secondPoint = 7200;
constexpr int secondTakeOver = 7520;

juce::AudioBuffer<float> renderTwoTakeOvers (int first, int second)
{
    auto out = render (first);
    const auto omega = 2.0 * juce::MathConstants<double>::pi / period;

    for (int c = 0; c < 2; ++c)
        for (int n = second; n < numSamples; ++n)
            out.setSample (c, n, (float) (0.3 * std::sin (omega * n + 2.1)));

    return out;
}

const DifferenceCase twoPointCases[] = {
    { "Identical", [] { return renderTwoTakeOvers (takeOver, secondTakeOver); }, true },
    { "BothSixteenLater", [] { return renderTwoTakeOvers (takeOver + shift, secondTakeOver + shift); }, true },
    { "BothSixteenEarlier", [] { return renderTwoTakeOvers (takeOver - shift, secondTakeOver - shift); }, true },
    // A point whose move took nothing over leaves no run to shift.
    { "OnlyTheSecondSixteenLater", [] { return renderTwoTakeOvers (takeOver, secondTakeOver + shift); }, true },
    { "FirstLaterSecondEarlier", [] { return renderTwoTakeOvers (takeOver + shift, secondTakeOver - shift); }, false },
    { "SecondSeventeenLater", [] { return renderTwoTakeOvers (takeOver + shift, secondTakeOver + shift + 1); }, false },
    { "SecondBeforeItsPoint", [] { return renderTwoTakeOvers (takeOver, secondPoint - 1024); }, false },
    { "BothSixteenLaterAndAClickBeforeTheFirstPoint",
      []
      {
          auto r = renderTwoTakeOvers (takeOver + shift, secondTakeOver + shift);
          r.setSample (0, 3000, r.getSample (0, 3000) + 1.0e-3f);
          return r;
      },
      false },
    { "BothSixteenLaterAndAClickBetweenThePoints",
      []
      {
          auto r = renderTwoTakeOvers (takeOver + shift, secondTakeOver + shift);
          r.setSample (1, 6500, r.getSample (1, 6500) + 1.0e-3f);
          return r;
      },
      false },
};

class RenderDifferenceTwoPoints : public ::testing::TestWithParam<DifferenceCase>
{
};

TEST_P (RenderDifferenceTwoPoints, ExplainsOneTakeOverSixteenSamplesApartAfterEachPoint)
{
    const auto& c = GetParam();
    expectExplainedBothWays (renderTwoTakeOvers (takeOver, secondTakeOver), c.other(), c.explained, [] (const auto& a, const auto& b)
                             { return unexplainedTakeOverDifference (a, b, tolerance, period, shift, { earliest, secondPoint }); });
}

INSTANTIATE_TEST_SUITE_P (Renders, RenderDifferenceTwoPoints, ::testing::ValuesIn (twoPointCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (RenderDifferenceReport, SaysWhereHowManyAndTheLargest)
{
    auto a = render (takeOver);
    auto b = render (takeOver);
    b.setSample (0, 10, b.getSample (0, 10) + 0.25f);
    b.setSample (0, 30, b.getSample (0, 30) - 0.5f);
    b.setSample (0, 40, b.getSample (0, 40) + 4.0e-7f);
    b.setSample (1, 50, b.getSample (1, 50) + 2.0e-7f);

    const auto d = compareRenders (a, b, tolerance);
    ASSERT_TRUE (d.beyondTolerance());
    EXPECT_EQ (d.channels[0].beyond, 2);
    EXPECT_EQ (d.channels[0].first, 10);
    EXPECT_EQ (d.channels[0].last, 30);
    EXPECT_NEAR (d.channels[0].largest, 0.5f, 1.0e-6f);
    EXPECT_EQ (d.channels[0].largestAt, 30);
    EXPECT_EQ (d.channels[0].within, 1);
    EXPECT_EQ (d.channels[1].beyond, 0);
    EXPECT_EQ (d.channels[1].within, 1);
    EXPECT_EQ (d.channels[1].largestAt, 50);

    const auto text = d.describe();
    EXPECT_NE (text.find ("channel 0: 2 samples differ by more than"), std::string::npos) << text;
    EXPECT_NE (text.find ("(samples 10 to 30)"), std::string::npos) << text;
    EXPECT_NE (text.find ("at sample 30"), std::string::npos) << text;
    EXPECT_NE (text.find ("channel 1: 0 samples differ"), std::string::npos) << text;
}

// The rounding tolerance in units of the single-precision format: a value in [2^e, 2^(e+1)) has a
// unit in the last place of 2^(e-23), and the tolerance is eight of them at the louder render's
// peak, on either channel and of either sign.
struct ToleranceCase
{
    const char* name;
    float peakA, peakB;
    int peakChannelB;
    float expected;
};

const ToleranceCase toleranceCases[] = {
    { "PeakBetweenAQuarterAndAHalf", 0.3f, 0.1f, 0, 0x1p-22f },
    { "LouderRenderNegativeOnTheRight", 0.1f, -0.3f, 1, 0x1p-22f },
    { "PeakAtAQuarter", 0.25f, 0.0f, 0, 0x1p-22f },
    { "PeakJustBelowAQuarter", 0.2499f, 0.0f, 0, 0x1p-23f },
    { "PeakAboveFullScale", 1.5f, 0.5f, 0, 0x1p-20f },
};

class RoundingTolerance : public ::testing::TestWithParam<ToleranceCase>
{
};

TEST_P (RoundingTolerance, IsEightUnitsInTheLastPlaceOfTheLouderPeak)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> a (2, 100), b (2, 100);
    a.clear();
    b.clear();
    a.setSample (0, 17, c.peakA);
    a.setSample (1, 18, 0.5f * c.peakA);
    b.setSample (c.peakChannelB, 60, c.peakB);

    EXPECT_EQ (roundingTolerance (a, b), c.expected);
    EXPECT_EQ (roundingTolerance (b, a), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Peaks, RoundingTolerance, ::testing::ValuesIn (toleranceCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
