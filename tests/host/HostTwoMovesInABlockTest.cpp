// Two moves of one band in one host block, in a real host: section 1's middle band (1000 Hz,
// +12 dB, type B) in headless Ardour 7, VST3 and LV2, has its type lane step to MB at sample 95600
// and its "Type S" button lane step on at 96400, both in the host block that begins at 95488. The
// later move must play: from the band's take-over of S on, the render must equal that of a
// session whose type lane steps to S at 96400 (up to what another cut of Ardour's export blocks
// can change, see HostRenderDifference.h), and every host block there must play S as the bank's
// response predicts.
//
// Where the take-over comes differs between the formats. The VST3 hears both moves in the block
// that holds them, in the order of their offsets, and takes S over five blocks later, in the same
// block as the reference session: the two renders are compared from the end of the warm-up after
// the start on. Ardour cuts the LV2's cycle at each automation point, so the LV2 hears MB in a
// block of its own before S; the band takes MB over five blocks after it and S five blocks after
// that switch (a request that comes during a warm-up waits for the switch). The renders are
// compared from there on.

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
constexpr int typeMovesAt = 95600;
constexpr int buttonMovesAt = 96400;
constexpr int numSamples = 144000;

static_assert (blockHolding (typeMovesAt) == blockHolding (buttonMovesAt), "both moves lie in one host block");

// VST3: S is taken over five blocks after the block of the moves.
constexpr int vst3TakeOver = blockHolding (buttonMovesAt) + warmUpBlocks * hostBlock;
// LV2: MB is heard in the block Ardour cuts at 95600 and taken over five blocks later (the block at
// 95600, the one at 96400, then three whole cycles); S, waiting meanwhile, is taken at the first
// block after that switch and over five blocks later.
constexpr int lv2MbTakeOver = blockHolding (buttonMovesAt) + (warmUpBlocks - 2) * hostBlock + hostBlock;
constexpr int lv2TakeOver = lv2MbTakeOver + hostBlock + warmUpBlocks * hostBlock;

// Before the moves, blocks are checked from here on: past the bands' warm-up after the start and
// the length of their responses.
constexpr int settle = 12000;

struct MovesCase
{
    const char* name;
    Format format;
    // The fixed settings and the lanes as the format takes them: VST3 by the parameter's place in
    // the host's list and normalised values, LV2 by id and plain values.
    const char* parameters;
    const char* lanes;
    const char* referenceLanes;
    // Where the band plays S at the latest; the renders are compared from `comparedFrom` on.
    int takeOver;
    int comparedFrom;
};

const MovesCase cases[] = {
    // #20 frequency_1_2 (500..4000 Hz), #44 gain_1_2 (-20..20 dB), #41 type_1_2 ("B", "MB" and "S"
    // are indices 1, 2 and 4 of 0..5), #32 button_S_1_2.
    { "Vst3", Format::vst3, "#20=0.142857142857;#44=0.8", "#41=0:0.2,95600:0.4;#32=0:0,96400:1", "#41=0:0.2,96400:0.8",
      vst3TakeOver, settle },
    { "Lv2", Format::lv2, "frequency_1_2=1000;gain_1_2=12", "type_1_2=0:1,95600:2;button_S_1_2=0:0,96400:1", "type_1_2=0:1,96400:4",
      lv2TakeOver, lv2TakeOver + blockShift },
};

void printChanges (const char* what, const juce::AudioBuffer<float>& render)
{
    std::cout << what << ": the tone changes after the first move at";
    for (const auto at : toneChangesFrom (render, typeMovesAt))
        std::cout << " " << at << " (+" << at - typeMovesAt << ", " << 1000.0 * (at - typeMovesAt) / tone.sampleRate << " ms)";
    std::cout << std::endl;
}

juce::AudioBuffer<float> samplesFrom (const juce::AudioBuffer<float>& render, int start)
{
    juce::AudioBuffer<float> part (2, render.getNumSamples() - start);
    for (int ch = 0; ch < 2; ++ch)
        part.copyFrom (ch, 0, render, ch, start, part.getNumSamples());
    return part;
}

class HostTwoMovesInABlock : public HostTestCase<MovesCase>
{
};

TEST_P (HostTwoMovesInABlock, TheLaterMovePlaysAsASingleStepToItsTypeDoes)
{
    const auto& c = GetParam();
    const auto input = work.getChildFile ("tone.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto render = [&] (const char* name, const char* lanes, juce::AudioBuffer<float>& rendered)
    {
        const auto output = work.getChildFile (juce::String (name) + ".wav");
        const auto result = runCommand (renderCommand (c.format, input, output, c.parameters, work.getChildFile (name),
                                                       { "--automate", lanes }));
        ASSERT_TRUE (result.succeeded()) << result.describe();
        ASSERT_NO_FATAL_FAILURE (readStereoWav (output, rendered, tone.sampleRate, numSamples));
    };

    juce::AudioBuffer<float> moves, reference;
    ASSERT_NO_FATAL_FAILURE (render ("moves", c.lanes, moves));
    ASSERT_NO_FATAL_FAILURE (render ("reference", c.referenceLanes, reference));

    // Where each render changed its response, printed whatever the outcome.
    printChanges ("Two moves", moves);
    printChanges ("Reference", reference);

    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();
    const auto bAmplitude = predictedToneAmplitude (bank, tone, 1000, "B", 12);
    const auto mbAmplitude = predictedToneAmplitude (bank, tone, 1000, "MB", 12);
    const auto sAmplitude = predictedToneAmplitude (bank, tone, 1000, "S", 12);
    ASSERT_GT (std::abs (decibels (sAmplitude / bAmplitude)), 1.0) << "the tone must tell B from S";
    ASSERT_GT (std::abs (decibels (sAmplitude / mbAmplitude)), 1.0) << "the tone must tell MB from S";

    // Block by block: B before the moves, S from the take-over on.
    for (int ch = 0; ch < 2; ++ch)
    {
        std::ostringstream wrong;
        int checkedBlocks = 0, wrongBlocks = 0;

        for (int block = firstBlockStart; block + windowOffset + windowLength <= numSamples; block += hostBlock)
        {
            const auto start = block + windowOffset;
            const auto end = start + windowLength;
            const auto playsB = end <= typeMovesAt;

            if ((playsB && block < settle) || (! playsB && block < c.takeOver))
                continue;

            ++checkedBlocks;
            const auto measured = measuredToneAmplitude (moves, ch, start, end, tone);

            if (std::abs (decibels (measured / (playsB ? bAmplitude : sAmplitude))) > 0.05 && wrongBlocks++ < 8)
                wrong << "\n  block at " << block << ": " << decibels (measured / bAmplitude) << " dB from B, "
                      << decibels (measured / mbAmplitude) << " dB from MB, " << decibels (measured / sAmplitude) << " dB from S";
        }

        EXPECT_EQ (wrongBlocks, 0) << "channel " << ch << ": " << wrongBlocks << " of " << checkedBlocks
                                   << " blocks do not play B before the moves and S from " << c.takeOver
                                   << " on; the first of them:" << wrong.str();
    }

    // Against the reference, sample for sample from `comparedFrom` on: equal up to rounding, but
    // for one take-over 16 samples apart.
    const auto a = samplesFrom (moves, c.comparedFrom), b = samplesFrom (reference, c.comparedFrom);
    const auto tolerance = roundingTolerance (a, b);
    std::cout << "The two renders compared from sample " << c.comparedFrom << " (sample 0 below):\n"
              << compareRenders (a, b, tolerance).describe();

    EXPECT_EQ (unexplainedTakeOverDifference (a, b, tolerance, period, blockShift, 0), "")
        << "from sample " << c.comparedFrom << " the render of the two moves, " << work.getChildFile ("moves.wav").getFullPathName()
        << ", differs from that of a single step to S, " << work.getChildFile ("reference.wav").getFullPathName()
        << ", by more than a take-over " << blockShift << " samples later";
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostTwoMovesInABlock, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
