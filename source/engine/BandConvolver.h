#pragma once

#include "engine/ImpulseSet.h"
#include "engine/LowLatencyConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace plenvox
{
/** One of a band's two convolvers: the response it was last loaded with, the zero-latency
    convolver built from it, and the flags with which the band runs its two convolvers side by side
    and switches between them (the convolver itself never reads the flags).

    Threading: built on the thread that builds the band, which sizes every buffer there for the
    longest response it will be given; after that loaded and processed on the audio thread only.
    Loading a response no longer than that, and processing, allocate nothing and take no lock.
*/
class BandConvolver
{
public:
    /** Sizes the buffers for responses of up to maxResponseLength samples (at least the source's)
        with as many channels as the source, then loads the source (read only during
        construction) and sets `fresh`.
    */
    explicit BandConvolver (const juce::AudioBuffer<float>& source, int maxResponseLength = 0);

    /** Takes over a new response: a copy of length samples of the source channels (every response
        the system loads has one), then a new plan for it; sets `fresh`. startTime is the count of
        the owner's clock at the next process() call (see LowLatencyConvolver's phase).
    */
    void load (const float* const* channels, int length, int numChannels, long long startTime = 0) noexcept;
    void load (const juce::AudioBuffer<float>& source, long long startTime = 0) noexcept;

    /** Forgets every input heard so far: the loaded response starts again from silence, as after
        its load. startTime as for load(). Leaves the switch flags alone. */
    void restart (long long startTime = 0) noexcept    { convolver.setImpulse (impulseSet, startTime); }

    /** The phase slot of the responses loaded from now on (see LowLatencyConvolver). */
    void setPhaseSlot (int slot) noexcept    { convolver.setPhaseSlot (slot); }

    /** Replaces the first numSamples samples of each buffer by its convolution with the loaded
        response, in place and without latency, continuing from the previous call. At most two
        channels are processed; further ones are left as they are. A null buffers does nothing.
    */
    void process (float* const* buffers, int numChannels, int numSamples) noexcept;

    const ImpulseSet& getImpulseSet() const noexcept            { return impulseSet; }
    const LowLatencyConvolver& getConvolver() const noexcept    { return convolver; }

    // Switch state, driven by the band.
    bool active = false;      // its output feeds the band's main buffers
    bool fresh = true;        // holds a response loaded since the last switch (or was just built)
    bool warm = false;        // has run beside the active convolver at least once since then
    int warmUpCount = 0;      // blocks run as a warm standby after the first warm-up block

private:
    ImpulseSet impulseSet;
    LowLatencyConvolver convolver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandConvolver)
};
} // namespace plenvox
