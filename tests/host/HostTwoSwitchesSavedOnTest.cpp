// A session saved while two type switches are on reopens playing as before, in a real host:
// section 1's middle band (1000 Hz, +12 dB, starting at LE) in headless Ardour 7, VST3 and LV2, has
// two switch lanes, both off at the start: the first switch on from 24000 to 72000, the second from
// 48000 to 96000. The band must play LE up to 24000, the first switch's type from its take-over,
// the second's from its own, still the second's when the first goes off at 72000 (the lit switch
// stays on), and the type parameter's LE again when the lit one goes off at 96000.
//
// The session is exported, played in real time from the start (twice, the transport located to 0
// and rolled), parked at 60000 with both switches on, saved and reopened by a new process. The park
// is a jump, which hands both lanes' 1 over at once, so HE plays there in either order and both
// orders save the same state; they differ in what the exports play. The saved state names the type
// that plays, and after reopening Ardour does not hold the lanes' values at the park: for VST3 it
// reads the restored parameters back, and its LV2 property controls start at 0. So at the start it
// sends a lane's 0 only where that differs from what it holds, which may be neither. The export
// after reopening must still equal the first up to what another cut of Ardour's export blocks can
// change (see HostRenderDifference.h). Every host block's level of a 1 kHz tone is checked against
// the bank's responses, in both exports and both passes.

#include "HostCommand.h"
#include "HostExportBlocks.h"
#include "HostRender.h"
#include "HostRenderDifference.h"
#include "HostTestCase.h"
#include "HostTone.h"
#include "HostWav.h"
#include "engine/ResponseBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr Tone tone = blockTone;
constexpr int firstOn = 24000, secondOn = 48000, firstOff = 72000, secondOff = 96000;
constexpr int parkAt = 60000;
// Past the last move: the band plays LE again for a dozen blocks after its take-over.
constexpr int numSamples = 120000;

// Before the first move, blocks are checked from here on: past the band's warm-up after the start
// and the length of its responses.
constexpr int settle = 12000;

// An export takes a move over within five of its blocks after the one that holds the move. A
// real-time pass cuts its own cycles: a block more.
constexpr int exportTakeOver (int move) { return blockHolding (move) + warmUpBlocks * hostBlock; }

// Ardour 7.3 plays an LV2 property lane's inner points (neither its first nor its last) a block
// late, in exports and in real time: the switches come on at such points here. A lane of two
// points is on time, as VST3 lanes are.
constexpr int innerPointLate (Format format) { return format == Format::lv2 ? hostBlock : 0; }

struct SwitchesCase
{
    const char* name;
    Format format;
    const char* first;  // the type whose switch comes on first
    const char* second;
};

const SwitchesCase cases[] = {
    { "Vst3SThenHe", Format::vst3, "S", "HE" },
    { "Vst3HeThenS", Format::vst3, "HE", "S" },
    { "Lv2SThenHe", Format::lv2, "S", "HE" },
    { "Lv2HeThenS", Format::lv2, "HE", "S" },
};

// The fixed settings as the format takes them: VST3 by the parameter's place in the host's list
// and normalised values, LV2 by id and plain values. #20 frequency_1_2 (500..4000 Hz), #44 gain_1_2
// (-20..20 dB).
const char* parameters (Format format)
{
    return format == Format::vst3 ? "#20=0.142857142857;#44=0.8" : "frequency_1_2=1000;gain_1_2=12";
}

// A switch's lane: off at the start, on from `on`, off from `off`. VST3 lists the band's switches
// as #28 button_LE_1_2 to #33 button_HE_1_2, in the order of the types.
std::string switchLane (Format format, const std::string& type, int on, int off)
{
    const std::string points = "=0:0," + std::to_string (on) + ":1," + std::to_string (off) + ":0";

    if (format == Format::lv2)
        return "button_" + type + "_1_2" + points;

    const std::string types[] = { "LE", "B", "MB", "MS", "S", "HE" };
    const auto index = std::distance (std::begin (types), std::find (std::begin (types), std::end (types), type));
    return "#" + std::to_string (28 + index) + points;
}

void printChanges (const std::string& what, const juce::AudioBuffer<float>& render)
{
    std::cout << what << ": the tone changes at";
    for (const auto at : toneChangesFrom (render, 0))
        std::cout << " " << at;
    std::cout << std::endl;
}

void PrintTo (const SwitchesCase& c, std::ostream* os) { *os << c.name; }

class HostTwoSwitchesSavedOn : public HostTestCase<SwitchesCase>
{
};

TEST_P (HostTwoSwitchesSavedOn, ReopenedSessionPlaysAsTheFirstExport)
{
    const auto& c = GetParam();
    const auto input = work.getChildFile ("tone.wav");
    const auto output = work.getChildFile ("out.wav");

    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, makeToneSignal (tone, numSamples), tone.sampleRate));

    const auto lanes = switchLane (c.format, c.first, firstOn, firstOff) + ";" + switchLane (c.format, c.second, secondOn, secondOff);
    const auto result = runCommand (renderCommand (c.format, input, output, parameters (c.format), work.getChildFile ("ardour"),
                                                   { "--automate", lanes, "--exports", "2", "--play", std::to_string (parkAt) }));
    ASSERT_TRUE (result.succeeded()) << result.describe();

    const struct
    {
        const char* what;
        const char* file;
        int lateBy; // how much later than an export the render takes a move over
    } renders[] = {
        { "the first export", "out.wav", 0 },
        { "the first pass in real time", "out.pass-1.wav", hostBlock },
        { "the second pass in real time", "out.pass-2.wav", hostBlock },
        { "the export after saving with both switches on and reopening", "out.2.wav", 0 },
    };

    juce::AudioBuffer<float> rendered[4];

    for (size_t k = 0; k < 4; ++k)
        ASSERT_NO_FATAL_FAILURE (readStereoWav (work.getChildFile (renders[k].file), rendered[k], tone.sampleRate, numSamples));

    plenvox::ResponseBank bank (tone.sampleRate);
    bank.loadAll();
    const auto leAmplitude = predictedToneAmplitude (bank, tone, 1000, "LE", 12);
    const auto firstAmplitude = predictedToneAmplitude (bank, tone, 1000, c.first, 12);
    const auto secondAmplitude = predictedToneAmplitude (bank, tone, 1000, c.second, 12);
    ASSERT_GT (std::abs (decibels (firstAmplitude / leAmplitude)), 1.0) << "the tone must tell LE from " << c.first;
    ASSERT_GT (std::abs (decibels (secondAmplitude / leAmplitude)), 1.0) << "the tone must tell LE from " << c.second;
    ASSERT_GT (std::abs (decibels (secondAmplitude / firstAmplitude)), 1.0) << "the tone must tell " << c.first << " from " << c.second;

    for (size_t k = 0; k < 4; ++k)
    {
        const auto late = renders[k].lateBy, switchOnLate = late + innerPointLate (c.format);
        printChanges (renders[k].what, rendered[k]);
        EXPECT_EQ (blocksOffTheirTypes (rendered[k], { { "LE", leAmplitude, settle, firstOn },
                                                       { c.first, firstAmplitude, exportTakeOver (firstOn) + switchOnLate, secondOn },
                                                       { c.second, secondAmplitude, exportTakeOver (secondOn) + switchOnLate, secondOff },
                                                       { "LE", leAmplitude, exportTakeOver (secondOff) + late, numSamples } }),
                   "")
            << renders[k].what << ", " << work.getChildFile (renders[k].file).getFullPathName();
    }

    // The two exports, sample for sample: equal up to rounding, but for a take-over 16 samples
    // apart after any of the moves. The largest difference is printed whatever the outcome.
    const auto& first = rendered[0];
    const auto& reopened = rendered[3];
    const auto tolerance = roundingTolerance (first, reopened);
    std::cout << renders[0].what << " and " << renders[3].what << " compared:\n" << compareRenders (first, reopened, tolerance).describe();

    EXPECT_EQ (unexplainedTakeOverDifference (first, reopened, tolerance, period, blockShift, { firstOn, secondOn, firstOff, secondOff }), "")
        << renders[0].what << " and " << renders[3].what << " differ by more than a take-over " << blockShift << " samples later";
}

INSTANTIATE_TEST_SUITE_P (Ardour, HostTwoSwitchesSavedOn, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
