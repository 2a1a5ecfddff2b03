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

        if (d.beyond > 0)
            text << " (samples " << d.first << " to " << d.last << ")";

        text << ", " << d.within << " by less; the largest difference is " << d.largest;

        if (d.largestAt >= 0)
            text << " at sample " << d.largestAt;

        text << "\n";
    }

    return text.str();
}

float roundingTolerance (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const auto peak = std::max (a.getMagnitude (0, a.getNumSamples()), b.getMagnitude (0, b.getNumSamples()));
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

            if (difference == 0.0f)
                continue;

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
    const auto difference = compareRenders (a, b, tolerance);

    if (! difference.beyondTolerance())
        return {};

    std::ostringstream why;
    const auto fail = [&] (const std::string& reason) { return reason + "\n" + difference.describe(); };

    // One run, the same on both channels, of exactly the shift.
    const auto& left = difference.channels[0];
    const auto& right = difference.channels[1];

    if (left.first != right.first || left.last != right.last)
        return fail ("the channels differ in different places");

    const auto start = left.first, end = left.last + 1;

    if (end - start != shift)
    {
        why << "the renders differ from sample " << start << " to " << end - 1 << ", " << end - start
            << " samples, not in a run of the take-over's " << shift;
        return fail (why.str());
    }

    if (start < earliest)
    {
        why << "the renders differ from sample " << start << ", before the take-over can come (" << earliest << ")";
        return fail (why.str());
    }

    if (start < period || end + period > a.getNumSamples())
        return fail ("the run lies too near an end of the renders to compare it a period away");

    // In the run, the render that took over first (x) plays the new response, which the other (y)
    // plays one period later; y plays the old response, which x played one period earlier.
    const auto near = [tolerance] (float u, float v) { return std::abs (u - v) <= tolerance; };
    const auto takesOverFirst = [&] (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y)
    {
        for (int c = 0; c < 2; ++c)
            for (int n = start; n < end; ++n)
                if (! near (x.getSample (c, n), y.getSample (c, n + period)) || ! near (y.getSample (c, n), x.getSample (c, n - period)))
                    return false;

        return true;
    };

    if (takesOverFirst (a, b) || takesOverFirst (b, a))
        return {};

    why << "in samples " << start << " to " << end - 1
        << " neither render plays what the other plays a period later while the other plays what it played a period earlier";
    return fail (why.str());
}
} // namespace plenvox::hosttest
