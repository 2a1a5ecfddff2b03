// Checks that the embedded bank sounds like the equaliser it stands for: every response is
// measured with a direct DFT against its 0 dB sibling and compared with the character the bank is
// built to (gains where a type acts fully, half-gain widths of the bells, the shared 0 dB curve,
// how much the shelves and narrow bells act at the ends of the range) and with its time-domain
// limits (sound from the first sample, main peak, full-scale peak, tail).

#include "engine/ResponseBank.h"
#include "helpers/HalfChangeWidth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace
{
using plenvox::ResponseBank;

constexpr double sampleRate = 96000.0;

// Magnitudes in dB of one response at a fixed set of frequencies, by a direct DFT.
class Dft
{
public:
    explicit Dft (std::vector<double> f, int length) : frequencies (std::move (f)), n (length)
    {
        for (auto freq : frequencies)
            for (int i = 0; i < n; ++i)
            {
                const auto phase = 2.0 * juce::MathConstants<double>::pi * freq * i / sampleRate;
                cosines.push_back (std::cos (phase));
                sines.push_back (std::sin (phase));
            }
    }

    std::vector<double> magnitudeDb (const float* x) const
    {
        std::vector<double> db;
        for (size_t k = 0; k < frequencies.size(); ++k)
        {
            double re = 0.0, im = 0.0;
            const auto* c = cosines.data() + k * (size_t) n;
            const auto* s = sines.data() + k * (size_t) n;
            for (int i = 0; i < n; ++i)
            {
                re += x[i] * c[i];
                im -= x[i] * s[i];
            }
            db.push_back (10.0 * std::log10 (std::max (re * re + im * im, 1.0e-30)));
        }
        return db;
    }

    const std::vector<double> frequencies;

private:
    const int n;
    std::vector<double> cosines, sines;
};

std::vector<double> logGrid (double from, double to, int perOctave)
{
    std::vector<double> f;
    const auto steps = (int) std::ceil (std::log2 (to / from) * perOctave);
    for (int i = 0; i <= steps; ++i)
        f.push_back (std::min (to, from * std::pow (2.0, (double) i / perOctave)));
    return f;
}

bool isBell (const juce::String& type) { return type != "LE" && type != "HE"; }

// The change against the 0 dB sibling where the type acts most, measured from the level far
// from where it acts, and its width in octaves at half that change.
struct Effect
{
    double db = 0.0;
    double widthOctaves = 0.0;
    double atFrequency = 0.0;
};

Effect measureEffect (const std::vector<double>& change, const std::vector<double>& f, const juce::String& type, double nominal)
{
    size_t far = 0;
    if (type == "LE")
        far = f.size() - 1;
    else if (isBell (type))
        far = std::log2 (nominal / f.front()) > std::log2 (f.back() / nominal) ? 0 : f.size() - 1;

    std::vector<double> d (change.size());
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = change[i] - change[far];

    const auto width = plenvox::test::measureHalfChangeWidth (d, f);
    return { d[width.peak], width.widthOctaves, f[width.peak] };
}

// What a response should do: its greatest change (dB) within a tolerance, and for bells where
// the width is stated, the half-gain width in octaves within 20 %.
struct Expectation
{
    double lowDb, highDb;
    double widthOctaves = 0.0;
};

const struct { const char* type; double cut, boost; } bellWidths[] = {
    { "B", 2.7, 3.7 }, { "MB", 1.3, 2.0 }, { "MS", 0.7, 1.0 }, { "S", 0.3, 0.3 },
};

// Stated amounts (dB at +-20 dB) where a type acts less than fully: { type, frequency, cut range, boost range }.
const struct { const char* type; int frequency; double cutLow, cutHigh, boostLow, boostHigh; } partialAt20[] = {
    { "S",     30,  2.0,  6.0, 10.0, 14.0 }, { "S",     60,  8.0, 12.0, 11.0, 15.0 },
    { "LE",  2000, 16.0, 18.0, 16.0, 18.0 }, { "LE",  4000, 12.0, 14.0, 12.0, 14.0 },
    { "LE",  6000,  3.0, 11.0,  3.0, 11.0 }, { "LE",  8000,  3.0, 11.0,  3.0, 11.0 },
    { "LE", 12000,  3.0, 11.0,  3.0, 11.0 }, { "LE", 16000,  3.0, 11.0,  3.0, 11.0 },
    { "HE",    30,  2.0,  7.0,  2.0,  7.0 }, { "HE",    60,  4.0, 12.0,  4.0, 12.0 },
    { "HE",   120,  7.0, 16.0,  7.0, 16.0 },
};

bool actsFully (const juce::String& type, uint32_t band, uint32_t frequency)
{
    if (isBell (type))
        return frequency >= 120;
    if (type == "LE")
        return frequency >= 120 && frequency <= 1000;
    return band == 2 || frequency == 240 || frequency == 6000 || frequency == 8000;
}

std::optional<Expectation> expectationFor (const juce::String& type, uint32_t band, uint32_t frequency, int gain)
{
    const auto g = (double) gain;
    Expectation e { g - 1.0, g + 1.0 };

    // The narrowest bell's boost at 240 Hz would need about 20 ms of ringing to be 0.3 octaves
    // wide, more than a response holds; it is only required to act fully there.
    const auto widthHeld = band == 2 || (frequency == 240 && ! (type == "S" && gain > 0));
    if (isBell (type) && widthHeld)
        for (const auto& w : bellWidths)
            if (type == w.type)
                e.widthOctaves = gain < 0 ? w.cut : w.boost;

    if (actsFully (type, band, frequency))
        return e;

    if (std::abs (gain) == 20)
        for (const auto& p : partialAt20)
            if (type == p.type && frequency == (uint32_t) p.frequency)
                return gain < 0 ? Expectation { -p.cutHigh, -p.cutLow } : Expectation { p.boostLow, p.boostHigh };

    return std::nullopt; // nothing stated: only the direction is checked
}

class EmbeddedBankCharacter : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        bank = std::make_unique<ResponseBank> (sampleRate);
        bank->loadAll();
    }

    static void TearDownTestSuite() { bank.reset(); }

    static inline std::unique_ptr<ResponseBank> bank;
};

TEST_F (EmbeddedBankCharacter, EveryResponseChangesTheSpectrumAsItsTypeAndGainSay)
{
    const Dft dft (logGrid (20.0, 20000.0, 48), 2304);
    std::ostringstream failures;
    int numChecked = 0;

    for (const auto& [band, frequencies] : bank->getResponses())
        for (const auto& [frequency, types] : frequencies)
            for (const auto& [type, gains] : types)
            {
                const auto zero = dft.magnitudeDb (gains.at (0)->getReadPointer (0));

                for (const auto& [gain, buffer] : gains)
                {
                    if (gain == 0)
                        continue;

                    auto change = dft.magnitudeDb (buffer->getReadPointer (0));
                    for (size_t i = 0; i < change.size(); ++i)
                        change[i] -= zero[i];

                    const auto effect = measureEffect (change, dft.frequencies, type, frequency);
                    const auto expected = expectationFor (type, band, frequency, gain);
                    ++numChecked;

                    bool ok = (effect.db > 0.0) == (gain > 0);
                    if (expected)
                    {
                        ok = ok && effect.db >= expected->lowDb && effect.db <= expected->highDb;
                        if (expected->widthOctaves > 0.0)
                            ok = ok && std::abs (effect.widthOctaves / expected->widthOctaves - 1.0) <= 0.2;
                    }

                    if (! ok)
                        failures << std::setw (4) << band << std::setw (7) << frequency << std::setw (4) << type
                                 << std::setw (5) << gain << std::fixed << std::setprecision (2)
                                 << std::setw (9) << effect.db << std::setw (9) << effect.atFrequency
                                 << std::setw (7) << effect.widthOctaves
                                 << (expected ? juce::String::formatted ("   [%.1f, %.1f] dB", expected->lowDb, expected->highDb).toStdString() : std::string ("   sign"))
                                 << (expected && expected->widthOctaves > 0 ? juce::String::formatted (", width %.2f", expected->widthOctaves).toStdString() : std::string())
                                 << "\n";
                }
            }

    EXPECT_EQ (numChecked, 720);
    EXPECT_TRUE (failures.str().empty()) << "band  freq type gain   change       at  width   expected\n" << failures.str();
}

TEST_F (EmbeddedBankCharacter, ZeroDbResponsesShareTheColourCurve)
{
    const struct { double frequency; double db; } points[] = {
        { 20.0, -1.0 }, { 100.0, 9.0 }, { 350.0, 11.0 }, { 1000.0, 11.0 }, { 4000.0, 11.0 },
        { 8000.0, 11.0 }, { 11000.0, 9.0 }, { 16000.0, -2.0 }, { 20000.0, -22.0 },
    };
    std::vector<double> f;
    for (const auto& p : points)
        f.push_back (p.frequency);
    const Dft at (f, 2304);
    const Dft above (logGrid (24000.0, 47900.0, 24), 2304);

    for (const auto& [band, frequencies] : bank->getResponses())
        for (const auto& [frequency, types] : frequencies)
            for (const auto& [type, gains] : types)
            {
                SCOPED_TRACE (juce::String::formatted ("band %u, %u Hz, %s", band, frequency, type.toRawUTF8()).toStdString());
                const auto* x = gains.at (0)->getReadPointer (0);
                const auto db = at.magnitudeDb (x);
                for (size_t i = 0; i < f.size(); ++i)
                    EXPECT_NEAR (db[i], points[i].db, 1.5) << "at " << f[i] << " Hz";

                for (auto d : above.magnitudeDb (x))
                    EXPECT_LT (d, -50.0);
            }
}

TEST_F (EmbeddedBankCharacter, EveryResponseKeepsItsTimeDomainLimits)
{
    std::ostringstream failures;
    for (const auto& [band, frequencies] : bank->getResponses())
        for (const auto& [frequency, types] : frequencies)
            for (const auto& [type, gains] : types)
                for (const auto& [gain, buffer] : gains)
                {
                    const auto* x = buffer->getReadPointer (0);
                    const auto n = buffer->getNumSamples();

                    int leadingZeros = 0;
                    while (leadingZeros < n && x[leadingZeros] == 0.0f)
                        ++leadingZeros;

                    int peak = 0;
                    double energy = 0.0, lateEnergy = 0.0, lateMax = 0.0;
                    for (int i = 0; i < n; ++i)
                    {
                        if (std::abs (x[i]) > std::abs (x[peak]))
                            peak = i;
                        energy += (double) x[i] * x[i];
                        if (i >= 1152)
                            lateEnergy += (double) x[i] * x[i];
                        if (i >= 2000)
                            lateMax = std::max (lateMax, (double) std::abs (x[i]));
                    }

                    const auto fullScale = std::abs (x[peak]) >= 1.0f - 1.0e-6f;
                    const auto lateShare = lateEnergy / energy;

                    // Sound from the first sample: a band adds no latency. The main peak
                    // follows within samples 3 to 44.
                    if (n != 2304 || leadingZeros != 0 || peak < 3 || peak > 44
                        || ! fullScale || lateShare > 0.03 || lateMax > 0.01)
                        failures << band << " " << frequency << " " << type << " " << gain << ": length " << n
                                 << ", zeros " << leadingZeros << ", peak at " << peak << " = " << x[peak]
                                 << ", energy after 1152 " << lateShare * 100.0 << " %, max after 2000 " << lateMax << "\n";
                }

    EXPECT_TRUE (failures.str().empty()) << failures.str();
}
} // namespace
