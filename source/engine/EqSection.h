#pragma once

#include "engine/EqBand.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** One channel section: three bands that each process their own copy of the section's
    signal; the audio block sums the three results.

    Threading: built and destroyed on the thread that prepares the processor or restores its
    state; the processor hands a complete section to the audio thread and takes it back only
    when no audio block uses it. The audio thread reads `ready` and runs the bands.
*/
class EqSection
{
public:
    explicit EqSection (int sectionNumberToUse);

    /** Index 0 holds band 1 (high), 1 band 2 (middle), 2 band 3 (low); an index past the end
        yields no band. */
    juce::OwnedArray<EqBand> bands;

    const int sectionNumber;

    /** The audio block runs the bands only while both sections are ready. */
    std::atomic<bool> ready { true };

    static constexpr int numBands = 3;

    JUCE_DECLARE_NON_COPYABLE (EqSection)
};
