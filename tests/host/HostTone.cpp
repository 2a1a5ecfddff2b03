/*
 * Predicts and measures the level of one tone for the host tests. The prediction takes the bank's
 * impulse responses of section 1's three bands, evaluates each at the tone's frequency as a
 * complex gain, sums them and scales the magnitude by the output trim and the tone's level. The
 * measurement correlates one channel of a render with the same frequency over a window.
 * makeToneSignal writes the sine that both sides assume.
 */
#include "HostTone.h"

#include <cmath>
#include <complex>

namespace plenvox::hosttest
{
namespace
{
// The complex gain of a response at the tone.
std::complex<double> toneGainOf (const juce::AudioBuffer<float>& response, const Tone& tone)
{
    // Radians per sample: 1000 Hz at 48000 Hz gives about 0.1309.
    const auto omega = 2.0 * juce::MathConstants<double>::pi * tone.frequency / tone.sampleRate;
    std::complex<double> h;

    // Only channel 0 of the response is used; the sum is its transform at omega, so phase is kept.
    for (int n = 0; n < response.getNumSamples(); ++n)
        h += (double) response.getSample (0, n) * std::polar (1.0, -omega * n);

    return h;
}
} // namespace

double predictedToneAmplitude (const ResponseBank& bank, const Tone& tone,
                               std::uint32_t middleFrequency, const char* middleType, int middleGainDb)
{
    // The high and low bands at their defaults: 6000 Hz and 30 Hz, type LE, 0 dB.
    const auto& high = *bank.getBandResponses (1).at (6000).at ("LE").at (0);
    const auto& middle = *bank.getBandResponses (2).at (middleFrequency).at (middleType).at (middleGainDb);
    const auto& low = *bank.getBandResponses (3).at (30).at ("LE").at (0);
    // 10^-0.15 ≈ 0.708, a 3 dB cut in amplitude, given to the middle and low bands but not the
    // high one.
    const auto minus3Db = std::pow (10.0, -0.15);
    // The bands are summed as complex gains, so their phases can add or cancel before the
    // magnitude is taken.
    const auto sum = toneGainOf (high, tone) + toneGainOf (middle, tone) * minus3Db + toneGainOf (low, tone) * minus3Db;
    const auto trimAt48kDb = -10.5;
    // -10.5 dB scales the magnitude by about 0.2985.
    return std::abs (sum) * std::pow (10.0, 0.05 * trimAt48kDb) * tone.level;
}

juce::AudioBuffer<float> makeToneSignal (const Tone& tone, int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);

    for (int n = 0; n < numSamples; ++n)
        for (int c = 0; c < 2; ++c)
            signal.setSample (c, n, tone.level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * tone.frequency * n / tone.sampleRate));

    return signal;
}

double measuredToneAmplitude (const juce::AudioBuffer<float>& output, int channel, int start, int end, const Tone& tone)
{
    const auto omega = 2.0 * juce::MathConstants<double>::pi * tone.frequency / tone.sampleRate;
    std::complex<double> sum;

    for (int n = start; n < end; ++n)
        sum += (double) output.getSample (channel, n) * std::polar (1.0, -omega * n);

    // A sine of amplitude A sums to about A·N/2 in this bin over N samples, so doubling and
    // dividing by N gives A back.
    return std::abs (sum) * 2.0 / (end - start);
}
} // namespace plenvox::hosttest
