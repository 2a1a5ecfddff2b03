// Where Ardour 7.3's export cuts its blocks at 48 kHz with 1024-sample cycles, for the host cases
// that check a 1 kHz tone block by block.
#pragma once

#include "HostTone.h"

#include <cmath>
#include <vector>

namespace plenvox::hosttest
{
// The 1 kHz tone at 48 kHz that these cases play, and its period in samples.
constexpr Tone blockTone { 48000.0, 1000.0, 0.1f };
constexpr int period = 48;
static_assert (period * blockTone.frequency == blockTone.sampleRate);

// The export's blocks begin at 256, 1280, … on the timeline, or 16 samples later in either cut
// (see HostRenderDifference.h), which moves a take-over as much.
constexpr int hostBlock = 1024;
constexpr int firstBlockStart = 256;
constexpr int blockShift = 16;

// A window of 20 periods from 32 samples into a block lies in that block in both cuts, so each
// window hears one block.
constexpr int windowOffset = 2 * blockShift;
constexpr int windowLength = 20 * period;
static_assert (windowOffset >= blockShift && windowOffset + windowLength <= hostBlock);

// A band takes a new response over five blocks after the block in which it saw the move.
constexpr int warmUpBlocks = 5;

// The start of the export block that holds timeline sample `sample`.
constexpr int blockHolding (int sample) { return firstBlockStart + (sample - firstBlockStart) / hostBlock * hostBlock; }

// The samples from `from` on at which the tone in channel 0 changes from one period to the next:
// where the band took a response over (rounding stays far below the threshold). A change that
// lasts a period or less counts once.
inline std::vector<int> toneChangesFrom (const juce::AudioBuffer<float>& render, int from)
{
    std::vector<int> changes;
    int last = -2 * period;

    for (int n = juce::jmax (from, period); n < render.getNumSamples(); ++n)
    {
        if (std::abs (render.getSample (0, n) - render.getSample (0, n - period)) <= 1.0e-3f)
            continue;

        if (n - last > period)
            changes.push_back (n);

        last = n;
    }

    return changes;
}
} // namespace plenvox::hosttest
