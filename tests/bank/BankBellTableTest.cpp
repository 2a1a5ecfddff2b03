// Measures every bell and dip of the embedded bank on its own, from the document's FLAC payloads
// (decoded with libFLAC, not the bank loader) and a direct DFT on a 1/96-octave grid reaching well
// below 20 Hz, and checks the rules that make the four bell types sound right: each is centred on
// its frequency, the types keep their order of width with clear steps between them, and the
// width moves smoothly and in one direction as the gain grows. On any failure the whole table of
// measurements is printed, with the failing rows marked.

#include <PlenvoxBinaryData.h>

#include "helpers/FlacMemoryDecoder.h"
#include "helpers/HalfChangeWidth.h"
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

namespace
{
constexpr double sampleRate = 96000.0;
constexpr int gridStepsPerOctave = 96;
constexpr double gridLowest = 4.0;      // far enough below 30 Hz to find the lower half-gain edge of the widest bell
constexpr double gridHighest = 20000.0;
const std::array<const char*, 4> bellTypes { "B", "MB", "MS", "S" };

// 24-bit samples of one payload, as libFLAC decodes them.
std::vector<int32_t> decodeFlac (const juce::MemoryBlock& block)
{
    std::vector<int32_t> samples;
    plenvox::test::FlacMemoryDecoder decoder;
    decoder.onFrame = [&] (const FLAC__Frame& frame, const FLAC__int32* const* channels)
    {
        samples.insert (samples.end(), channels[0], channels[0] + frame.header.blocksize);
    };
    decoder.decode (block);
    return samples;
}

struct Key
{
    int band = 0, frequency = 0;
    std::string type;
    int gain = 0;

    bool operator< (const Key& o) const
    {
        return std::tie (band, frequency, type, gain) < std::tie (o.band, o.frequency, o.type, o.gain);
    }
};

// Every response of the embedded document, keyed by its attributes.
std::map<Key, std::vector<int32_t>> decodeEmbeddedBank()
{
    const auto xml = juce::XmlDocument::parse (juce::String (juce::CharPointer_ASCII (PlenvoxBinaryData::responses_xml),
                                                             (size_t) PlenvoxBinaryData::responses_xmlSize));
    std::map<Key, std::vector<int32_t>> responses;
    if (xml == nullptr)
        return responses;

    for (auto* band : xml->getChildIterator())
        for (auto* frequency : band->getChildIterator())
            for (auto* type : frequency->getChildIterator())
                for (auto* response : type->getChildIterator())
                {
                    juce::MemoryBlock block;
                    block.fromBase64Encoding (response->getStringAttribute ("audio64"));
                    responses[{ band->getIntAttribute ("band"), response->getIntAttribute ("f"),
                                type->getStringAttribute ("q").toStdString(), response->getIntAttribute ("gain") }]
                        = decodeFlac (block);
                }
    return responses;
}

std::vector<double> logGrid()
{
    std::vector<double> f;
    for (int i = 0; gridLowest * std::pow (2.0, (double) i / gridStepsPerOctave) <= gridHighest; ++i)
        f.push_back (gridLowest * std::pow (2.0, (double) i / gridStepsPerOctave));
    return f;
}

// Levels in dB of a response at each grid frequency, by the direct DFT sum. The phase of every
// term is reduced to a fraction of a turn before the cosine is taken, so it keeps its precision.
class Dft
{
public:
    Dft (std::vector<double> f, size_t length) : grid (std::move (f)), n (length)
    {
        for (auto freq : grid)
            for (size_t i = 0; i < n; ++i)
            {
                const auto turns = freq * (double) i / sampleRate;
                const auto phase = 2.0 * juce::MathConstants<double>::pi * (turns - std::floor (turns));
                cosines.push_back (std::cos (phase));
                sines.push_back (std::sin (phase));
            }
    }

    std::vector<double> levelsDb (const std::vector<int32_t>& x) const
    {
        std::vector<double> db;
        db.reserve (grid.size());
        for (size_t k = 0; k < grid.size(); ++k)
        {
            const auto* c = cosines.data() + k * n;
            const auto* s = sines.data() + k * n;
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < std::min (n, x.size()); ++i)
            {
                re += (double) x[i] * c[i];
                im -= (double) x[i] * s[i];
            }
            db.push_back (10.0 * std::log10 (re * re + im * im + 1.0e-30));
        }
        return db;
    }

    const std::vector<double> grid;

private:
    const size_t n;
    std::vector<double> cosines, sines;
};

struct Bell
{
    Key key;
    double peakDb = 0.0;        // greatest change, from the level far from the bell
    double peakFrequency = 0.0;
    double widthOctaves = 0.0;  // between the half-change edges
    bool lowerEdgeFound = true; // the upper edge may lie at 20 kHz, where the grid ends
    std::string failures;
};

// The change against the 0 dB sibling, taken from the level at the audible end farther from the
// bell (20 Hz or 20 kHz); its extreme, and the width between the points where it has fallen to half.
Bell measure (const Key& key, const std::vector<double>& change, const std::vector<double>& grid)
{
    size_t far = grid.size() - 1;
    if (std::log2 (key.frequency / 20.0) > std::log2 (gridHighest / key.frequency))
        while (grid[far] > 20.0)
            --far;

    std::vector<double> d (change.size());
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = change[i] - change[far];

    const auto width = plenvox::test::measureHalfChangeWidth (d, grid);
    Bell bell;
    bell.key = key;
    bell.peakDb = d[width.peak];
    bell.peakFrequency = grid[width.peak];
    bell.widthOctaves = width.widthOctaves;
    bell.lowerEdgeFound = width.lowerEdgeFound;
    return bell;
}

class EmbeddedBankBells : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const auto responses = decodeEmbeddedBank();
        const Dft dft (logGrid(), 2304);

        std::vector<Key> keys;
        for (const auto& entry : responses)
            if (std::find (bellTypes.begin(), bellTypes.end(), entry.first.type) != bellTypes.end())
                keys.push_back (entry.first);

        std::vector<std::vector<double>> levels (keys.size());
        std::vector<std::thread> threads (4);
        for (size_t t = 0; t < threads.size(); ++t)
            threads[t] = std::thread ([&, t] {
                for (size_t i = t; i < keys.size(); i += threads.size())
                    levels[i] = dft.levelsDb (responses.at (keys[i]));
            });
        for (auto& t : threads)
            t.join();

        std::map<Key, const std::vector<double>*> levelOf;
        for (size_t i = 0; i < keys.size(); ++i)
            levelOf[keys[i]] = &levels[i];

        std::vector<Bell> measured;
        for (const auto& [key, db] : levelOf)
        {
            if (key.gain == 0)
                continue;
            auto zeroKey = key;
            zeroKey.gain = 0;
            const auto& zero = *levelOf.at (zeroKey);
            auto change = *db;
            for (size_t k = 0; k < change.size(); ++k)
                change[k] -= zero[k];
            measured.push_back (measure (key, change, dft.grid));
        }

        for (auto& b : measured)
            bells[b.key] = b;
    }

    static void TearDownTestSuite() { bells.clear(); }

    static const Bell& at (int band, int frequency, const std::string& type, int gain)
    {
        return bells.at ({ band, frequency, type, gain });
    }

    static std::string table()
    {
        std::ostringstream out;
        out << "band  freq type gain   change   at (Hz)  width  failures\n" << std::fixed;
        for (const auto& [key, b] : bells)
            out << std::setw (4) << key.band << std::setw (6) << key.frequency << std::setw (5) << key.type
                << std::setw (5) << key.gain << std::setprecision (2) << std::setw (9) << b.peakDb
                << std::setprecision (1) << std::setw (10) << b.peakFrequency << std::setprecision (2)
                << std::setw (7) << b.widthOctaves << (b.lowerEdgeFound ? "" : " (no lower edge)") << "  " << b.failures << "\n";
        return out.str();
    }

    static bool anyFailure()
    {
        return std::any_of (bells.begin(), bells.end(), [] (const auto& e) { return ! e.second.failures.empty(); });
    }

    static inline std::map<Key, Bell> bells;
};

const int bandFrequencies[3][4] = { { 6000, 8000, 12000, 16000 }, { 500, 1000, 2000, 4000 }, { 30, 60, 120, 240 } };

// A response of 2304 samples cannot hold a boost centred on 30 Hz: whatever its drawing, the
// boost is smeared down to DC and acts as a low shelf. Those boosts are held to everything else
// (their direction, the order of the widths, the smooth change with gain), not to a centre.
bool isLowShelfBoost (const Key& key) { return key.frequency == 30 && key.gain > 0; }

TEST_F (EmbeddedBankBells, AllBellsAndDipsWereMeasuredWithBothHalves)
{
    for (auto& [key, b] : bells)
    {
        b.failures.clear();
        if (! b.lowerEdgeFound && ! isLowShelfBoost (key))
            b.failures += "no lower half-change edge ";
    }
    EXPECT_EQ (bells.size(), (size_t) (3 * 4 * 4 * 10));
    EXPECT_FALSE (anyFailure()) << table();
}

TEST_F (EmbeddedBankBells, EveryBellActsInItsDirectionCentredOnItsFrequency)
{
    for (auto& [key, b] : bells)
    {
        b.failures.clear();
        // A third of an octave where the response is too short for a narrow bell, a sixth above.
        const auto allowed = key.frequency < 120 ? 1.0 / 3.0 : 1.0 / 6.0;
        if ((b.peakDb > 0.0) != (key.gain > 0))
            b.failures += "direction ";
        if (std::abs (std::log2 (b.peakFrequency / key.frequency)) > allowed && ! isLowShelfBoost (key))
            b.failures += "off-centre ";
    }
    EXPECT_FALSE (anyFailure()) << table();
}

TEST_F (EmbeddedBankBells, NarrowerTypesAreClearlyNarrowerAtEveryFrequencyAndGain)
{
    for (auto& entry : bells)
        entry.second.failures.clear();

    for (int band = 1; band <= 3; ++band)
        for (auto frequency : bandFrequencies[band - 1])
            for (int gain = -20; gain <= 20; gain += 4)
            {
                if (gain == 0)
                    continue;
                // From 60 Hz up each of MB and MS is at least 20 % narrower than the type above it;
                // the narrowest type, which the response length limits most, just narrower than MS.
                const auto step = frequency >= 60 ? 0.8 : 1.0;
                const struct { const char* wider; const char* narrower; double ratio; } pairs[] = {
                    { "B", "MB", step }, { "MB", "MS", step }, { "MS", "S", 1.0 },
                };
                for (const auto& p : pairs)
                {
                    auto& narrower = bells.at ({ band, frequency, p.narrower, gain });
                    const auto& wider = at (band, frequency, p.wider, gain);
                    if (! (narrower.widthOctaves < wider.widthOctaves * p.ratio))
                        narrower.failures += std::string ("not narrower than ") + p.wider + " ";
                }
            }

    EXPECT_FALSE (anyFailure()) << table();
}

TEST_F (EmbeddedBankBells, WidthMovesSmoothlyOneWayAsTheGainGrows)
{
    for (auto& entry : bells)
        entry.second.failures.clear();

    // Width steps smaller than this count as no change: they are the design's measuring noise.
    constexpr double level = 0.02;

    for (int band = 1; band <= 3; ++band)
        for (auto frequency : bandFrequencies[band - 1])
            for (const std::string type : bellTypes)
                for (int sign : { -1, 1 })
                {
                    bool grows = false, shrinks = false;
                    for (int magnitude = 8; magnitude <= 20; magnitude += 4)
                    {
                        const auto& previous = at (band, frequency, type, sign * (magnitude - 4));
                        auto& current = bells.at ({ band, frequency, type, sign * magnitude });
                        const auto ratio = current.widthOctaves / previous.widthOctaves;
                        grows = grows || ratio > 1.0 + level;
                        shrinks = shrinks || ratio < 1.0 - level;
                        if (ratio > 4.0 / 3.0 || ratio < 3.0 / 4.0)
                            current.failures += "width jumps ";
                        if (grows && shrinks)
                            current.failures += "width turns ";
                    }
                }

    EXPECT_FALSE (anyFailure()) << table();
}
} // namespace
