#pragma once

// Where an impulse's response starts in a rendered signal. The bank's responses are minimum
// phase: they sound from their first sample and peak a few samples later, so the start is the
// first sample that reaches a small share of the response's peak, not the peak itself.

#include <algorithm>
#include <cmath>

namespace plenvox::test
{
/** The first sample from `from` on whose magnitude reaches 1 % (-40 dB) of the largest magnitude
    from `from` to `end`, counted from `from`; -1 when the span is silent. */
inline int impulseOnset (const float* samples, int from, int end)
{
    float peak = 0.0f;
    for (int i = from; i < end; ++i)
        peak = std::max (peak, std::abs (samples[i]));

    if (peak <= 0.0f)
        return -1;

    for (int i = from; i < end; ++i)
        if (std::abs (samples[i]) >= 0.01f * peak)
            return i - from;

    return -1;
}
} // namespace plenvox::test
