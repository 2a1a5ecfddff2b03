#include "ResponseDesigner.h"
#include "DeterministicMath.h"

#include <algorithm>
#include <stdexcept>

namespace plenvox::bankgen
{
namespace
{
    constexpr int latestPeak = 44;     // the main peak may lie no later than this sample
    // Raised-cosine taper of the minimum-phase response: 1 up to taperStart, 0 from taperEnd;
    // the samples from taperEnd to the end of the response are zero.
    constexpr int taperStart = 1300;
    constexpr int taperEnd = 2220;
    constexpr double fullScale = 8388607.0;
    constexpr double maxLateEnergy = 0.028; // share of the energy allowed from lateEnergyStart on
    // Where the late energy is counted from: 87 samples before the bank's bound of about 3 % of
    // the energy after sample 1152. The designs were fitted with this margin, and keeping it keeps
    // every one of them as it was.
    constexpr int lateEnergyStart = 1152 - 87;
    constexpr double maxShapeError = 1.5;   // dB by which a widened bell may miss its shape

    // Half-gain widths in octaves of the four bells: { cut, boost }.
    struct BellWidth { const char* type; double cut; double boost; };
    constexpr BellWidth bellWidths[] = {
        { "B",  2.7, 3.7 },
        { "MB", 1.3, 2.0 },
        { "MS", 0.7, 1.0 },
        { "S",  0.3, 0.3 },
    };

    // How much of its gain a type applies at the ends of the range, { cut, boost }, as a
    // fraction; 1 wherever a frequency is not listed. Narrow bells act less at 30 and 60 Hz, the
    // low shelf less outside 120 Hz to 1 kHz and the high shelf less below 240 Hz.
    struct Amount { const char* type; int frequency; double cut; double boost; };
    constexpr Amount amounts[] = {
        { "S",     30, 0.20, 0.60 }, { "S",     60, 0.50, 0.65 },
        { "MS",    30, 0.50, 0.75 }, { "MS",    60, 0.75, 0.80 },
        { "MB",    30, 0.80, 0.90 }, { "MB",    60, 0.90, 1.00 },
        { "LE",    30, 0.60, 0.60 }, { "LE",    60, 0.85, 0.85 },
        { "LE",  2000, 0.85, 0.85 }, { "LE",  4000, 0.65, 0.65 },
        { "LE",  6000, 0.50, 0.50 }, { "LE",  8000, 0.40, 0.40 },
        { "LE", 12000, 0.30, 0.30 }, { "LE", 16000, 0.20, 0.20 },
        { "HE",    30, 0.25, 0.25 }, { "HE",    60, 0.40, 0.40 },
        { "HE",   120, 0.60, 0.60 },
    };

    bool isBell (const std::string& type) { return type != "LE" && type != "HE"; }

    double bellWidth (const std::string& type, double gainDb)
    {
        for (const auto& w : bellWidths)
            if (type == w.type)
                return gainDb < 0.0 ? w.cut : w.boost;
        return 0.0;
    }

    double amount (const std::string& type, int frequency, double gainDb)
    {
        for (const auto& a : amounts)
            if (type == a.type && frequency == a.frequency)
                return gainDb < 0.0 ? a.cut : a.boost;
        return 1.0;
    }

    // Half-gain widths in octaves of the low band's bells, at 4 and at 20 dB of gain magnitude,
    // { cut at 4, cut at 20, boost at 4, boost at 20 }; in between the width moves in a straight
    // line. The stated widths need more ringing than a response holds below 240 Hz, most for the
    // narrow types and strong boosts, so the widths there grow towards 30 Hz and with the boost,
    // keeping each type at least a fifth narrower than the next wider one from 60 Hz up. At
    // 30 Hz a shallow dip cannot be narrow at all: the cuts narrow as they deepen.
    struct LowBellWidth { const char* type; int frequency; double cut4, cut20, boost4, boost20; };
    constexpr LowBellWidth lowBellWidths[] = {
        { "B",   30, 4.6,  3.9,  3.7,  3.7  }, { "MB",  30, 4.4,  3.5,  3.0,  3.0  },
        { "MS",  30, 4.2,  3.3,  2.4,  2.4  }, { "S",   30, 3.6,  3.1,  2.0,  2.0  },
        { "B",   60, 3.5,  3.5,  3.7,  4.4  }, { "MB",  60, 2.4,  2.4,  2.6,  3.4  },
        { "MS",  60, 1.75, 1.75, 1.9,  2.6  }, { "S",   60, 1.35, 1.35, 1.5,  2.1  },
        { "B",  120, 2.7,  2.7,  3.7,  3.7  }, { "MB", 120, 1.6,  1.6,  2.2,  2.2  },
        { "MS", 120, 1.0,  1.0,  1.4,  1.65 }, { "S",  120, 0.6,  0.6,  1.1,  1.45 },
    };

    double lowBellWidth (const std::string& type, int frequency, double gainDb)
    {
        const auto t = (std::abs (gainDb) - 4.0) / 16.0;
        for (const auto& w : lowBellWidths)
            if (type == w.type && frequency == w.frequency)
                return gainDb < 0.0 ? w.cut4 + t * (w.cut20 - w.cut4) : w.boost4 + t * (w.boost20 - w.boost4);
        return 0.0;
    }

    // Piecewise linear in log frequency through the high-frequency roll-off of the colour curve.
    struct Point { double frequency; double db; };
    constexpr Point rollOff[] = {
        { 8000.0, 0.0 }, { 11000.0, -2.0 }, { 16000.0, -13.0 }, { 20000.0, -33.0 },
        { 24000.0, -63.0 }, { 28000.0, -90.0 },
    };
}

ResponseDesigner::ResponseDesigner()
{
    twiddles.resize ((size_t) fftSize / 2);
    for (size_t k = 0; k < twiddles.size(); ++k)
    {
        double s = 0.0, c = 0.0;
        detSinCos (-2.0 * pi * (double) k / (double) fftSize, s, c);
        twiddles[k] = { c, s };
    }

    taper.assign ((size_t) responseLength, 0.0);
    for (int n = 0; n < responseLength; ++n)
    {
        if (n < taperStart)
        {
            taper[(size_t) n] = 1.0;
        }
        else if (n < taperEnd)
        {
            double s = 0.0, c = 0.0;
            detSinCos (pi * (double) (n - taperStart) / (double) (taperEnd - taperStart), s, c);
            taper[(size_t) n] = 0.5 * (1.0 + c);
        }
    }

    // 20 Hz to 20 kHz in 1/48 octave; the extended grid goes on down to 4 Hz in the same steps.
    audible = makeGrid (20.0, 481);
    extended = makeGrid (4.0, 481 + 112);
}

ResponseDesigner::Grid ResponseDesigner::makeGrid (double lowest, int numPoints) const
{
    Grid grid;
    for (int i = 0; i < numPoints; ++i)
        grid.frequencies.push_back (lowest * detExp2 ((double) i / 48.0 * detLog2 (1000.0) / 10.0));

    for (auto f : grid.frequencies)
        for (int n = 0; n < responseLength; ++n)
        {
            const auto turns = f * (double) n / sampleRate;
            double s = 0.0, c = 0.0;
            detSinCos (-2.0 * pi * (turns - std::floor (turns)), s, c);
            grid.cosines.push_back (c);
            grid.sines.push_back (s);
        }

    grid.zeroDb = spectrumDb (designTapered ({ "B", 1000.0, 0.0, 1.0 }), grid);
    return grid;
}

double ResponseDesigner::colourDb (double frequency)
{
    // First-order high-pass at 76 Hz: -12 dB at 20 Hz, -2 dB at 100 Hz against the plateau.
    // Held at -40 dB towards DC, which keeps the log spectrum smooth for the cepstrum.
    const auto highPass = frequency <= 0.0 ? -40.0
                                           : std::max (-40.0, -10.0 * detLog (1.0 + (76.0 / frequency) * (76.0 / frequency)) / ln10);

    double lowPass = 0.0;
    const auto last = std::size (rollOff) - 1;
    if (frequency >= rollOff[last].frequency)
    {
        lowPass = rollOff[last].db;
    }
    else if (frequency > rollOff[0].frequency)
    {
        size_t i = 0;
        while (frequency > rollOff[i + 1].frequency)
            ++i;
        const auto t = detLog (frequency / rollOff[i].frequency) / detLog (rollOff[i + 1].frequency / rollOff[i].frequency);
        lowPass = rollOff[i].db + t * (rollOff[i + 1].db - rollOff[i].db);
    }

    return std::max (-100.0, highPass + lowPass);
}

double ResponseDesigner::typeDb (const Shape& shape, double frequency)
{
    if (shape.gainDb == 0.0)
        return 0.0;

    if (frequency <= 0.0)
        return shape.type == "LE" ? shape.gainDb : 0.0;

    const auto octaves = detLog2 (frequency / shape.frequency);

    if (shape.type == "LE")
        return shape.gainDb / (1.0 + detExp2 (3.0 * octaves));

    if (shape.type == "HE")
        return shape.gainDb / (1.0 + detExp2 (-3.0 * octaves));

    if (shape.secondOrder)
    {
        // Second-order peaking filter: its gain in dB falls to half at +-width/2 octaves, it is
        // symmetric in log frequency and flat towards DC, so its ringing stays short.
        const auto a2 = detPow10 (shape.gainDb / 20.0);
        const auto h = 0.5 * ln2 * shape.widthOctaves;
        const auto invQ = detExp (h) - detExp (-h);
        const auto w = frequency / shape.frequency;
        const auto v = w - 1.0 / w;
        const auto num = v * v + a2 * invQ * invQ;
        const auto den = v * v + invQ * invQ / a2;
        return 10.0 * detLog (num / den) / ln10;
    }

    // Gaussian bell in log frequency, half its gain at +-width/2.
    const auto t = octaves / shape.widthOctaves;
    return shape.gainDb * detExp (-4.0 * ln2 * t * t);
}

void ResponseDesigner::fft (std::vector<Complex>& data, bool inverse) const
{
    const auto n = (size_t) fftSize;

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto half = length / 2;
        const auto stride = n / length;
        for (size_t start = 0; start < n; start += length)
        {
            for (size_t k = 0; k < half; ++k)
            {
                auto w = twiddles[k * stride];
                if (inverse)
                    w = std::conj (w);
                const auto a = data[start + k];
                const auto b = data[start + k + half];
                // Written out so that no library complex multiply (with its NaN checks) is involved.
                const Complex bw { b.real() * w.real() - b.imag() * w.imag(),
                                   b.real() * w.imag() + b.imag() * w.real() };
                data[start + k] = { a.real() + bw.real(), a.imag() + bw.imag() };
                data[start + k + half] = { a.real() - bw.real(), a.imag() - bw.imag() };
            }
        }
    }
}

std::vector<double> ResponseDesigner::designTapered (const Shape& shape) const
{
    const auto n = (size_t) fftSize;
    std::vector<Complex> work (n);

    // Log magnitude (nepers) of the target, even in frequency.
    for (size_t k = 0; k <= n / 2; ++k)
    {
        const auto f = (double) k * sampleRate / (double) n;
        const auto db = colourDb (f) + typeDb (shape, f);
        work[k] = { db * ln10 / 20.0, 0.0 };
        if (k > 0 && k < n / 2)
            work[n - k] = work[k];
    }

    // Real cepstrum, folded onto positive quefrencies: the log spectrum of the minimum-phase filter.
    fft (work, true);
    for (size_t k = 0; k < n; ++k)
    {
        const auto c = work[k].real() / (double) n;
        const auto weight = (k == 0 || k == n / 2) ? 1.0 : (k < n / 2 ? 2.0 : 0.0);
        work[k] = { c * weight, 0.0 };
    }
    fft (work, false);

    for (auto& x : work)
    {
        double s = 0.0, c = 0.0;
        detSinCos (x.imag(), s, c);
        const auto magnitude = detExp (x.real());
        x = { magnitude * c, magnitude * s };
    }
    fft (work, true);

    std::vector<double> response ((size_t) responseLength);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = work[i].real() / (double) n * taper[i];

    return response;
}

std::vector<double> ResponseDesigner::spectrumDb (const std::vector<double>& response, const Grid& grid) const
{
    // Direct DFT at the measuring frequencies: exact where narrow notches fall between FFT bins.
    std::vector<double> db;
    db.reserve (grid.frequencies.size());
    const auto length = response.size();
    for (size_t k = 0; k < grid.frequencies.size(); ++k)
    {
        const auto* c = grid.cosines.data() + k * length;
        const auto* s = grid.sines.data() + k * length;
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            re += response[i] * c[i];
            im += response[i] * s[i];
        }
        db.push_back (10.0 * detLog (std::max (re * re + im * im, 1.0e-30)) / ln10);
    }
    return db;
}

ResponseDesigner::Measurement ResponseDesigner::measure (const std::vector<double>& spectrum, const Shape& shape, const Grid& grid) const
{
    const auto count = spectrum.size();
    std::vector<double> change (count);
    for (size_t i = 0; i < count; ++i)
        change[i] = spectrum[i] - grid.zeroDb[i];

    // The level far from where the type acts.
    size_t farIndex = 0;
    if (shape.type == "LE")
        farIndex = count - 1;
    else if (shape.type == "B" || shape.type == "MB" || shape.type == "MS" || shape.type == "S")
        farIndex = detLog (shape.frequency / 20.0) > detLog (20000.0 / shape.frequency) ? 0 : count - 1;

    size_t peak = 0;
    for (size_t i = 0; i < count; ++i)
    {
        change[i] -= change[farIndex];
        if (std::abs (change[i]) > std::abs (change[peak]))
            peak = i;
    }

    Measurement m;
    m.effectDb = change[peak];

    // Half-gain crossings on both sides of the peak, in octaves.
    const auto half = std::abs (m.effectDb) * 0.5;
    const auto crossing = [&] (int direction) {
        auto i = (long) peak;
        while (i + direction >= 0 && i + direction < (long) count && std::abs (change[(size_t) (i + direction)]) > half)
            i += direction;
        if (i + direction < 0 || i + direction >= (long) count)
            return detLog2 (grid.frequencies[(size_t) i]);
        const auto a = std::abs (change[(size_t) i]);
        const auto b = std::abs (change[(size_t) (i + direction)]);
        const auto t = (a - half) / (a - b);
        const auto la = detLog2 (grid.frequencies[(size_t) i]);
        const auto lb = detLog2 (grid.frequencies[(size_t) (i + direction)]);
        return la + t * (lb - la);
    };
    m.widthOctaves = crossing (1) - crossing (-1);
    return m;
}

std::vector<int32_t> ResponseDesigner::finish (const std::vector<double>& tapered) const
{
    size_t peak = 0;
    for (size_t i = 0; i < tapered.size(); ++i)
        if (std::abs (tapered[i]) > std::abs (tapered[peak]))
            peak = i;

    if (peak > (size_t) latestPeak)
        throw std::runtime_error ("main peak too late");

    // No delay: the response sounds from its first sample, so a band adds no latency.
    const auto scale = fullScale / std::abs (tapered[peak]);
    std::vector<int32_t> samples ((size_t) responseLength, 0);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto v = std::nearbyint (tapered[i] * scale);
        samples[i] = (int32_t) std::clamp (v, -fullScale, fullScale);
    }

    if (samples[0] == 0)
        throw std::runtime_error ("response does not start at its first sample");

    return samples;
}

std::vector<int32_t> ResponseDesigner::designLowBell (const ResponseKey& key) const
{
    const auto gain = (double) key.gainDb;
    const auto target = gain * amount (key.type, key.frequency, gain);
    Shape shape { key.type, (double) key.frequency, target, lowBellWidth (key.type, key.frequency, gain), true };

    // At 30 Hz a boost cannot be held to a bell: a response this short smears it down to DC,
    // however it is drawn. It is given its gain where it is heard, from 20 Hz up, and its
    // drawn width. The shallow dips of the narrowest type settle below their frequency, so
    // they are drawn a little higher.
    if (key.frequency == 30 && gain > 0.0)
        return finish (fitGain (shape, target, 0.0, audible));

    if (key.frequency == 30 && key.type == "S")
        shape.frequency *= 1.15;

    return finish (fitGain (shape, target, shape.widthOctaves, extended));
}

std::vector<int32_t> ResponseDesigner::design (const ResponseKey& key) const
{
    if (isBell (key.type) && key.frequency < 240 && key.gainDb != 0)
        return designLowBell (key);

    const auto gain = (double) key.gainDb;
    const auto target = gain * amount (key.type, key.frequency, gain);
    const auto nominalWidth = bellWidth (key.type, gain);

    // Bells keep their stated width where the response is long enough to hold it: from 240 Hz
    // up, except a boost of the narrowest bell at 240 Hz, whose 0.3 octaves would need about
    // 20 ms of ringing. That one would ring far beyond the response's end, and cutting it off
    // would leave ripples in the spectrum: it is made at least 40 Hz wide, and widened further
    // while too much of its energy comes late or the tapered response misses the intended bell
    // by more than maxShapeError. (The bells below 240 Hz are drawn by designLowBell.)
    const auto bell = isBell (key.type);
    const auto fitWidth = bell && key.frequency >= 240 && ! (key.type == "S" && key.frequency < 500 && gain > 0.0);
    const auto mayWiden = bell && ! fitWidth;

    Shape shape { key.type, (double) key.frequency, target, nominalWidth };
    if (mayWiden)
        shape.widthOctaves = std::max (nominalWidth, detLog2 (1.0 + 40.0 / (double) key.frequency));

    if (key.gainDb == 0)
        return finish (designTapered (shape));

    std::vector<double> response;
    for (int widening = 0; widening < 30; ++widening)
    {
        response = fitGain (shape, target, fitWidth ? nominalWidth : 0.0, audible);
        if (! mayWiden
            || (lateEnergyShare (response) <= maxLateEnergy && shapeErrorDb (response, shape, target) <= maxShapeError))
            break;
        shape.widthOctaves *= 1.1;
    }

    return finish (response);
}

std::vector<double> ResponseDesigner::fitGain (Shape& shape, double target, double targetWidth, const Grid& grid) const
{
    // The design gain is refined until the tapered response changes the spectrum by the target
    // against its 0 dB sibling: regula falsi once a bracket is known (where tapering smooths a
    // narrow bell the change grows faster than the gain), proportional steps before. A target
    // width, when given, is approached by damped steps at the same time.
    double below = 0.0, above = 0.0, effectBelow = 0.0, effectAbove = 0.0;
    bool haveAbove = false;
    const auto wanted = std::abs (target);

    auto response = designTapered (shape);
    // The low band's bells move in gain and width together and take longer to settle.
    const auto iterations = shape.secondOrder ? 40 : 16;
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        const auto m = measure (spectrumDb (response, grid), shape, grid);
        const auto effect = m.effectDb * target > 0.0 ? std::abs (m.effectDb) : 0.0;
        const auto widthDone = targetWidth <= 0.0 || std::abs (m.widthOctaves / targetWidth - 1.0) < 0.01;
        if (std::abs (effect - wanted) < 0.05 && widthDone)
            break;

        const auto magnitude = std::abs (shape.gainDb);
        if (effect < wanted)
        {
            below = magnitude;
            effectBelow = effect;
        }
        else
        {
            above = magnitude;
            effectAbove = effect;
            haveAbove = true;
        }

        auto next = magnitude * std::clamp (wanted / std::max (effect, 1.0e-3), 0.5, 2.0);
        if (haveAbove && above > below && effectAbove > effectBelow)
            next = below + (above - below) * (wanted - effectBelow) / (effectAbove - effectBelow);
        shape.gainDb = target < 0.0 ? -next : next;

        if (targetWidth > 0.0 && m.widthOctaves > 0.0)
        {
            shape.widthOctaves *= std::pow (targetWidth / m.widthOctaves, 0.7);
            if (shape.secondOrder)
                shape.widthOctaves = std::clamp (shape.widthOctaves, 0.5 * targetWidth, 1.5 * targetWidth);
            haveAbove = false; // the bracket belongs to the old width
        }

        response = designTapered (shape);
    }

    return response;
}

double ResponseDesigner::shapeErrorDb (const std::vector<double>& response, const Shape& shape, double target) const
{
    // Largest difference between the tapered response's change against the 0 dB response and
    // the intended bell of the target gain, both taken from the level at the far end.
    const auto spectrum = spectrumDb (response, audible);
    const auto count = spectrum.size();
    const auto farIndex = detLog (shape.frequency / 20.0) > detLog (20000.0 / shape.frequency) ? 0 : count - 1;

    Shape ideal = shape;
    ideal.gainDb = target;
    const auto farChange = spectrum[farIndex] - audible.zeroDb[farIndex];
    const auto farIdeal = typeDb (ideal, audible.frequencies[farIndex]);

    double error = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const auto change = spectrum[i] - audible.zeroDb[i] - farChange;
        error = std::max (error, std::abs (change - (typeDb (ideal, audible.frequencies[i]) - farIdeal)));
    }
    return error;
}

double ResponseDesigner::lateEnergyShare (const std::vector<double>& response)
{
    double total = 0.0, late = 0.0;
    for (size_t i = 0; i < response.size(); ++i)
    {
        const auto e = response[i] * response[i];
        total += e;
        if (i >= (size_t) lateEnergyStart)
            late += e;
    }
    return total > 0.0 ? late / total : 0.0;
}

std::vector<double> ResponseDesigner::magnitudeDb (const std::vector<int32_t>& samples,
                                                   const std::vector<double>& frequencies) const
{
    // Direct DFT, the phasor advanced by rotation (this serves the plot only).
    std::vector<double> db;
    for (auto f : frequencies)
    {
        double stepSin = 0.0, stepCos = 0.0;
        detSinCos (-2.0 * pi * f / sampleRate, stepSin, stepCos);
        double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
        for (auto x : samples)
        {
            const auto v = (double) x / 8388608.0;
            re += v * c;
            im += v * s;
            const auto nextC = c * stepCos - s * stepSin;
            s = c * stepSin + s * stepCos;
            c = nextC;
        }
        db.push_back (10.0 * detLog (std::max (re * re + im * im, 1.0e-30)) / ln10);
    }
    return db;
}
} // namespace plenvox::bankgen
