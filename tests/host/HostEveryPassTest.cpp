// Every pass over one session's automation plays the same, in a real host: section 1's middle
// band (1000 Hz, +12 dB, starting at LE) in headless Ardour 7, VST3 and LV2, has one lane only, its
// "Type S" switch off from the start and on at sample 24000. The band must play LE up to the point
// and S from its take-over:
// - in a first export of the new session;
// - in real time, on a first pass from the start and on a second one after the transport went
//   back to the start (Ardour then sends the switch's 0 alone), the two passes equal;
// - in an export of the session saved after those passes, with the transport parked at the start
//   or after the point, and reopened: equal to the first export up to exactly what another cut of
//   Ardour's export blocks can change (see HostRenderDifference.h).
// Every host block's level of a 1 kHz tone is checked against the bank's responses of LE and S.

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
#include <ostream>
#include <string>

namespace
{
using namespace plenvox::hosttest;

constexpr Tone tone = blockTone;
constexpr int switchOnAt = 24000;
constexpr int numSamples = 60000;

// Before the point, blocks are checked from here on: past the band's warm-up after the start and
// the length of its responses.
constexpr int settle = 12000;

// An export takes S over within five of its blocks after the one that holds the point. A real-time
// pass cuts its own cycles: a block more.
constexpr int exportTakeOver = blockHolding (switchOnAt) + warmUpBlocks * hostBlock;
constexpr int passTakeOver = exportTakeOver + hostBlock;

struct PassCase
{
    const char* name;
    Format format;
    // The fixed settings and the lane as the format takes them: VST3 by the parameter's place in
    // the host's list and normalised values, LV2 by id and plain values.
    const char* parameters;
    const char* lanes;
    int parkAt; // where the transport stands when the session is saved after the passes
};

// #20 frequency_1_2 (500..4000 Hz), #44 gain_1_2 (-20..20 dB), #32 button_S_1_2.
constexpr const char* vst3Parameters = "#20=0.142857142857;#44=0.8";
constexpr const char* vst3Lanes = "#32=0:0,24000:1";
constexpr const char* lv2Parameters = "frequency_1_2=1000;gain_1_2=12";
constexpr const char* lv2Lanes = "button_S_1_2=0:0,24000:1";

const PassCase cases[] = {
    { "Vst3ParkedAtTheStart", Format::vst3, vst3Parameters, vst3Lanes, 0 },
    { "Vst3ParkedAfterThePoint", Format::vst3, vst3Parameters, vst3Lanes, 36000 },
    { "Lv2ParkedAtTheStart", Format::lv2, lv2Parameters, lv2Lanes, 0 },
    { "Lv2ParkedAfterThePoint", Format::lv2, lv2Parameters, lv2Lanes, 36000 },
};

/** The host blocks of `render` that do not play LE before the point (from `settle`) and S from
    `takeOver` on, as the bank predicts their levels; empty when every block does. */
std::string blocksOffTheTypes (const juce::AudioBuffer<float>& render, int takeOver, double leAmplitude, double sAmplitude)
{
    return blocksOffTheirTypes (render, { { "LE", leAmplitude, settle, switchOnAt }, { "S", sAmplitude, takeOver, render.getNumSamples() } });
}

void printChanges (const std::string& what, const juce::AudioBuffer<float>& render)
{
    std::cout << what << ": the tone changes after sample " << settle << " at";
    for (const auto at : toneChangesFrom (render, settle))
        std::cout << " " << at << " (" << at - switchOnAt << " from the point)";
    std::cout << std::endl;
}

void PrintTo (const PassCase& c, std::ostream* os) { *os << c.name; }

class HostEveryPass : public HostTestCase<PassCase>
{
};

TEST_P (HostEveryPass, PlaysAsTheFirstExportAfterGoingBackAndAfterReopening)
{
    const auto& c = GetParam();
    const auto input = work.getChildFile ("tone.wav");
    const auto output = work.getChildFile ("out.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto result = runCommand (renderCommand (c.format, input, output, c.parameters, work.getChildFile ("ardour"),
                                                   { "--automate", c.lanes, "--exports", "2", "--play", std::to_string (c.parkAt) }));
    ASSERT_TRUE (result.succeeded()) << result.describe();

    const struct
    {
        const char* what;
        const char* file;
        int takeOver;
    } renders[] = {
        { "the first export", "out.wav", exportTakeOver },
        { "the first pass in real time", "out.pass-1.wav", passTakeOver },
        { "the second pass in real time, after going back to the start", "out.pass-2.wav", passTakeOver },
        { "the export after saving and reopening", "out.2.wav", exportTakeOver },
    };

    juce::AudioBuffer<float> rendered[4];

    for (size_t k = 0; k < 4; ++k)
        ASSERT_NO_FATAL_FAILURE (readStereoWav (work.getChildFile (renders[k].file), rendered[k], tone.sampleRate, numSamples));

    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();
    const auto leAmplitude = predictedToneAmplitude (bank, tone, 1000, "LE", 12);
    const auto sAmplitude = predictedToneAmplitude (bank, tone, 1000, "S", 12);
    ASSERT_GT (std::abs (decibels (sAmplitude / leAmplitude)), 1.0) << "the tone must tell LE from S";

    for (size_t k = 0; k < 4; ++k)
    {
        printChanges (renders[k].what, rendered[k]);
        EXPECT_EQ (blocksOffTheTypes (rendered[k], renders[k].takeOver, leAmplitude, sAmplitude), "")
            << renders[k].what << ", " << work.getChildFile (renders[k].file).getFullPathName();
    }

    // The renders that must repeat, sample for sample: equal up to rounding, but for one take-over
    // 16 samples apart. The largest difference is printed whatever the outcome.
    for (const auto& [a, b] : { std::pair<size_t, size_t> { 1, 2 }, std::pair<size_t, size_t> { 0, 3 } })
    {
        const auto tolerance = roundingTolerance (rendered[a], rendered[b]);
        std::cout << renders[a].what << " and " << renders[b].what << " compared:\n"
                  << compareRenders (rendered[a], rendered[b], tolerance).describe();

        EXPECT_EQ (unexplainedTakeOverDifference (rendered[a], rendered[b], tolerance, period, blockShift, switchOnAt), "")
            << renders[a].what << " and " << renders[b].what << " differ by more than a take-over " << blockShift << " samples later";
    }
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostEveryPass, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
