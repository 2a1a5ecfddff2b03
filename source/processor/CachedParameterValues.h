#pragma once

#include "processor/BandTypeSync.h"
#include "processor/BlockSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The live plain values of the 41 parameters that the audio block and preparing read. (A band's
    type is not one of them: the band plays the type that `BandTypeSync` gives it.)

    Each pointer is the parameter tree's own atomic raw value (the plain value, in the
    parameter's units), so the audio thread reads it whole and without a lock while hosts,
    the editor and preset loads write it from their threads. The tree keeps its parameter
    objects, and with them these addresses, for its whole life, state restores included.

    Threading: `lookUp` runs once, in the processor's constructor, before any other thread
    can see the processor. `readBlockSettings` is the audio thread's only access.
*/
class CachedParameterValues
{
public:
    /** Looks every value up by id; an id that the tree does not hold stays null. */
    void lookUp (juce::AudioProcessorValueTreeState& tree);

    /** True when every one of the 41 values was found. */
    bool isComplete() const noexcept;

    /** Reads every value the audio block needs (the trim, the output layout and the bands' types
        are not parameter values and come from the caller). Allocates nothing, takes no lock. */
    BlockSettings readBlockSettings (float outputTrimDb, bool mainOutputIsMono, const BandTypeSync& bandTypes) const noexcept;

private:
    using Value = std::atomic<float>*;

    struct Band
    {
        Value frequency = nullptr, gain = nullptr, out = nullptr, active = nullptr;
    };

    Value bypass = nullptr, inputLevel = nullptr, gain = nullptr, solo = nullptr, phase = nullptr;
    Value gainL = nullptr, phaseL = nullptr, gainR = nullptr, phaseR = nullptr;
    std::array<std::array<Band, 3>, 2> bands {};
    Value processL = nullptr, processR = nullptr, processM = nullptr, processS = nullptr, processA = nullptr;
    Value linkMSLR = nullptr, solo1 = nullptr, solo2 = nullptr;
};
