#pragma once

#include <juce_core/juce_core.h>

/** What a processor does to preset values as they cross between its parameters and a stored
    preset element, for values that must agree among themselves (a band's type buttons and its
    type, say). The preset functions look for it on the processor they are given; a processor
    that does not implement it has its values stored and applied as they are.

    Threading: called where the preset functions run (the message thread, or the processor's
    constructor); never on the audio thread.
*/
class PresetValueRule
{
public:
    virtual ~PresetValueRule() = default;

    /** Makes a stored preset's values agree, as they are to play, before they are applied. A value
        the element lacks is the parameter's current one, as applying leaves it. */
    virtual void settlePresetToApply (juce::XmlElement& preset) const = 0;

    /** Makes a preset element just stored from the parameters hold every value as it plays now. */
    virtual void settleStoredPreset (juce::XmlElement& preset) const = 0;

    /** What applying a preset does when values are arriving whole on another thread at that
        moment (a host's state restore): `wait` for them to be in, or `giveWay` to them and apply
        nothing. A caller inside a parameter's listener call (the preset bar following a host's
        move of `preset`) gives way: it holds that parameter's listener lock, which the other
        thread takes to set the parameter, so waiting for it could wait for ever. */
    enum class OtherArrival { wait, giveWay };

    /** Bracket the application of a preset's values: what is set in between arrives as one
        whole, not as a row of separate moves. `presetValuesArriving` returns false when it
        gives way: nothing began, nothing is to be set, and `presetValuesArrived` is not called. */
    virtual bool presetValuesArriving (OtherArrival otherArrival) = 0;
    virtual void presetValuesArrived() = 0;
};
