/*
 * Compares two stereo renders sample by sample and decides whether what differs beyond a tolerance
 * is a band take-over shifted by a fixed number of samples. compareRenders counts and locates the
 * differences on each channel, and describe turns those counts into text. The take-over check
 * splits the renders at the given points. It requires each stretch to hold at most one span of
 * differing samples, exactly the shift long and equal on both channels. It then tests that one
 * render leads the other by a period in every span.
 */
#include "HostRenderDifference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace plenvox::hosttest
{
std::string RenderDifference::describe() const
{
    std::ostringstream text;

    for (int c = 0; c < 2; ++c)
    {
        const auto& d = channels[c];
        text << "channel " << c << ": " << d.beyond << " samples differ by more than " << tolerance;

        // first and last mean something only once a sample went beyond the tolerance, so the range
        // is printed only then.
        if (d.beyond > 0)
            text << " (samples " << d.first << " to " << d.last << ")";

        text << ", " << d.within << " by less; the largest difference is " << d.largest;

        // largestAt stays -1 for a channel that matches to the bit.
        if (d.largestAt >= 0)
            text << " at sample " << d.largestAt;

        text << "\n";
    }

    return text.str();
}

float roundingTolerance (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // getMagnitude takes the absolute peak over all channels, so the louder render counts whatever
    // its sign or channel.
    const auto peak = std::max (a.getMagnitude (0, a.getNumSamples()), b.getMagnitude (0, b.getNumSamples()));
    // The gap to the next float above the peak is one unit in the last place. A peak of 0.3 lies
    // in [0.25, 0.5), where the gap is 2^-25, so the tolerance is 2^-22.
    const auto unitInTheLastPlace = std::nextafter (peak, std::numeric_limits<float>::infinity()) - peak;
    return 8.0f * unitInTheLastPlace;
}

RenderDifference compareRenders (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance)
{
    jassert (a.getNumChannels() >= 2 && b.getNumChannels() >= 2 && a.getNumSamples() == b.getNumSamples());
    RenderDifference result;
    result.tolerance = tolerance;

    for (int c = 0; c < 2; ++c)
    {
        auto& d = result.channels[c];

        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const auto difference = std::abs (a.getSample (c, n) - b.getSample (c, n));

            // Exact matches are skipped, so within counts only samples that really differ.
            if (difference == 0.0f)
                continue;

            // largest is tracked before the tolerance split, so it also covers differences within
            // the tolerance.
            if (difference > d.largest)
            {
                d.largest = difference;
                d.largestAt = n;
            }

            if (difference <= tolerance)
            {
                ++d.within;
                continue;
            }

            // The post-increment tests the old count, so first is set once, at the first sample
            // beyond.
            if (d.beyond++ == 0)
                d.first = n;

            d.last = n;
        }
    }

    return result;
}

std::string unexplainedTakeOverDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                           float tolerance, int period, int shift, int earliest)
{
    return unexplainedTakeOverDifference (a, b, tolerance, period, shift, std::vector<int> { earliest });
}

std::string unexplainedTakeOverDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                           float tolerance, int period, int shift, const std::vector<int>& points)
{
    // Precondition: at least one point, in ascending order, since the stretches below are built
    // from consecutive points.
    jassert (! points.empty() && std::is_sorted (points.begin(), points.end()));
    const auto difference = compareRenders (a, b, tolerance);

    // Nothing beyond the tolerance is rounding alone, and is explained without looking for runs.
    if (! difference.beyondTolerance())
        return {};

    std::ostringstream why;
    const auto fail = [&] (const std::string& reason) { return reason + "\n" + difference.describe(); };
    const auto numSamples = a.getNumSamples();

    // The run of each stretch between two points: from its first sample that differs to its last.
    std::vector<std::pair<int, int>> runs;

    // The loop runs to points.size() inclusive, giving one more stretch than points. With points
    // {4800, 7200} and 9600 samples, the stretches are 0–4799, 4800–7199 and 7200–9599.
    for (size_t k = 0; k <= points.size(); ++k)
    {
        const auto from = k == 0 ? 0 : points[k - 1];
        const auto to = k == points.size() ? numSamples : points[k];
        int first[2] = { -1, -1 }, last[2] = { -1, -1 };

        for (int c = 0; c < 2; ++c)
        {
            for (int n = from; n < to; ++n)
            {
                if (std::abs (a.getSample (c, n) - b.getSample (c, n)) <= tolerance)
                    continue;

                if (first[c] < 0)
                    first[c] = n;

                last[c] = n;
            }
        }

        // A stretch with no difference adds no run: a point whose move took nothing over.
        if (first[0] < 0 && first[1] < 0)
            continue;

        // Any difference before the first point cannot come from a take-over.
        if (k == 0)
        {
            // Reports the earlier of the two channels' first samples, skipping a channel that has
            // none (-1).
            why << "the renders differ from sample " << (first[0] < 0 ? first[1] : first[1] < 0 ? first[0] : std::min (first[0], first[1]))
                << ", before the take-over can come (" << points[0] << ")";
            return fail (why.str());
        }

        // One run, the same on both channels, of exactly the shift.
        if (first[0] != first[1] || last[0] != last[1])
        {
            why << "the channels differ in different places after the point at " << from;
            return fail (why.str());
        }

        // end is one past the last differing sample.
        const auto start = first[0], end = last[0] + 1;

        // A take-over 16 samples apart from 5120 gives start 5120 and end 5136. One 17 apart gives
        // a span of 17 and fails.
        if (end - start != shift)
        {
            why << "the renders differ from sample " << start << " to " << end - 1 << ", " << end - start
                << " samples, not in a run of the take-over's " << shift << " after the point at " << from;
            return fail (why.str());
        }

        // The period-away comparisons read n + period and n - period, so the run needs a full
        // period of room on each side to stay inside the buffers.
        if (start < period || end + period > numSamples)
            return fail ("the run lies too near an end of the renders to compare it a period away");

        runs.emplace_back (start, end);
    }

    // In every run, the render that took over first (x) plays the new response, which the other
    // (y) plays one period later; y plays the old response, which x played one period earlier.
    const auto near = [tolerance] (float u, float v) { return std::abs (u - v) <= tolerance; };
    // Checks all runs with one fixed x, so the same render must take over first in every run.
    const auto takesOverFirst = [&] (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y)
    {
        for (const auto& [start, end] : runs)
            for (int c = 0; c < 2; ++c)
                for (int n = start; n < end; ++n)
                    if (! near (x.getSample (c, n), y.getSample (c, n + period)) || ! near (y.getSample (c, n), x.getSample (c, n - period)))
                        return false;

        return true;
    };

    // Either render may be the one that took over first, so both orders are tried.
    if (takesOverFirst (a, b) || takesOverFirst (b, a))
        return {};

    why << "in samples";
    for (const auto& [start, end] : runs)
        why << " " << start << " to " << end - 1;
    why << " neither render plays what the other plays a period later while the other plays what it played a period earlier";

    if (runs.size() > 1)
        why << ", the same render first in every run";

    return fail (why.str());
}
} // namespace plenvox::hosttest
