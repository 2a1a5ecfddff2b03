#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace plenvox::test
{
/** The extreme of a level change (dB at each frequency of a rising grid) and the width around it
    between the points where the change has fallen to half, each found by linear interpolation
    in dB against log frequency. A side whose change never falls to half before the grid ends is
    measured to the grid's end and reported as not found.
*/
struct HalfChangeWidth
{
    std::size_t peak = 0; // grid index of the first greatest absolute change
    double widthOctaves = 0.0;
    bool lowerEdgeFound = true, upperEdgeFound = true;
};

inline HalfChangeWidth measureHalfChangeWidth (const std::vector<double>& change, const std::vector<double>& grid)
{
    HalfChangeWidth result;

    for (std::size_t i = 0; i < change.size(); ++i)
        if (std::abs (change[i]) > std::abs (change[result.peak]))
            result.peak = i;

    const auto half = std::abs (change[result.peak]) / 2.0;
    const auto size = (long) change.size();

    // The edge on one side, in log2 of frequency.
    const auto edge = [&] (int direction, bool& found)
    {
        auto i = (long) result.peak;

        while (i + direction >= 0 && i + direction < size && std::abs (change[(std::size_t) (i + direction)]) > half)
            i += direction;

        const auto here = std::log2 (grid[(std::size_t) i]);

        if (i + direction < 0 || i + direction >= size)
        {
            found = false;
            return here;
        }

        const auto a = std::abs (change[(std::size_t) i]), b = std::abs (change[(std::size_t) (i + direction)]);
        const auto t = (a - half) / (a - b);
        return here + t * (std::log2 (grid[(std::size_t) (i + direction)]) - here);
    };

    const auto upper = edge (1, result.upperEdgeFound);
    result.widthOctaves = upper - edge (-1, result.lowerEdgeFound);
    return result;
}
} // namespace plenvox::test
