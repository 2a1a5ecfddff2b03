// Checks how a band chooses its response: the frequency and gain keys it takes, the blend weight
// between gain keys against the values stated for the bank's keys, the blended samples, and that
// requests outside the bank leave the band as it was.

#include "CaseName.h"
#include "HandMadeBank.h"
#include "engine/EqBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plenvox::ResponseBank;
using plenvox::test::makeBank;
using plenvox::test::makeResponse;

namespace
{
// Every response carries its own keys, scaled into the stream's range: band, frequency, type
// position and gain.
std::shared_ptr<ResponseBank> makeLabelledBank()
{
    // Built once per process (static) and returned as a shared copy; keysOf multiplies by the same
    // divisors and rounds, so a gain key of -20 is stored as -0.625 and read back as -20.
    static const auto bank = makeBank ([] (int band, int frequency, const juce::String& type, int gain)
                                       {
                                           return makeResponse ({ (float) band / 8.0f, (float) frequency / 32768.0f,
                                                                  (float) plenvox::test::bankTypeNames().indexOf (type) / 8.0f,
                                                                  (float) gain / 32.0f });
                                       });
    return bank;
}

// Keys read back from a band's target response; the band key in sample 0 is not read.
struct Keys
{
    float frequency, type, gain;
};

// Only meaningful when the target is a single unblended key, because blending changes samples 1 to
// 3; rounding absorbs float error in the stored fractions, for example 6000/32768.
Keys keysOf (const EqBand& band)
{
    const auto& target = band.getTargetResponse();
    auto key = [&] (int i, float scale) { return std::round (target.getSample (0, i) * scale); };
    return { key (1, 32768.0f), key (2, 8.0f), key (3, 32.0f) };
}

// ---------------------------------------------------------------------------------------------
struct WeightCase
{
    const char* name;
    double gain;
    int lower, upper;
    // Expected weight and the allowed error; a tolerance of 0 demands an exact result.
    double weight, tolerance;
};

class BlendWeight : public ::testing::TestWithParam<WeightCase> {};

TEST_P (BlendWeight, MatchesTheStatedTable)
{
    const auto& c = GetParam();
    EXPECT_NEAR (EqBand::getBlendWeight (c.gain, c.lower, c.upper), c.weight, c.tolerance);
}

// The weight is not linear in the gain: 3.7 between keys 0 and 4 gives about 0.459, not 0.925. It
// can pass 1 (19.9 gives 1.0655) or fall below 0 (-19.9 gives -0.0655). Each negative row is 1
// minus its positive mirror, for example 0.54141766 = 1 - 0.45858234. A gain equal to the lower
// key gives exactly 0.
INSTANTIATE_TEST_SUITE_P (Table, BlendWeight,
    ::testing::Values (WeightCase { "Zero", 0.0, 0, 4, 0.0, 0.0 },
                       WeightCase { "Plus2", 2.0, 0, 4, 0.0009765625, 1e-15 },
                       WeightCase { "Plus3_7", 3.7, 0, 4, 0.45858234, 1e-8 },
                       WeightCase { "Plus4_1", 4.1, 4, 8, 0.00125130, 1e-8 },
                       WeightCase { "Plus16", 16.0, 16, 20, 0.0, 0.0 },
                       WeightCase { "Plus16_1", 16.1, 16, 20, 0.12802340, 1e-8 },
                       WeightCase { "Plus19_9", 19.9, 16, 20, 1.06551941, 1e-8 },
                       WeightCase { "Minus0_1", -0.1, -4, 0, 1.0, 1e-15 },
                       WeightCase { "Minus3_7", -3.7, -4, 0, 0.54141766, 1e-8 },
                       WeightCase { "Minus4", -4.0, -4, 0, 0.0, 0.0 },
                       WeightCase { "Minus4_1", -4.1, -8, -4, 0.99874870, 1e-8 },
                       WeightCase { "Minus16_1", -16.1, -20, -16, 0.87197660, 1e-8 },
                       WeightCase { "Minus19_9", -19.9, -20, -16, -0.06551941, 1e-8 },
                       WeightCase { "Minus20", -20.0, -20, -16, 0.0, 0.0 }),
    plenvox::test::CaseName());

// ---------------------------------------------------------------------------------------------
struct ChoiceCase
{
    const char* name;
    int band;
    double frequency;
    const char* type;
    double gain;
    // Expected frequency key, index of the type in bankTypeNames, and lower gain key; the gain key
    // is checked only for gains that are multiples of 4.
    float frequencyKey, typeIndex, lowerGainKey;
};

class KeyChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P (KeyChoice, TakesTheFirstFrequencyAtOrAboveAndTheGainKeyBelow)
{
    const auto& c = GetParam();
    auto bank = makeLabelledBank();
    // Takes the band number, a pointer to the shared bank handle, and the sample rate.
    EqBand band (c.band, &bank, 48000.0);

    // A gain on a key gives that key's response unblended; off a key the blend moves the gain
    // sample, so only the frequency and type are read there.
    band.setResponse (c.type, c.frequency, c.gain);
    const auto keys = keysOf (band);

    EXPECT_EQ (keys.frequency, c.frequencyKey);
    EXPECT_EQ (keys.type, c.typeIndex);

    // The gain keys run from -20 to 20 in steps of 4, so only whole multiples of 4 land exactly on
    // a key.
    if (c.gain == std::floor (c.gain) && std::fmod (c.gain, 4.0) == 0.0)
    {
        EXPECT_EQ (keys.gain, c.lowerGainKey);
    }

    // An accepted request leaves the band pending.
    EXPECT_TRUE (band.isPending());
}

// The fraction is dropped before the search: 6000.9 picks 6000, 6001 picks 8000, and 239.99 picks
// 240 because 239 is above 120. Requests below the lowest key take that key (100 gives 500, 31
// gives 60). Type indices run LE 0, B 1, MB 2, MS 3, S 4, HE 5.
INSTANTIATE_TEST_SUITE_P (Table, KeyChoice,
    ::testing::Values (ChoiceCase { "High6000", 1, 6000.0, "LE", 0.0, 6000, 0, 0 },
                       ChoiceCase { "High6000_9", 1, 6000.9, "LE", 0.0, 6000, 0, 0 },
                       ChoiceCase { "High6001", 1, 6001.0, "LE", 0.0, 8000, 0, 0 },
                       ChoiceCase { "High16000_5", 1, 16000.5, "HE", 8.0, 16000, 5, 8 },
                       ChoiceCase { "MidBelowLowest", 2, 100.0, "B", 4.0, 500, 1, 4 },
                       ChoiceCase { "Mid2000", 2, 2000.0, "MS", -12.0, 2000, 3, -12 },
                       ChoiceCase { "Low31", 3, 31.0, "S", 20.0, 60, 4, 20 },
                       ChoiceCase { "Low240", 3, 240.0, "MB", -20.0, 240, 2, -20 },
                       ChoiceCase { "Low239_99", 3, 239.99, "B", 3.7, 240, 1, 0 }),
    plenvox::test::CaseName());

// ---------------------------------------------------------------------------------------------
// Blended samples against an independent computation of lower + (upper - lower) * weight, with
// responses whose samples differ in every position.
struct BlendCase
{
    const char* name;
    double gain;
    int lower, upper;
    double weight;
};

class BlendedResponse : public ::testing::TestWithParam<BlendCase> {};

TEST_P (BlendedResponse, IsTheWeightedMixOfTheTwoKeys)
{
    const auto& c = GetParam();
    // Samples depend only on the gain key; at gain 8 sample 0 is 32 * -3 / 256 = -0.375, and at
    // gain 4 it is -0.328125.
    static const auto bank = makeBank ([] (int, int, const juce::String&, int gain)
                                       {
                                           juce::AudioBuffer<float> b (1, 64);

                                           for (int i = 0; i < 64; ++i)
                                               b.setSample (0, i, (float) ((gain + 24) * (i % 7 - 3) + i) / 256.0f);

                                           return b;
                                       });
    EqBand band (2, &bank, 96000.0);
    band.setResponse ("B", 1000.0, c.gain);

    // Looks up band 2, frequency key 1000 and type "B" through at(), so a missing key throws and
    // fails the test instead of reading garbage.
    const auto& gains = bank->getBandResponses (2).at (1000).at ("B");
    const auto& lower = *gains.at (c.lower);
    const auto& upper = *gains.at (c.upper);
    const auto& target = band.getTargetResponse();
    // Stops before the loop if the blend did not keep the keys' 64 samples, so the loop never
    // reads past the end.
    ASSERT_EQ (target.getNumSamples(), 64);

    for (int i = 0; i < 64; ++i)
    {
        const auto low = (double) lower.getSample (0, i);
        const auto high = (double) upper.getSample (0, i);
        // Sample magnitudes stay below about 0.8 (at most 195/256), so 1e-6 is close to float
        // precision.
        EXPECT_NEAR (target.getSample (0, i), low + (high - low) * c.weight, 1e-6) << "sample " << i;
    }
}

// TopKey uses 20 as both bounds, so the target must equal that key's response; rows with weights
// outside 0 to 1 check extrapolation.
INSTANTIATE_TEST_SUITE_P (Table, BlendedResponse,
    ::testing::Values (BlendCase { "OnKeyPlus8", 8.0, 8, 12, 0.0 },
                       BlendCase { "Plus3_7", 3.7, 0, 4, 0.45858234 },
                       BlendCase { "Plus19_9", 19.9, 16, 20, 1.06551941 },
                       BlendCase { "TopKey", 20.0, 20, 20, 0.0 },
                       BlendCase { "Minus3_7", -3.7, -4, 0, 0.54141766 },
                       BlendCase { "Minus19_9", -19.9, -20, -16, -0.06551941 }),
    plenvox::test::CaseName());

// ---------------------------------------------------------------------------------------------
struct RejectCase
{
    const char* name;
    double frequency;
    const char* type;
    double gain;
};

class RejectedRequest : public ::testing::TestWithParam<RejectCase> {};

TEST_P (RejectedRequest, LeavesTheBandUnchanged)
{
    const auto& c = GetParam();
    auto bank = makeLabelledBank();
    EqBand band (1, &bank, 48000.0);

    // A rejected first request on a fresh band must not make it pending.
    band.setResponse (c.type, c.frequency, c.gain);
    EXPECT_FALSE (band.isPending());

    // Every value here is a key, so keysOf can read the state back unblended.
    band.setResponse ("MB", 12000.0, 12.0);
    const auto before = keysOf (band);

    // Repeating the rejected request must leave the keys read above unchanged.
    band.setResponse (c.type, c.frequency, c.gain);
    const auto after = keysOf (band);
    EXPECT_EQ (after.frequency, before.frequency);
    EXPECT_EQ (after.type, before.type);
    EXPECT_EQ (after.gain, before.gain);
}

constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();

// 16001 is refused while 16000.5 is accepted in the key table, which is consistent with the
// fraction being dropped first. Type names match case-sensitively, and gains must lie within -20
// to 20.
INSTANTIATE_TEST_SUITE_P (Table, RejectedRequest,
    ::testing::Values (RejectCase { "FrequencyAboveTopKey", 16001.0, "B", 0.0 },
                       RejectCase { "FrequencyHuge", 1.0e12, "B", 0.0 },
                       RejectCase { "FrequencyNegative", -1.0, "B", 0.0 },
                       RejectCase { "FrequencyNaN", nan, "B", 0.0 },
                       RejectCase { "FrequencyInfinite", inf, "B", 0.0 },
                       RejectCase { "UnknownType", 6000.0, "XX", 0.0 },
                       RejectCase { "TypeInOtherCase", 6000.0, "le", 0.0 },
                       RejectCase { "EmptyType", 6000.0, "", 0.0 },
                       RejectCase { "GainAboveRange", 6000.0, "B", 20.01 },
                       RejectCase { "GainBelowRange", 6000.0, "B", -20.01 },
                       RejectCase { "GainNaN", 6000.0, "B", nan },
                       RejectCase { "GainInfinite", 6000.0, "B", inf },
                       RejectCase { "GainMinusInfinite", 6000.0, "B", -inf }),
    plenvox::test::CaseName());

// ---------------------------------------------------------------------------------------------
TEST (EqBandFace, ListsKeysNameAndFlagsOfItsBand)
{
    auto bank = makeLabelledBank();
    // Expected frequency keys for band numbers 1, 2 and 3, which the names HF, MF and LF follow.
    const juce::Array<float> expectedFrequencies[3] { { 6000.0f, 8000.0f, 12000.0f, 16000.0f },
                                                      { 500.0f, 1000.0f, 2000.0f, 4000.0f },
                                                      { 30.0f, 60.0f, 120.0f, 240.0f } };
    const juce::Array<float> expectedGains { -20.0f, -16.0f, -12.0f, -8.0f, -4.0f, 0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 20.0f };
    const char* names[] { "HF", "MF", "LF" };

    for (int number = 1; number <= 3; ++number)
    {
        SCOPED_TRACE (number);
        EqBand band (number, &bank, 44100.0);
        EXPECT_EQ (band.getFrequencies(), expectedFrequencies[number - 1]);
        EXPECT_EQ (band.getGains(), expectedGains);
        EXPECT_EQ (band.bandName, names[number - 1]);
        EXPECT_TRUE (band.frequencyEnabled && band.typeEnabled && band.gainEnabled && band.mixEnabled);
    }
}

TEST (EqBandFace, EmptyOrMissingBankGivesEmptyListsAndFlagsOff)
{
    auto empty = std::make_shared<ResponseBank> (48000.0);
    // A document without the expected content loads no responses, giving a bank that exists but is
    // empty.
    empty->loadDocument ("<other/>", 8);
    std::shared_ptr<ResponseBank> none;

    // Both a bank with no responses and a null handle must give the same empty, disabled band.
    for (auto* bank : { &empty, &none })
    {
        EqBand band (2, bank, 48000.0);
        EXPECT_TRUE (band.getFrequencies().isEmpty());
        EXPECT_TRUE (band.getGains().isEmpty());
        EXPECT_TRUE (band.bandName.isEmpty());
        EXPECT_FALSE (band.frequencyEnabled || band.typeEnabled || band.gainEnabled || band.mixEnabled);

        // Even a request that would be valid with a filled bank leaves nothing pending.
        band.setResponse ("B", 1000.0, 0.0);
        EXPECT_FALSE (band.isPending());
    }
}

TEST (EqBandFace, KeepsItsBankAliveAfterTheOwnerLetsGo)
{
    // Each gain key's response is a constant level; gain 8 gives (8 + 24) / 64 = 0.5.
    auto bank = plenvox::test::makeLevelBank ([] (int gain) { return (float) (gain + 24) / 64.0f; });
    EqBand band (3, &bank, 48000.0);
    // Dropping the test's handle leaves the band's own share as the only one keeping the bank
    // alive.
    bank.reset();

    band.setResponse ("S", 120.0, 8.0);
    // Gain 8 is a key, so the target is that key's level of 0.5, unblended.
    EXPECT_NEAR (band.getTargetResponse().getSample (0, 0), 0.5f, 1e-6f);
}
} // namespace
