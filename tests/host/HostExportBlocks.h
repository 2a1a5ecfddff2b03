// Where Ardour 7.3's export cuts its blocks at 48 kHz with 1024-sample cycles, and the check of a
// 1 kHz tone block by block against the types a render must play, for the host cases.
#pragma once

#include "HostTone.h"

#include <cmath>
#include <set>
#include <sstream>
#include <string>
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

// Where a render must play one type: the blocks that begin at `from` or later and whose window
// ends by `until`, at `amplitude`, the level the bank predicts for the type.
struct TypeStretch
{
    const char* type;
    double amplitude;
    int from, until;
};

// The host blocks of `render` within the stretches whose level of the tone lies more than 0.05 dB
// from their stretch's; empty when every one plays its type. Blocks outside the stretches (a
// band's warm-up after a move) are not checked.
inline std::string blocksOffTheirTypes (const juce::AudioBuffer<float>& render, const std::vector<TypeStretch>& stretches)
{
    std::ostringstream wrong;
    int checked = 0, off = 0;

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int block = firstBlockStart; block + windowOffset + windowLength <= render.getNumSamples(); block += hostBlock)
        {
            const auto start = block + windowOffset;
            const auto end = start + windowLength;

            for (const auto& stretch : stretches)
            {
                if (block < stretch.from || end > stretch.until)
                    continue;

                ++checked;
                const auto measured = measuredToneAmplitude (render, ch, start, end, blockTone);

                if (std::abs (decibels (measured / stretch.amplitude)) > 0.05 && off++ < 8)
                {
                    wrong << "\n  channel " << ch << ", block at " << block << ":";
                    std::set<std::string> named;

                    for (const auto& other : stretches)
                        if (named.insert (other.type).second)
                            wrong << " " << decibels (measured / other.amplitude) << " dB from " << other.type;
                }
            }
        }
    }

    if (off == 0)
        return {};

    std::ostringstream text;
    text << off << " of " << checked << " blocks do not play";

    for (size_t k = 0; k < stretches.size(); ++k)
        text << (k == 0 ? " " : ", ") << stretches[k].type << " from " << stretches[k].from << " to " << stretches[k].until;

    text << "; the first of them:" << wrong.str();
    return text.str();
}
} // namespace plenvox::hosttest
