// Checks the audio block around the bands against the values that define it: input level and
// soft clip, make-up gains, split and routing for every mode and solo combination, blocks that
// are not stereo, output gain, polarity and the sample-rate trim, and the +28 dBFS peak guard.
// Also the blocks that must not reach outside the buffer: before the first prepare, without
// channels, and with one channel on a stereo layout.

#include "ProcessorTestHelpers.h"

#include "processor/SignalPath.h"

#include <cmath>
#include <functional>

namespace
{
using plenvox::test::CaseName;
using plenvox::test::makeNoise;
using plenvox::test::ProcessorHarness;

// Converts decibels to a linear factor as 10^(db / 20), so -3 dB gives about 0.70795 and -96 dB
// gives about 1.5849e-5; the expected values below are built with it.
double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// A prepared stereo processor whose output stage is exactly unity and whose bands are all off,
// so that each section sum is three times the work signal.
struct NeutralHarness : ProcessorHarness
{
    NeutralHarness (int numInputs = 2, int numOutputs = 2, double sampleRate = 48000.0)
        : ProcessorHarness (numInputs, numOutputs)
    {
        // Prepares with a 256-sample block before the parameters are set, so the trim for the
        // given rate is in place. The unity output holds only at the default 48 kHz: at another
        // rate the 10.5 dB gains no longer cancel the trim.
        prepare (sampleRate, 256);
        setUnityOutput();
        setAllBandsActive (false);
    }
};
} // namespace

//==============================================================================
struct InputCase
{
    std::string name;
    // Level in dB, the single input sample, the sample expected after the stage, and the absolute
    // tolerance it is compared with.
    float levelDb, input, expected, tolerance;
    friend void PrintTo (const InputCase& c, std::ostream* os) { *os << c.name; }
};

class InputStage : public ::testing::TestWithParam<InputCase>
{
};

// Puts +input on channel 0 and -input on channel 1, so each case also checks that the stage treats
// both channels alike and is symmetric about zero.
TEST_P (InputStage, GainAndSoftClip)
{
    const auto& c = GetParam();
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.setSample (0, 0, c.input);
    buffer.setSample (1, 0, -c.input);

    SignalPath::applyInputStage (buffer, c.levelDb);

    EXPECT_NEAR (buffer.getSample (0, 0), c.expected, c.tolerance);
    EXPECT_NEAR (buffer.getSample (1, 0), -c.expected, c.tolerance);
}

// Zero tolerance in the 0 dB and -100 dB cases demands an exact pass-through and an exact silence.
// The 0.1 dB cases show that even a small input comes out below its level (0.001 gives
// 0.00065145), while +6 dB lifts 0.001 to 0.00253442 and holds 0.5 at 0.7036232; -6 dB only
// scales, 0.5 times 0.501187 giving 0.2505936.
INSTANTIATE_TEST_SUITE_P (SignalPath, InputStage, ::testing::Values (
    InputCase { "ZeroDbLeavesTheSample",     0.0f,   0.5f,   0.5f,        0.0f },
    InputCase { "PointOneDbClipsSmall",      0.1f,   0.001f, 0.00065145f, 2.0e-8f },
    InputCase { "PointOneDbClipsFullScale",  0.1f,   1.0f,   0.5073287f,  1.0e-6f },
    InputCase { "SixDbClipsHalfScale",       6.0f,   0.5f,   0.7036232f,  1.0e-6f },
    InputCase { "SixDbLiftsSmallBy8Db",      6.0f,   0.001f, 0.00253442f, 2.0e-8f },
    InputCase { "MinusSixDbOnlyScales",      -6.0f,  0.5f,   0.2505936f,  1.0e-7f },
    InputCase { "HugeInputStopsAtOne",       12.0f,  1.0e6f, 1.0f,        1.0e-7f },
    InputCase { "MinusHundredDbIsSilence",   -100.0f, 0.5f,  0.0f,        0.0f }),
    CaseName());

// Runs three blocks of constant 0.5 through the whole processor, changing only the input level
// between them, so a clip setting carried over from the previous block would show up in the next
// one.
TEST (SignalPath, SoftClipFollowsTheInputLevelFromBlockToBlock)
{
    NeutralHarness h;
    juce::AudioBuffer<float> input (2, 8);

    for (int i = 0; i < 8; ++i)
    {
        input.setSample (0, i, 0.5f);
        input.setSample (1, i, 0.5f);
    }

    // +6 dB clips, -3 dB only scales, and +6 dB clips again (drive 1.9953).
    const struct { float levelDb; double expected; } steps[] = {
        { 6.0f, 3.0 * 0.7036232 }, { -3.0f, 3.0 * 0.5 * dbToGain (-3.0) }, { 6.0f, 3.0 * 0.7036232 }
    };

    // The -3 dB step expects 3 × 0.5 × 0.70795 ≈ 1.0619, and the last +6 dB step must match the
    // first exactly as before. Samples 3 and 7 are checked on different channels.
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.levelDb);
        h.set ("input_level", step.levelDb);
        const auto out = h.run (input);
        EXPECT_NEAR (out.getSample (0, 3), step.expected, 5.0e-6);
        EXPECT_NEAR (out.getSample (1, 7), step.expected, 5.0e-6);
    }
}

//==============================================================================
struct MakeUpCase
{
    std::string name;
    // Band number as makeUpGain takes it: 1, 2 or 3.
    int band;
    float gainDb, outDb;
    double expected;
    friend void PrintTo (const MakeUpCase& c, std::ostream* os) { *os << c.name; }
};

class MakeUpGain : public ::testing::TestWithParam<MakeUpCase>
{
};

TEST_P (MakeUpGain, FromBandGainAndOutput)
{
    const auto& c = GetParam();
    // The third field of the settings is true in every case. The expected values follow one
    // pattern: band 1 gives gainDb / 4 + outDb, band 3 gives gainDb / 4 - 3 + outDb, band 2 gives
    // -3 + outDb whatever its gain. For example band 3 with 20 dB and +6 dB output gives 5 - 3 + 6
    // = 8 dB, a factor of 2.5118864.
    EXPECT_NEAR (SignalPath::makeUpGain (c.band, { c.gainDb, c.outDb, true }), c.expected, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (SignalPath, MakeUpGain, ::testing::Values (
    MakeUpCase { "HighBandAddsAQuarterOfItsGain", 1, 8.0f,   0.0f, 1.2589254 },
    MakeUpCase { "HighBandFourDbGainIsOneDb",     1, 4.0f,   0.0f, 1.1220185 },
    MakeUpCase { "LowBandLosesThreeDb",           3, 8.0f,   0.0f, 0.8912509 },
    MakeUpCase { "LowBandWithOutputTrim",         3, 20.0f,  6.0f, 2.5118864 },
    MakeUpCase { "MiddleBandIgnoresItsGain",      2, 15.0f,  0.0f, 0.7079458 },
    MakeUpCase { "MiddleBandIgnoresNegativeGain", 2, -20.0f, 0.0f, 0.7079458 },
    MakeUpCase { "MiddleBandFollowsItsOutput",    2, 0.0f,   -6.0f, 0.3548134 }),
    CaseName());

//==============================================================================
// Routing of a stereo block with every band off, so that each section sum is three times its
// work signal. Which section feeds which output, with real bands and their make-up gains, is
// checked against direct convolutions in the engine's processor tests.
struct Frame
{
    // With every band off each section sum is exactly three times its work signal, so the lambdas
    // below can be written in terms of w0, w1, sum1 and sum2 alone.
    double w0, w1;     // the work signal: mid and side, or left and right, or silence
    double sum1[2];    // section sums
    double sum2[2];
};

struct RoutingCase
{
    std::string name;
    bool link;
    // Switches not named in the string are turned off, so an empty string leaves every mode off.
    const char* modes; // the mode switches that are on: L, R, M, S, A
    bool solo1, solo2;
    std::function<std::pair<double, double> (const Frame&)> expected;
    friend void PrintTo (const RoutingCase& c, std::ostream* os) { *os << c.name; }
};

class Routing : public ::testing::TestWithParam<RoutingCase>
{
};

// Starts from a unity output with bands off, then sets link, both solos and all five mode switches
// from the case before running one 256-sample block of noise.
TEST_P (Routing, SendsTheSectionsToTheOutputs)
{
    const auto& c = GetParam();
    NeutralHarness h;

    h.set ("link_MSLR", c.link ? 1.0f : 0.0f);
    h.set ("solo_1", c.solo1 ? 1.0f : 0.0f);
    h.set ("solo_2", c.solo2 ? 1.0f : 0.0f);

    const juce::String modes (c.modes);

    for (const auto* m : { "L", "R", "M", "S", "A" })
        h.set (juce::String ("process_") + m, modes.contains (m) ? 1.0f : 0.0f);

    // Any M or S in the string makes the split mid/side, even together with L or R, as the "LS"
    // and "ML" cases rely on; only when neither appears does an L, R or A give a left/right split,
    // and with no switch at all the work signal is silence.
    const auto midSide = modes.containsAnyOf ("MS");
    const auto leftRight = ! midSide && modes.containsAnyOf ("LRA");

    const auto input = makeNoise (2, 256, 0.5f, 7);
    const auto out = h.run (input);

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const double l = input.getSample (0, i), r = input.getSample (1, i);
        // Mid and side are halved sums and differences, so mid + side gives back left and mid -
        // side gives back right.
        Frame f {};
        f.w0 = midSide ? (l + r) * 0.5 : leftRight ? l : 0.0;
        f.w1 = midSide ? (l - r) * 0.5 : leftRight ? r : 0.0;
        f.sum1[0] = 3.0 * f.w0;
        f.sum1[1] = 3.0 * f.w1;
        f.sum2[0] = 3.0 * f.w0;
        f.sum2[1] = 3.0 * f.w1;

        const auto [left, right] = c.expected (f);
        // ASSERT stops at the first sample out of tolerance, and the message names the channel and
        // the sample.
        ASSERT_NEAR (out.getSample (0, i), left, 4.0e-6) << "left, sample " << i;
        ASSERT_NEAR (out.getSample (1, i), right, 4.0e-6) << "right, sample " << i;
    }
}

using Out = std::pair<double, double>;

// Linked, the mid/side modes put sum1[0] + sum2[1] on the left and sum1[0] - sum2[1] on the right,
// and a solo that is off drops its section. Unlinked, the section that is not processed passes its
// raw split value w0 or w1 instead of a sum. Without either solo, or without any mode, both
// outputs are silent.
INSTANTIATE_TEST_SUITE_P (SignalPath, Routing, ::testing::Values (
    // Link on.
    RoutingCase { "LinkedMidSideDecodesBothSections", true, "M", true, true,  [] (const Frame& f) { return Out { f.sum1[0] + f.sum2[1], f.sum1[0] - f.sum2[1] }; } },
    RoutingCase { "LinkedSidesSwitchIsTheSameMode",   true, "S", true, true,  [] (const Frame& f) { return Out { f.sum1[0] + f.sum2[1], f.sum1[0] - f.sum2[1] }; } },
    RoutingCase { "LinkedMidSoloedAlone",             true, "M", true, false, [] (const Frame& f) { return Out { f.sum1[0], f.sum1[0] }; } },
    RoutingCase { "LinkedSideSoloedAloneInPhase",     true, "M", false, true, [] (const Frame& f) { return Out { f.sum2[1], f.sum2[1] }; } },
    RoutingCase { "LinkedMidSideWithoutSolos",        true, "M", false, false, [] (const Frame&) { return Out { 0.0, 0.0 }; } },
    RoutingCase { "LinkedLeftRight",                  true, "L", true, true,  [] (const Frame& f) { return Out { f.sum1[0], f.sum2[1] }; } },
    RoutingCase { "LinkedRightSwitchSolo2Only",       true, "R", false, true, [] (const Frame& f) { return Out { 0.0, f.sum2[1] }; } },
    RoutingCase { "LinkedAllThroughSection1",         true, "A", true, true,  [] (const Frame& f) { return Out { f.sum1[0], f.sum1[1] }; } },
    RoutingCase { "AllWithSolo2Off",                  true, "A", true, false, [] (const Frame& f) { return Out { f.sum1[0], 0.0 }; } },
    RoutingCase { "NoModeIsSilent",                   true, "", true, true,   [] (const Frame&) { return Out { 0.0, 0.0 }; } },
    RoutingCase { "LinkedSidesBeforeLeft",            true, "LS", true, true, [] (const Frame& f) { return Out { f.sum1[0] + f.sum2[1], f.sum1[0] - f.sum2[1] }; } },
    // Link off: the section that is not processed passes the unprocessed split signal.
    RoutingCase { "MidProcessedSideUnprocessed",      false, "M", true, true, [] (const Frame& f) { return Out { f.sum1[0] + f.w1, f.sum1[0] - f.w1 }; } },
    RoutingCase { "MidModeSolo2GivesSideAndInverse",  false, "M", false, true, [] (const Frame& f) { return Out { f.w1, -f.w1 }; } },
    RoutingCase { "SideProcessedMidUnprocessed",      false, "S", true, true, [] (const Frame& f) { return Out { f.w0 + f.sum2[1], f.w0 - f.sum2[1] }; } },
    RoutingCase { "SideModeSolo1GivesMidOnBoth",      false, "S", true, false, [] (const Frame& f) { return Out { f.w0, f.w0 }; } },
    RoutingCase { "LeftProcessedRightUnprocessed",    false, "L", true, true, [] (const Frame& f) { return Out { f.sum1[0], f.w1 }; } },
    RoutingCase { "LeftModeSolo2GivesRightOnly",      false, "L", false, true, [] (const Frame& f) { return Out { 0.0, f.w1 }; } },
    RoutingCase { "RightProcessedLeftUnprocessed",    false, "R", true, true, [] (const Frame& f) { return Out { f.w0, f.sum2[1] }; } },
    RoutingCase { "UnlinkedAllThroughSection1",       false, "A", true, true, [] (const Frame& f) { return Out { f.sum1[0], f.sum1[1] }; } },
    RoutingCase { "UnlinkedMidBeforeLeft",            false, "ML", true, true, [] (const Frame& f) { return Out { f.sum1[0] + f.w1, f.sum1[0] - f.w1 }; } },
    RoutingCase { "UnlinkedSideBeforeRight",          false, "RS", true, false, [] (const Frame& f) { return Out { f.w0, f.w0 }; } }),
    CaseName());

// Three times mid plus three times side is three times left, and three times mid minus three times
// side is three times right, so both outputs must come out as three times their input.
TEST (SignalPath, MidSideWithBandsOffGivesThreeTimesTheInput)
{
    NeutralHarness h;
    h.setMode ("M");

    const auto input = makeNoise (2, 256, 0.5f, 3);
    const auto out = h.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (out.getSample (ch, i), 3.0 * input.getSample (ch, i), 2.0e-6);
}

TEST (SignalPath, MidSideOfEqualChannelsHasSilentSide)
{
    // Only solo 2: both outputs carry the processed side, which must be exactly zero.
    NeutralHarness h;
    h.setMode ("M");
    h.set ("solo_1", 0.0f);

    auto input = makeNoise (2, 256, 0.5f, 5);
    // Copying channel 0 over channel 1 makes left and right identical, so the side difference is
    // exactly zero in floating point and the exact comparison below can hold.
    input.copyFrom (1, 0, input, 0, 0, 256);
    const auto out = h.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f);
}

//==============================================================================
// Blocks that are not stereo run both sections on channel 0 and route section 1 alone.
TEST (SignalPath, MonoBlockFollowsSoloAndTheMonoGain)
{
    // setUnityOutput also set the mono `gain` to 10.5 dB, so the mono output stage is unity here.
    NeutralHarness h (1, 1);
    h.set ("gain_L", -96.0f); // not read for a mono output
    const auto input = makeNoise (1, 256, 0.5f, 13);

    auto out = h.run (input);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out.getSample (0, i), 3.0 * input.getSample (0, i), 2.0e-6);

    // Polarity for a mono output is the `phase` switch; the result must be the same block negated.
    h.set ("phase", 1.0f);
    out = h.run (input);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out.getSample (0, i), -3.0 * input.getSample (0, i), 2.0e-6);

    // Turning solo off drops section 1, the only section routed for a mono block, which must give
    // exact silence.
    h.set ("solo", 0.0f);
    out = h.run (input);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f);
}

TEST (SignalPath, SixChannelBlockSoundsOnChannelZeroByTheLeftGain)
{
    // With six channels only channel 0 carries the result, scaled by the left gain and left
    // polarity.
    NeutralHarness h (6, 6);
    h.set ("phase_L", 1.0f);
    h.set ("gain", -96.0f); // the main output is not mono: `gain` is not read

    const auto input = makeNoise (6, 256, 0.5f, 17);
    const auto out = h.run (input);

    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out.getSample (0, i), -3.0 * input.getSample (0, i), 2.0e-6);

    // Channels 1 to 5 must come out exactly zero even though their input was noise.
    for (int ch = 1; ch < 6; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), 0.0f) << ch;
}

TEST (SignalPath, MonoToStereoLayoutRunsTheStereoPath)
{
    // One input channel, two outputs: the host's second channel arrives cleared.
    NeutralHarness h (1, 2);
    // Channel 1 of this buffer holds noise, yet it must come out exactly zero, so the processor
    // clears the output beyond its one input rather than passing it through.
    auto input = makeNoise (2, 256, 0.5f, 19);
    const auto out = h.run (input);

    for (int i = 0; i < 256; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), 3.0 * input.getSample (0, i), 2.0e-6);
        ASSERT_EQ (out.getSample (1, i), 0.0f);
    }
}

//==============================================================================
// Blocks that must stay inside their buffer.
TEST (SignalPath, OneChannelBlockOnAStereoLayout)
{
    // The right gain is not unity, so scaling a channel 1 that the block lacks would write
    // through the buffer's null channel pointer.
    NeutralHarness h;
    h.set ("phase_L", 1.0f);
    // At 48 kHz a 0 dB right gain leaves only the -10.5 dB trim, a factor other than one.
    h.set ("gain_R", 0.0f);
    const auto input = makeNoise (1, 256, 0.5f, 23);
    const auto out = h.run (input);

    // The block keeps its single channel; channel 0 must still come out inverted at unity gain.
    ASSERT_EQ (out.getNumChannels(), 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out.getSample (0, i), -3.0 * input.getSample (0, i), 2.0e-6);
}

TEST (SignalPath, OneChannelBlockOnAMonoToStereoLayout)
{
    // The layout has an output beyond its input; the block has no channel for it.
    NeutralHarness h (1, 2);
    // Only one channel is handed over although the layout has two outputs; the result on that
    // channel must be unchanged by the missing one.
    const auto input = makeNoise (1, 256, 0.5f, 83);
    const auto out = h.run (input);

    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out.getSample (0, i), 3.0 * input.getSample (0, i), 2.0e-6);
}

TEST (SignalPath, BlockWithoutChannels)
{
    NeutralHarness h;
    // Zero channels but 256 samples: the block must return with no channels and without touching
    // any channel data.
    juce::AudioBuffer<float> empty (0, 256);
    const auto out = h.run (empty);
    EXPECT_EQ (out.getNumChannels(), 0);
}

TEST (SignalPath, BlockBeforeTheFirstPrepare)
{
    // No sections yet (the bands do not run, so each sum is three copies) and a trim of -96 dB.
    ProcessorHarness h;
    // The output gains keep their defaults here, so the -96 dB trim alone scales the sums: 3 ×
    // 1.5849e-5 × 0.5 ≈ 2.4e-5 at most, hence the 1e-10 tolerance. 300 samples is not a power of
    // two.
    const auto input = makeNoise (2, 300, 0.5f, 29);
    const auto out = h.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_NEAR (out.getSample (ch, i), 3.0 * dbToGain (-96.0) * input.getSample (ch, i), 1.0e-10);
}

TEST (SignalPath, BlockLongerThanPrepared)
{
    NeutralHarness h;
    // Preparing again with 32 samples replaces the 256 of the constructor, so the 2048-sample
    // block below is 64 times the prepared size and must still come out as three times the input.
    h.prepare (48000.0, 32);
    const auto input = makeNoise (2, 2048, 0.5f, 31);
    const auto out = h.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (out.getSample (ch, i), 3.0 * input.getSample (ch, i), 2.0e-6);
}

TEST (SignalPath, EmptyBlock)
{
    NeutralHarness h;
    // Two channels but zero samples: the block must return still holding zero samples.
    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_EQ (h.run (empty).getNumSamples(), 0);
}

//==============================================================================
TEST (SignalPath, BypassReturnsTheInput)
{
    NeutralHarness h;
    h.set ("bypass", 1.0f);
    // At +6 dB the input stage would clip; exact equality below shows that bypass skips it and
    // every other stage.
    h.set ("input_level", 6.0f);
    const auto input = makeNoise (2, 256, 0.5f, 37);
    const auto out = h.run (input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i));
}

TEST (SignalPath, BypassClearsOutputsBeyondTheInputs)
{
    NeutralHarness h (1, 2);
    h.set ("bypass", 1.0f);
    const auto input = makeNoise (2, 256, 0.5f, 41);
    const auto out = h.run (input);

    for (int i = 0; i < 256; ++i)
    {
        // Even under bypass, channel 1 beyond the one input comes out exactly zero, not as the
        // noise it held.
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i));
        ASSERT_EQ (out.getSample (1, i), 0.0f);
    }
}

//==============================================================================
struct FactorCase
{
    std::string name;
    float gainDb;
    bool invert;
    float trimDb;
    double expected, tolerance;
    friend void PrintTo (const FactorCase& c, std::ostream* os) { *os << c.name; }
};

class OutputFactor : public ::testing::TestWithParam<FactorCase>
{
};

TEST_P (OutputFactor, GainPolarityAndTrim)
{
    const auto& c = GetParam();
    // Gain and trim add in dB before the conversion, and invert negates the factor. A sum of -100
    // dB or below gives exactly 0 (-68 - 32), while -99.9 dB gives 10^(-99.9 / 20) ≈ 1.0116e-5.
    // 10.5 - 10.5 must give exactly 1, which is what makes setUnityOutput exact at 48 kHz.
    EXPECT_NEAR (SignalPath::outputFactor (c.gainDb, c.invert, c.trimDb), c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P (SignalPath, OutputFactor, ::testing::Values (
    FactorCase { "Trim44k1",                  0.0f,   false, -9.7f,   0.3273407,   1.0e-7 },
    FactorCase { "Trim44k1Inverted",          0.0f,   true,  -9.7f,   -0.3273407,  1.0e-7 },
    FactorCase { "TrimBeforePrepare",         0.0f,   false, -96.0f,  1.5848932e-5, 1.0e-11 },
    FactorCase { "GainPlusTrimAtMinus100",    -68.0f, false, -32.0f,  0.0,         0.0 },
    FactorCase { "GainPlusTrimJustAbove",     -67.9f, false, -32.0f,  1.0115795e-5, 1.0e-9 },
    FactorCase { "GainCancelsTrimExactly",    10.5f,  false, -10.5f,  1.0,         0.0 }),
    CaseName());

TEST (SignalPath, OutputStageByLayout)
{
    // The stage is called directly with a zero trim, so the factors are the gains alone: -6 dB is
    // 0.501187 and -12 dB is 0.251189.
    BlockSettings settings;
    settings.gainDb = -6.0f;
    settings.phase = true;
    settings.gainLDb = 0.0f;
    settings.gainRDb = -12.0f;
    settings.phaseR = true;
    settings.outputTrimDb = 0.0f;

    const auto input = makeNoise (3, 64, 0.5f, 43);
    // The lambda captures `settings` by reference and changes only the mono flag, so both runs
    // share every other setting.
    const auto runWith = [&] (bool mono)
    {
        auto buffer = input;
        settings.mainOutputIsMono = mono;
        SignalPath::applyOutputStage (buffer, settings);
        return buffer;
    };

    // Mono main output: every channel by `gain` and `phase`.
    auto out = runWith (true);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR (out.getSample (ch, 9), -dbToGain (-6.0) * input.getSample (ch, 9), 1.0e-7);

    // Otherwise channel 0 by the left pair, channel 1 by the right pair, channel 2 untouched.
    out = runWith (false);
    // Channel 0 must be bit-exact: 0 dB left gain, a zero trim and the left polarity left at its
    // default leave it unchanged.
    EXPECT_EQ (out.getSample (0, 9), input.getSample (0, 9));
    EXPECT_NEAR (out.getSample (1, 9), -dbToGain (-12.0) * input.getSample (1, 9), 1.0e-7);
    EXPECT_EQ (out.getSample (2, 9), input.getSample (2, 9));
}

//==============================================================================
struct TrimCase
{
    std::string name;
    double sampleRate;
    float trimDb;
    friend void PrintTo (const TrimCase& c, std::ostream* os) { *os << c.name; }
};

class OutputTrim : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P (OutputTrim, ChosenBySampleRate)
{
    const auto& c = GetParam();
    // Compared exactly: the result is one of a fixed set of values. The 48 kHz family goes -10.5,
    // -16.5, -22.5 dB as the rate doubles, the 44.1 kHz family -9.7, -15.8, -21.8 dB. Half a hertz
    // above 44100 still gives -9.7, while 44099.99, 32000 and 0 all fall back to -32 dB.
    EXPECT_EQ (ZeziruverezUzAudioProcessor::outputTrimDbForSampleRate (c.sampleRate), c.trimDb);
}

INSTANTIATE_TEST_SUITE_P (SignalPath, OutputTrim, ::testing::Values (
    TrimCase { "At44100",            44100.0,   -9.7f },
    TrimCase { "HalfHertzAbove44100", 44100.5,  -9.7f },
    TrimCase { "JustBelow44100",     44099.99,  -32.0f },
    TrimCase { "At48000",            48000.0,   -10.5f },
    TrimCase { "At88200",            88200.0,   -15.8f },
    TrimCase { "At96000",            96000.0,   -16.5f },
    TrimCase { "At176400",           176400.0,  -21.8f },
    TrimCase { "At192000",           192000.0,  -22.5f },
    TrimCase { "At32000",            32000.0,   -32.0f },
    TrimCase { "AtZero",             0.0,       -32.0f }),
    CaseName());

TEST (SignalPath, PreparedRateSetsTheTrim)
{
    ProcessorHarness h;
    // Before any prepare the trim is -96 dB, the value the block before the first prepare is
    // scaled by.
    EXPECT_EQ (h.processor.getOutputTrimDb(), -96.0f);

    h.prepare (44100.0, 128);
    EXPECT_EQ (h.processor.getOutputTrimDb(), -9.7f);

    // Left at 0 dB: the trim alone scales the left output by 0.32734.
    h.setAllBandsActive (false);
    const auto input = makeNoise (2, 128, 0.5f, 47);
    // The gains keep their 0 dB defaults here, so with bands off the left output is 3 × 0.3273407
    // times its input, the factor of -9.7 dB.
    const auto out = h.run (input);

    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR (out.getSample (0, i), 3.0 * 0.3273407 * input.getSample (0, i), 1.0e-6);
}

//==============================================================================
struct PeakCase
{
    std::string name;
    float peak0, peak1; // peak of channel 0 and channel 1 (negative: a negative peak)
    double expectedGain;
    friend void PrintTo (const PeakCase& c, std::ostream* os) { *os << c.name; }
};

class PeakGuard : public ::testing::TestWithParam<PeakCase>
{
};

TEST_P (PeakGuard, HoldsTheBlockAtPlus28Dbfs)
{
    const auto& c = GetParam();
    auto input = makeNoise (2, 64, 0.5f, 53);
    input.setSample (0, 20, c.peak0);
    input.setSample (1, 40, c.peak1);

    auto buffer = input;
    // The ceiling is +28 dBFS, 10^(28 / 20) ≈ 25.118864. The whole block is scaled by one factor,
    // the ceiling over the largest absolute sample on any channel: a peak of 100 gives 0.25118862,
    // a peak of 50 gives 0.50237724, and a peak of 20 stays below the ceiling and leaves the block
    // alone.
    SignalPath::applyPeakGuard (buffer);

    // The tolerance is relative to each input sample, so the check is as strict on the quiet noise
    // as on the peak.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), c.expectedGain * input.getSample (ch, i),
                         1.0e-6 * std::abs (input.getSample (ch, i)));
}

INSTANTIATE_TEST_SUITE_P (SignalPath, PeakGuard, ::testing::Values (
    PeakCase { "BelowCeilingUntouched",     20.0f,   1.0f, 1.0 },
    PeakCase { "HundredScaledToCeiling",    100.0f,  1.0f, 0.25118862 },
    PeakCase { "NegativePeakCounts",        -100.0f, 1.0f, 0.25118862 },
    PeakCase { "ChannelsMeasuredTogether",  50.0f,   1.0f, 0.50237724 },
    PeakCase { "PeakOnSecondChannel",       1.0f,    50.0f, 0.50237724 }),
    CaseName());

TEST (SignalPath, PeakGuardThroughTheBlock)
{
    // Inputs of 100/3 and bands off: the sums peak at 100 and the guard brings them to 25.11886.
    NeutralHarness h;
    juce::AudioBuffer<float> input (2, 16);
    input.clear();
    // 100 / 3 times three gives a sum of 100 on channel 0, the peak of the block; channel 1's sum
    // of -30 lies below it.
    input.setSample (0, 5, 100.0f / 3.0f);
    input.setSample (1, 9, -10.0f);

    const auto out = h.run (input);
    // Both channels take the same factor 0.25118862: 100 becomes 25.118862 and -30 becomes
    // -7.5356586.
    EXPECT_NEAR (out.getSample (0, 5), 25.118862, 1.0e-5);
    EXPECT_NEAR (out.getSample (1, 9), -7.5356586, 1.0e-5);
}
