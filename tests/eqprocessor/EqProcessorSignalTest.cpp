// The whole processor with the embedded bank: a band boost shows in the output spectrum at the
// band's frequency by the amount that the bank's responses predict (measured against a DFT of the
// responses themselves, at 44.1, 48 and 96 kHz), and every processing mode routes its sections as
// stated, checked sample by sample against direct convolutions of the chosen responses.

#include "../eq/CaseName.h"
#include "helpers/EmbeddedBank.h"
#include "helpers/ProcessorRig.h"
#include "engine/ResponseBank.h"

#include <array>
#include <map>

using namespace plenvox::test;
using plenvox::ResponseBank;

namespace
{
// One band's settings as the parameters give them.
struct BandSetting
{
    std::uint32_t frequency;
    const char* type;
    int gain;
    float out;
};

using SectionSettings = std::array<BandSetting, 3>;

const SectionSettings sectionOne { { { 8000, "B", 8, 1.0f }, { 1000, "MB", -12, -2.0f }, { 60, "LE", 4, 0.5f } } };
const SectionSettings sectionTwo { { { 12000, "HE", -8, 0.0f }, { 2000, "S", 12, 3.0f }, { 120, "MS", -4, -1.0f } } };

void applySettings (const ProcessorRig& rig, int section, const SectionSettings& settings)
{
    for (int b = 1; b <= 3; ++b)
    {
        const auto& s = settings[(size_t) b - 1];
        const auto suffix = "_" + juce::String (section) + "_" + juce::String (b);
        rig.set ("frequency" + suffix, (float) s.frequency);
        rig.setType (section, b, s.type);
        rig.set ("gain" + suffix, (float) s.gain);
        rig.set ("out" + suffix, s.out);
    }
}

// The make-up level of a band in dB: a quarter of the band gain for the high and low bands, and
// 3 dB less for the middle and low bands.
double makeUpGain (int band, const BandSetting& s)
{
    const auto level = (band != 2 ? 0.25 * s.gain : 0.0) + (double) s.out - (band != 1 ? 3.0 : 0.0);
    return std::pow (10.0, 0.05 * level);
}

double trimGain (double sampleRate)
{
    static const std::map<int, double> trims { { 44100, -9.7 }, { 48000, -10.5 }, { 96000, -16.5 } };
    return std::pow (10.0, 0.05 * trims.at ((int) sampleRate));
}

const juce::AudioBuffer<float>& responseOf (const ResponseBank& bank, int band, const BandSetting& s)
{
    return *bank.getBandResponses ((std::uint32_t) band).at (s.frequency).at (s.type).at (s.gain);
}

// ---------------------------------------------------------------------------------------------
// A tone at the middle band's frequency, the middle band set to +12 dB and then to 0 dB.

class BandBoost : public ::testing::TestWithParam<double> {};

TEST_P (BandBoost, ShowsInTheOutputSpectrumAsTheBankPredicts)
{
    const auto sampleRate = GetParam();
    const auto& bank = *embeddedBankAt (sampleRate);
    constexpr double toneFrequency = 1000.0;
    constexpr int blockSize = 512;
    const int length = blockSize * 40;
    const int settleFrom = blockSize * 16; // switch after five blocks, then the response's length

    juce::AudioBuffer<float> input (2, length);

    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * toneFrequency * i / sampleRate));

    const auto omega = 2.0 * juce::MathConstants<double>::pi * toneFrequency / sampleRate;
    auto toneGainOf = [&] (const juce::AudioBuffer<float>& response)
    {
        std::complex<double> h;

        for (int n = 0; n < response.getNumSamples(); ++n)
            h += (double) response.getSample (0, n) * std::polar (1.0, -omega * n);

        return h;
    };

    auto measure = [&] (int middleGain)
    {
        ProcessorRig rig;
        rig.set ("frequency_1_2", (float) toneFrequency);
        rig.setType (1, 2, "B");
        rig.set ("gain_1_2", (float) middleGain);
        rig.prepare (sampleRate, blockSize);
        const auto output = rig.run (input, blockSize);

        // The bank's prediction: the three bands' responses at the tone, each with its make-up
        // gain, summed, then the output trim. The high and low bands keep their defaults
        // (6000 Hz and 30 Hz, type LE, 0 dB).
        std::complex<double> predicted;
        const BandSetting settings[] { { 6000, "LE", 0, 0.0f },
                                       { (std::uint32_t) toneFrequency, "B", middleGain, 0.0f },
                                       { 30, "LE", 0, 0.0f } };

        for (int b = 1; b <= 3; ++b)
            predicted += toneGainOf (responseOf (bank, b, settings[b - 1])) * makeUpGain (b, settings[b - 1]);

        predicted *= trimGain (sampleRate) * 0.05;

        const auto measured = toneAmplitude (output.getReadPointer (0), settleFrom, length - settleFrom, toneFrequency, sampleRate);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (measured) / std::abs (predicted)), 0.0, 0.05) << "gain " << middleGain;
        return std::abs (measured);
    };

    const auto boosted = measure (12);
    const auto flat = measure (0);
    const auto boostDb = 20.0 * std::log10 (boosted / flat);

    // The band's own lift at the tone, as its two responses give it; the middle band is one of
    // three summed bands, so the output rises by less, but clearly.
    const BandSetting flatBand { (std::uint32_t) toneFrequency, "B", 0, 0.0f }, boostBand { (std::uint32_t) toneFrequency, "B", 12, 0.0f };
    const auto bandLiftDb = 20.0 * std::log10 (std::abs (toneGainOf (responseOf (bank, 2, boostBand)))
                                               / std::abs (toneGainOf (responseOf (bank, 2, flatBand))));
    EXPECT_GT (bandLiftDb, 6.0);
    EXPECT_GT (boostDb, 2.0);
    EXPECT_LT (boostDb, bandLiftDb);
}

INSTANTIATE_TEST_SUITE_P (Rates, BandBoost, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& paramInfo) { return std::to_string ((int) paramInfo.param); });

// ---------------------------------------------------------------------------------------------
// Routing with real bands: the reference forms the work signal, convolves it directly with each
// band's response from the bank, applies the make-up gains, sums the sections and routes them by
// the stated table.

struct RouteCase
{
    const char* name;
    const char* mode;
    bool link, solo1, solo2;
};

struct Signals
{
    std::vector<double> sum1[2], sum2[2], mid, side, left, right;
};

std::vector<double> convolve (const std::vector<double>& x, const juce::AudioBuffer<float>& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (size_t n = 0; n < x.size(); ++n)
        for (int k = 0; k < h.getNumSamples() && (size_t) k <= n; ++k)
            y[n] += (double) h.getSample (0, k) * x[n - (size_t) k];

    return y;
}

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P (Routing, SendsTheSectionsWhereTheModeSays)
{
    const auto& c = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int length = blockSize * 12;
    constexpr int compareFrom = blockSize * 5; // from the switch in the sixth block on
    const auto& bank = *embeddedBankAt (sampleRate);

    ProcessorRig rig;
    applySettings (rig, 1, sectionOne);
    applySettings (rig, 2, sectionTwo);
    rig.setMode (c.mode, c.link, c.solo1, c.solo2);
    rig.set ("gain_R", -2.0f);
    rig.prepare (sampleRate, blockSize);

    const auto input = makeNoise (2, length, 1234, 0.25f);
    const auto output = rig.run (input, blockSize);

    // Work signals of the two splits.
    Signals s;
    std::vector<double> l ((size_t) length), r ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        l[(size_t) i] = input.getSample (0, i);
        r[(size_t) i] = input.getSample (1, i);
    }

    const auto midSide = juce::String (c.mode) == "M" || juce::String (c.mode) == "S";
    s.left = l;
    s.right = r;
    s.mid.resize ((size_t) length);
    s.side.resize ((size_t) length);

    for (size_t i = 0; i < (size_t) length; ++i)
    {
        s.mid[i] = (float) ((l[i] + r[i]) * 0.5);
        s.side[i] = (float) ((l[i] - r[i]) * 0.5);
    }

    const std::vector<double>* work[2] { midSide ? &s.mid : &s.left, midSide ? &s.side : &s.right };
    const SectionSettings* sections[2] { &sectionOne, &sectionTwo };
    std::vector<double>* sums[2] { s.sum1, s.sum2 };

    for (int section = 0; section < 2; ++section)
        for (int ch = 0; ch < 2; ++ch)
        {
            sums[section][ch].assign ((size_t) length, 0.0);

            for (int b = 1; b <= 3; ++b)
            {
                const auto& setting = (*sections[section])[(size_t) b - 1];
                const auto y = convolve (*work[ch], responseOf (bank, b, setting));

                for (size_t i = 0; i < y.size(); ++i)
                    sums[section][ch][i] += y[i] * makeUpGain (b, setting);
            }
        }

    // The routing table.
    const auto s1 = c.solo1 ? 1.0 : 0.0, s2 = c.solo2 ? 1.0 : 0.0;
    const juce::String mode (c.mode);
    auto expected = [&] (int channel, size_t i) -> double
    {
        if (c.link && (mode == "M" || mode == "S"))
        {
            if (c.solo1 && c.solo2) return channel == 0 ? s.sum1[0][i] + s.sum2[1][i] : s.sum1[0][i] - s.sum2[1][i];
            if (c.solo1) return s.sum1[0][i];
            if (c.solo2) return s.sum2[1][i];
            return 0.0;
        }

        if (c.link && (mode == "L" || mode == "R"))
            return channel == 0 ? s1 * s.sum1[0][i] : s2 * s.sum2[1][i];

        if (mode == "A")
            return channel == 0 ? s1 * s.sum1[0][i] : s2 * s.sum1[1][i];

        if (mode == "M") return s1 * s.sum1[0][i] + (channel == 0 ? 1.0 : -1.0) * s2 * s.side[i];
        if (mode == "S") return s1 * s.mid[i] + (channel == 0 ? 1.0 : -1.0) * s2 * s.sum2[1][i];
        if (mode == "L") return channel == 0 ? s1 * s.sum1[0][i] : s2 * s.right[i];
        return channel == 0 ? s1 * s.left[i] : s2 * s.sum2[1][i]; // R
    };

    const double outputGain[2] { trimGain (sampleRate), trimGain (sampleRate) * std::pow (10.0, 0.05 * -2.0) };

    for (int ch = 0; ch < 2; ++ch)
    {
        double worst = 0.0, peak = 0.0;

        for (int i = compareFrom; i < length; ++i)
        {
            const auto want = expected (ch, (size_t) i) * outputGain[ch];
            worst = std::max (worst, std::abs (want - output.getSample (ch, i)));
            peak = std::max (peak, std::abs (want));
        }

        EXPECT_LT (worst, 2e-5 + 1e-4 * peak) << "channel " << ch << ", peak " << peak;
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, Routing,
    ::testing::Values (RouteCase { "LinkedMidSideBothSolos", "M", true, true, true },
                       RouteCase { "LinkedMidSideSolo1", "S", true, true, false },
                       RouteCase { "LinkedMidSideSolo2", "M", true, false, true },
                       RouteCase { "LinkedMidSideNoSolo", "M", true, false, false },
                       RouteCase { "LinkedLeftRight", "L", true, true, true },
                       RouteCase { "LinkedLeftRightSolo2", "R", true, false, true },
                       RouteCase { "LinkedAll", "A", true, true, true },
                       RouteCase { "Mid", "M", false, true, true },
                       RouteCase { "Side", "S", false, true, true },
                       RouteCase { "SideSolo1", "S", false, true, false },
                       RouteCase { "Left", "L", false, true, true },
                       RouteCase { "Right", "R", false, true, true },
                       RouteCase { "AllSolo2Off", "A", false, true, false }),
    CaseName());
} // namespace
