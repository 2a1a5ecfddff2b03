#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's 85 parameters: 19 global ones, then 33 per channel section.

    Ids, ranges, steps, skews and defaults are part of every saved host session and every
    preset file (which stores normalised values, so a changed range or skew would change what
    old presets mean): none of them may change. The creation order is the order in which hosts
    list the parameters, and VST3 hosts address parameters by that place. Names are only what
    hosts show: each is distinct and tells the section and band, so that a host's automation
    list tells every lane apart.
*/
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The six response-type names, `firstChoice` ("LE") first, then "B", "MB", "MS", "S", "HE".
    Index i of a type parameter selects choice i. */
juce::StringArray makeTypeChoices (const juce::String& firstChoice);

/** The id of a per-band parameter: `stem`, then the section (1, 2) and the band (1 high,
    2 middle, 3 low), e.g. bandParameterId ("gain", 2, 3) is "gain_2_3". */
juce::String bandParameterId (const juce::String& stem, int section, int band);

/** The name that hosts show for a per-band parameter: the section as the editor numbers it, the
    band as the editor names it (HF, MF, LF for bands 1, 2, 3), then `what`, e.g.
    bandParameterName ("Gain", 2, 3) is "CH2 LF Gain". */
juce::String bandParameterName (const juce::String& what, int section, int band);

/** Whether the order of a host block's changes of this parameter decides what plays: true for a
    band's type choice and its six type switches, whose every move BandTypeSync takes in turn (of
    two moves of one band in one block, the later plays). Of every other parameter only the value
    at the block's end plays. The VST3 wrapper applies the changes of these parameters one by one
    in the order of their sample offsets, and of every other parameter only the last. */
bool changesPlayInOrder (const juce::AudioProcessorParameter& parameter);
