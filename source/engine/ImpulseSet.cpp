/*
 * Stores an impulse response as one or two GrowableBuffers of float samples of equal length.
 * setLength() resizes every active channel and zeroes any new samples; set() fixes the channel
 * count, sizes the set and copies the source in. A failed growth frees the memory of both
 * channels.
 */
#include "engine/ImpulseSet.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace plenvox
{
int ImpulseSet::setLength (int length) noexcept
{
    // Clamping to INT_MAX / 4 keeps samples * 4 from overflowing int.
    const auto samples = std::clamp (length, 0, INT_MAX / 4);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channels[c];
        const auto oldBytes = channel.size();

        if (oldBytes == samples * 4)
            continue;

        // resize(0, true) falls below every shrink threshold, so each channel's memory is
        // released.
        if (! channel.setSize (samples * 4, false))
        {
            for (auto& b : channels)
                b.resize (0, true);

            return 0;
        }

        if (samples * 4 > oldBytes)
            std::memset (static_cast<char*> (channel.getData()) + oldBytes, 0, (std::size_t) (samples * 4 - oldBytes));
    }

    return getLength();
}

void ImpulseSet::set (const float* const* source, int length, int sourceChannels) noexcept
{
    // A source without channels has no samples to copy.
    if (sourceChannels < 1)
        length = 0;

    setLength (length);

    const auto wanted = sourceChannels > 1 ? 2 : 1;

    if (wanted > numChannels)
    {
        numChannels = wanted;
        // A newly added channel is brought up to channel 0's length. If that fails, both channels
        // are emptied, and the length check below ends the copy.
        setLength (getLength());
    }
    else if (wanted < numChannels)
    {
        numChannels = wanted;
        // allowShrink is false, so the second channel keeps its allocation for a later stereo set.
        channels[1].resize (0, false);
    }

    const auto samples = getLength();

    if (samples == 0)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* src = source != nullptr ? source[c] : nullptr;

        if (src != nullptr)
            std::memcpy (channelData (c), src, (std::size_t) samples * sizeof (float));
        else
            std::memset (channelData (c), 0, (std::size_t) samples * sizeof (float));
    }
}

bool ImpulseSet::reserve (int length, int reservedChannels) noexcept
{
    const auto bytes = (long long) std::max (length, 0) * 4;

    if (bytes > INT_MAX)
        return false;

    // At least channel 0 is reserved, even when reservedChannels is 0 or negative.
    for (int c = 0; c < std::clamp (reservedChannels, 1, maxChannels); ++c)
        if (! channels[c].reserve ((int) bytes))
            return false;

    return true;
}

const float* ImpulseSet::getChannel (int c) const noexcept
{
    if (c < 0 || c >= numChannels)
        return nullptr;

    return channelData (c);
}
} // namespace plenvox
