// How long after an automation point the band's sound moves, in a real host: section 1's middle
// band (1000 Hz, type B) has its gain automated in steps at five points in headless Ardour 7, VST3
// and LV2, as the README tells it. A band takes a change over at the start of the fifth block after
// the one in which it hears it. Ardour 7.3 hands the VST3 every change in the block that holds the
// point, so its sound moves five blocks after that block's start, up to five blocks (107 ms) after
// the point. Ardour cuts the LV2's cycle at each point and hands it the new value of every point
// but the lane's last only with the next cycle, so there the sound moves one block later, up to six
// blocks (128 ms) after the point; at the last point, in the part of the cycle that begins there,
// which makes it move where the VST3's does. Each part between two moves must sound as the bank's
// response at its gain predicts.

#include "HostCommand.h"
#include "HostExportBlocks.h"
#include "HostRender.h"
#include "HostTestCase.h"
#include "HostTone.h"
#include "HostWav.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr Tone tone = blockTone;
constexpr int numSamples = 192000;

// The first part is measured from here on: past the bands' warm-up after the start and the length
// of their responses.
constexpr int settle = 12000;


// The lane: its points (none at a block's start) and the gain from each on, the first from the
// session's start; gains of the bank's own steps, so that its responses predict the levels.
constexpr int points[] = { 48100, 72100, 96100, 144100, 168100 };
constexpr int gains[] = { 0, 4, 8, 12, -4, -8 };
constexpr int numPoints = (int) std::size (points);

struct DelayCase
{
    const char* name;
    Format format;
    // The fixed settings and the lane as the format takes them: VST3 by the parameter's place in
    // the host's list and normalised values, LV2 by id and plain values.
    const char* parameters;
    const char* lane;
    // Whether the host hands over a point but the last one cycle later.
    bool innerPointsACycleLate;
};

const DelayCase cases[] = {
    // #20 frequency_1_2 (500..4000 Hz), #41 type_1_2 ("B" is index 1 of 0..5), #44 gain_1_2
    // (-20..20 dB).
    { "Vst3", Format::vst3, "#20=0.142857142857;#41=0.2", "#44=0:0.5,48100:0.6,72100:0.7,96100:0.8,144100:0.4,168100:0.3", false },
    { "Lv2", Format::lv2, "frequency_1_2=1000;type_1_2=1", "gain_1_2=0:0,48100:4,72100:8,96100:12,144100:-4,168100:-8", true },
};

// Where the band takes point k over.
int expectedTakeOver (const DelayCase& c, int k)
{
    const auto lateByACycle = c.innerPointsACycleLate && k < numPoints - 1;
    return blockHolding (points[k]) + (warmUpBlocks + (lateByACycle ? 1 : 0)) * hostBlock;
}

class HostTakeOverDelay : public HostTestCase<DelayCase>
{
};

TEST_P (HostTakeOverDelay, EachPointMovesTheSoundWhereTheHostsBlocksPutIt)
{
    const auto& c = GetParam();
    const auto input = work.getChildFile ("tone.wav");
    const auto output = work.getChildFile ("out.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto result = runCommand (renderCommand (c.format, input, output, c.parameters, work.getChildFile ("ardour"),
                                                   { "--automate", c.lane }));
    ASSERT_TRUE (result.succeeded()) << result.describe();

    juce::AudioBuffer<float> render;
    ASSERT_NO_FATAL_FAILURE (readStereoWav (output, render, tone.sampleRate, numSamples));

    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();

    // Each point's take-over: the first change of the tone after the point, where the host's
    // blocks put it (or a cut 16 samples later; the new response may start near a zero crossing
    // of the difference, so a few samples more). Printed whatever the outcome.
    std::vector<int> takeOvers;

    for (int k = 0; k < numPoints; ++k)
    {
        const auto expected = expectedTakeOver (c, k);
        const auto changes = toneChangesFrom (render, points[k]);
        const auto found = changes.empty() ? -1 : changes.front();
        takeOvers.push_back (found);

        std::cout << "Point at " << points[k] << ": the tone changes at " << found << " (+" << found - points[k] << ", "
                  << 1000.0 * (found - points[k]) / tone.sampleRate << " ms), expected at " << expected << std::endl;

        EXPECT_GE (found, expected) << "point " << k << " at " << points[k];
        EXPECT_LT (found, expected + blockShift + period / 4) << "point " << k << " at " << points[k];
    }

    // Between two take-overs the band plays the gain of the point before: windows of 20 periods.
    for (int part = 0; part <= numPoints; ++part)
    {
        const auto start = part == 0 ? settle : std::max (takeOvers[(size_t) part - 1], points[part - 1]) + hostBlock;
        const auto end = start + 20 * period;
        ASSERT_LT (end, part < numPoints ? points[part] : numSamples) << "part " << part;

        const auto predicted = predictedToneAmplitude (bank, tone, 1000, "B", gains[part]);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (decibels (measuredToneAmplitude (render, ch, start, end, tone) / predicted), 0.0, 0.05)
                << "part " << part << " (" << gains[part] << " dB) from sample " << start << ", channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostTakeOverDelay, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
