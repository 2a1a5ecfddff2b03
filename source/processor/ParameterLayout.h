#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's 85 parameters: 19 global ones, then 33 per channel section.

    Ids, names, ranges, steps, skews and defaults are part of every saved host session and
    every preset file (which stores normalised values, so a changed range or skew would change
    what old presets mean): none of them may change. The creation order is the order in which
    hosts list the parameters.
*/
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The six response-type names, `firstChoice` ("LE") first, then "B", "MB", "MS", "S", "HE".
    Index i of a type parameter selects choice i. */
juce::StringArray makeTypeChoices (const juce::String& firstChoice);

/** The id of a per-band parameter: `stem`, then the section (1, 2) and the band (1 high,
    2 middle, 3 low), e.g. bandParameterId ("gain", 2, 3) is "gain_2_3". */
juce::String bandParameterId (const juce::String& stem, int section, int band);
