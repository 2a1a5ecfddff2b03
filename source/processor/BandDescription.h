#pragma once

#include <juce_core/juce_core.h>

/** What the editor knows of one band of an installed section: a copy made under the processor's
    engine lock, so that the editor never holds a section or band that a prepare or restore may
    destroy. Before the first prepare it comes from the bank document's outline instead. `exists`
    is false only for a band that does not exist; every other field is then empty or false. */
struct BandDescription
{
    bool exists = false;
    int bandNumber = 0;
    juce::String bandName;
    bool frequencyEnabled = false, typeEnabled = false, gainEnabled = false, mixEnabled = false;
    juce::Array<float> frequencies, gains;
};
