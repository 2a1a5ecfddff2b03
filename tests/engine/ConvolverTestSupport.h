#pragma once

// Signals, the double-precision reference convolution and a block-by-block driver shared by the
// convolver tests.

#include "engine/BandConvolver.h"
#include "helpers/SeededRandom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace plenvox::test
{
inline std::vector<float> makeNoise (int length, std::uint64_t seed, float gain = 1.0f)
{
    SeededRandom random (seed);
    std::vector<float> v ((size_t) length);

    for (auto& s : v)
        s = gain * random.nextSigned();

    return v;
}

/** A response of random samples scaled so that its energy is about 1. */
inline std::vector<float> makeResponse (int length, std::uint64_t seed)
{
    return makeNoise (length, seed, length > 0 ? (float) std::sqrt (3.0 / length) : 1.0f);
}

/** y[n] = sum over m of h[m]·x[n - m], in double precision, for n < x.size(). */
inline std::vector<double> referenceConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    const auto numTaps = h.size();

    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        const auto taps = std::min (numTaps, n + 1);

        for (size_t m = 0; m < taps; ++m)
            sum += (double) h[m] * (double) x[n - m];

        y[n] = sum;
    }

    return y;
}

inline juce::AudioBuffer<float> toBuffer (const std::vector<std::vector<float>>& channels)
{
    const auto length = channels.empty() ? 0 : (int) channels[0].size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), length);

    for (int c = 0; c < (int) channels.size(); ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, channels[(size_t) c][(size_t) i]);

    return buffer;
}

/** Runs signal through the convolver in place, in blocks of the given sizes (repeated as needed;
    a size of 0 is a call with no samples).
*/
inline void processInBlocks (BandConvolver& convolver, std::vector<std::vector<float>>& signal, const std::vector<int>& blockSizes)
{
    const auto length = (int) signal[0].size();
    std::vector<float*> pointers (signal.size());
    size_t next = 0;

    for (int start = 0; start < length;)
    {
        const auto size = std::min (blockSizes[next++ % blockSizes.size()], length - start);

        for (size_t c = 0; c < signal.size(); ++c)
            pointers[c] = signal[c].data() + start;

        convolver.process (pointers.data(), (int) signal.size(), size);
        start += size;
    }
}

inline double maxError (const std::vector<float>& actual, const std::vector<double>& expected)
{
    double worst = 0.0;

    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto e = std::abs ((double) actual[i] - expected[i]);

        if (std::isnan (e))
            return e;   // a NaN is the worst error of all; no later sample may hide it

        worst = std::max (worst, e);
    }

    return worst;
}

/** Absolute error allowed against the double-precision reference, for full-scale noise through a
    response of about unit energy (outputs up to about 3): single-precision transforms lose a little
    more with every doubling of the FFT size. The errors measured are about half of this.
*/
inline double toleranceFor (int responseLength)
{
    return 1.0e-7 * (1.0 + std::log2 (1.0 + responseLength));
}
} // namespace plenvox::test
