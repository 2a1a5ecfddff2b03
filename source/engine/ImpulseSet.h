#pragma once

#include "engine/GrowableBuffer.h"

namespace plenvox
{
/** The one- or two-channel impulse response handed to a convolver: a copy of the source samples,
    all channels of one length.

    A failed growth empties the set (both channels, their memory freed), so a set is either a
    complete copy of its source or empty.

    Threading: none. A set belongs to one thread at a time.
*/
class ImpulseSet
{
public:
    static constexpr int maxChannels = 2;

    ImpulseSet() noexcept = default;

    /** Sets every channel to length samples (new samples are zero); returns the new length, or 0
        after a failure, which leaves every channel empty.
    */
    int setLength (int length) noexcept;

    /** Makes sure that sets of up to length samples and numChannels channels need no allocation.
        Returns false when the memory could not be had.
    */
    bool reserve (int length, int numChannels) noexcept;

    /** Makes the set a copy of length samples of the first one or two source channels (a null
        source or channel pointer reads as silence; a source without channels gives an empty set).
    */
    void set (const float* const* source, int length, int sourceChannels) noexcept;

    int getLength() const noexcept        { return channels[0].size() / 4; }
    int getNumChannels() const noexcept   { return numChannels; }

    /** The samples of channel c (below getNumChannels()); null when the set is empty. */
    const float* getChannel (int c) const noexcept;

private:
    float* channelData (int c) const noexcept { return static_cast<float*> (channels[c].getData()); }

    GrowableBuffer channels[maxChannels];
    int numChannels = 1;
};
} // namespace plenvox
