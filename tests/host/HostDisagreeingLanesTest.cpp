// Two lanes of one band's type that disagree, in a real host: section 1's middle band (1000 Hz,
// +12 dB, type B) in headless Ardour 7, VST3 and LV2, has its "Type B" button lane hold 1 for the
// whole session while its "Type S" button lane steps from 0 to 1 at sample 96100. The band must
// play the host's latest move: B up to the step, and S from its take-over, within its warm-up of
// five host blocks, to the end, with no flip back to B (a plug-in that writes B off makes Ardour
// set the lane's 1 again, which must not count as a new move). Every host block's level of a 1 kHz
// tone is checked against the bank's responses of B and S at +12 dB, in each of three exports of
// the one session, and the exports must be the same up to exactly what another cut of Ardour's
// export blocks can change (see HostRenderDifference.h).

#include "HostCommand.h"
#include "HostExportBlocks.h"
#include "HostRender.h"
#include "HostRenderDifference.h"
#include "HostTestCase.h"
#include "HostTone.h"
#include "HostWav.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr Tone tone = blockTone;
constexpr int stepAt = 96100;
// About a second after the step: the renders that flipped did so several times within it.
constexpr int numSamples = 144000;
constexpr int numExports = 3;

constexpr int blockHoldingStep = blockHolding (stepAt);
constexpr int latestTakeOver = blockHoldingStep + warmUpBlocks * hostBlock;

// Before the step, blocks are checked from here on: past the bands' warm-up after the start and
// the length of their responses.
constexpr int settle = 12000;

struct LanesCase
{
    const char* name;
    Format format;
    // The fixed settings and the lanes as the format takes them: VST3 by the parameter's place in
    // the host's list and normalised values, LV2 by id and plain values.
    const char* parameters;
    const char* lanes;
};

const LanesCase cases[] = {
    // #20 frequency_1_2 (500..4000 Hz), #41 type_1_2 ("B" is index 1 of 0..5), #44 gain_1_2
    // (-20..20 dB); #29 button_B_1_2, #32 button_S_1_2.
    { "Vst3", Format::vst3, "#20=0.142857142857;#41=0.2;#44=0.8", "#29=0:1;#32=0:0,96100:1" },
    { "Lv2", Format::lv2, "frequency_1_2=1000;type_1_2=1;gain_1_2=12", "button_B_1_2=0:1;button_S_1_2=0:0,96100:1" },
};

class HostDisagreeingLanes : public HostTestCase<LanesCase>
{
};

TEST_P (HostDisagreeingLanes, BandPlaysTheLatestMoveInEveryExport)
{
    const auto& c = GetParam();
    const auto input = work.getChildFile ("tone.wav");
    const auto output = work.getChildFile ("out.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto result = runCommand (renderCommand (c.format, input, output, c.parameters, work.getChildFile ("ardour"),
                                                   { "--automate", c.lanes, "--exports", std::to_string (numExports) }));
    ASSERT_TRUE (result.succeeded()) << result.describe();

    std::vector<juce::AudioBuffer<float>> renders (numExports);
    std::vector<juce::File> files;

    for (int k = 0; k < numExports; ++k)
    {
        files.push_back (k == 0 ? output : work.getChildFile ("out." + juce::String (k + 1) + ".wav"));
        ASSERT_NO_FATAL_FAILURE (readStereoWav (files.back(), renders[(size_t) k], tone.sampleRate, numSamples));
    }

    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();
    const auto bAmplitude = predictedToneAmplitude (bank, tone, 1000, "B", 12);
    const auto sAmplitude = predictedToneAmplitude (bank, tone, 1000, "S", 12);
    ASSERT_GT (std::abs (decibels (sAmplitude / bAmplitude)), 1.0) << "the tone must tell B from S";

    for (int k = 0; k < numExports; ++k)
    {
        SCOPED_TRACE ("export " + std::to_string (k + 1) + ", " + files[(size_t) k].getFullPathName().toStdString());
        const auto& render = renders[(size_t) k];

        // Where the band changed its response after the step, printed whatever the outcome: once,
        // within the warm-up, when the band keeps the host's latest move.
        std::cout << "Export " << k + 1 << ": the tone changes after the step at";
        for (const auto at : toneChangesFrom (render, stepAt))
            std::cout << " " << at << " (+" << at - stepAt << ", " << 1000.0 * (at - stepAt) / tone.sampleRate << " ms)";
        std::cout << std::endl;

        // Block by block: B before the step, S from the latest take-over on.
        for (int ch = 0; ch < 2; ++ch)
        {
            std::ostringstream wrong;
            int checkedBlocks = 0, wrongBlocks = 0;

            for (int block = firstBlockStart; block + windowOffset + windowLength <= numSamples; block += hostBlock)
            {
                const auto start = block + windowOffset;
                const auto end = start + windowLength;
                const auto playsB = end <= stepAt;

                if ((playsB && block < settle) || (! playsB && block < latestTakeOver))
                    continue;

                ++checkedBlocks;
                const auto measured = measuredToneAmplitude (render, ch, start, end, tone);

                if (std::abs (decibels (measured / (playsB ? bAmplitude : sAmplitude))) > 0.05 && wrongBlocks++ < 8)
                    wrong << "\n  block at " << block << ": " << decibels (measured / bAmplitude) << " dB from B, "
                          << decibels (measured / sAmplitude) << " dB from S";
            }

            EXPECT_EQ (wrongBlocks, 0) << "channel " << ch << ": " << wrongBlocks << " of " << checkedBlocks
                                       << " blocks do not play B before the step at " << stepAt << " and S from "
                                       << latestTakeOver << " on; the first of them:" << wrong.str();
        }
    }

    // The exports against the first, sample for sample: equal up to rounding, but for one
    // take-over 16 samples apart. The largest difference is printed whatever the outcome.
    for (int k = 1; k < numExports; ++k)
    {
        const auto tolerance = roundingTolerance (renders[0], renders[(size_t) k]);
        std::cout << "Exports 1 and " << k + 1 << " compared:\n"
                  << compareRenders (renders[0], renders[(size_t) k], tolerance).describe();

        EXPECT_EQ (unexplainedTakeOverDifference (renders[0], renders[(size_t) k], tolerance, period, blockShift, stepAt), "")
            << "the exports, " << files[0].getFullPathName() << " and " << files[(size_t) k].getFullPathName()
            << ", differ by more than a take-over " << blockShift << " samples later";
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostDisagreeingLanes, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
