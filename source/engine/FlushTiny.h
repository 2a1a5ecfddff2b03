#pragma once

#include <cstdint>
#include <cstring>

namespace plenvox
{
/** Returns 0 for a float below 2^-54 in magnitude (denormals included), infinite or not a number,
    else x unchanged.

    Samples pass through this before they enter a spectrum: one infinite or undefined sample would
    otherwise spread over every bin of the transform and on into every later output block, and
    values this small only cost time (denormals) without reaching the output.
*/
inline float flushTiny (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto biasedExponent = (bits >> 23) & 0xffu;
    return (biasedExponent <= 72u || biasedExponent == 255u) ? 0.0f : x;
}
} // namespace plenvox
