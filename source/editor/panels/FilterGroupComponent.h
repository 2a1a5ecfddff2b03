#pragma once

#include "editor/controls/ColourPalette.h"
#include "editor/panels/FilterComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZeziruverezUzAudioProcessor;

/** One channel section's panel: a titled outline around the section's three band strips, the low
    band on the left and the high band on the right. Section 1's panel is drawn grey-blue,
    section 2's orange. The panel titles itself once from the processing mode; afterwards its
    title and visibility are set from outside (mode selector, editor, reset).

    The section number comes from which of the processor's two sections the panel shows, not
    from a section object, so a panel built before the processor's first prepare is complete.

    Threading contract: message thread only.
*/
class FilterGroupComponent : public juce::GroupComponent
{
public:
    /** outputIsMono: whether the processor's main output bus is the mono channel set. */
    FilterGroupComponent (ZeziruverezUzAudioProcessor& processor, bool outputIsMono, int sectionNumber);
    ~FilterGroupComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The title that the mode parameters give a panel when it is built: "Mono" in a mono
        layout, else that of the mode that plays (`MSLRComponent::modeThatPlays`), ending in
        " Linked" or " Only" by the link switch ("All" alone); empty when no mode switch is on. */
    static juce::String titleForModes (juce::AudioProcessorValueTreeState& parameters, bool outputIsMono);

    juce::AudioProcessorValueTreeState& parameters;
    const bool outputIsMono;
    const int sectionNumber;

    // Public: the output column's reset reaches the strips.
    FilterComponent filter1; // band index 0: the high band
    FilterComponent filter2; // band index 1: the middle band
    FilterComponent filter3; // band index 2: the low band

private:
    ColourPalette palette;
    juce::Colour section1Colour, section2Colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGroupComponent)
};
