#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The A/B compare slot: one second set of parameter values held beside the current one.

    `keep` copies the current values into the slot; `swap` makes the slot's values current and
    stores the values that were current in the slot. The slot holds exactly what a preset entry
    holds (every parameter but `preset`, by id, as normalised text), minus the name.

    Threading: message thread only (the preset bar's buttons). The audio thread never reads the
    slot; parameter values reach it through the parameter tree's atomics.
*/
class CompareSlot
{
public:
    /** Stores the processor's parameters at once; while the processor has none yet (it is being
        constructed) the slot starts empty. */
    explicit CompareSlot (juce::AudioProcessor& owner);

    /** Replaces the slot's content with the current parameter values. */
    void keep();

    /** Applies the slot's values to the parameters (notifying the host of each) and keeps the
        values that were current before in the slot. */
    void swap();

    juce::AudioProcessor& processor;
    juce::XmlElement state { "AB" };

    JUCE_DECLARE_NON_COPYABLE (CompareSlot)
};
