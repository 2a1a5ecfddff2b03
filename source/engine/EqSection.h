#pragma once

#include "engine/EqBand.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** One channel section: three bands, index 0 the high band (number 1), index 1 the middle band
    (number 2), index 2 the low band (number 3).

    Threading contract: a section is built, and given its first responses through
    `setBandResponse`, by the thread that prepares the processor or restores its state, before the
    processor publishes it; from then on the audio thread reads `ready` and calls
    `EqBand::process` on its bands, and the message thread may ask its bands for new responses
    (serialised by the processor). The processor replaces and destroys a section only while
    neither can reach it.
*/
class EqSection
{
public:
    /** Builds bands 1, 2 and 3 over the bank that responseBank holds now, at sampleRate. */
    EqSection (int sectionNumber, const std::shared_ptr<plenvox::ResponseBank>* responseBank, double sampleRate);

    /** Gives band bandIndex (0, 1 or 2) the response that the type, frequency (Hz) and gain (dB)
        select and marks it loaded; any other index is ignored. */
    void setBandResponse (int bandIndex, const juce::String& typeName, double frequency, double gain);

    /** Audio thread, between blocks: every band forgets the input it has heard (see
        `EqBand::restartFromSilence`). */
    void restartBandsFromSilence() noexcept;

    /** Index 0 holds band 1 (high), 1 band 2 (middle), 2 band 3 (low); an index past the end
        yields no band. */
    juce::OwnedArray<EqBand> bands;
    const int sectionNumber;

    /** The audio block runs the bands only while both sections are ready. */
    std::atomic<bool> ready { true };

    static constexpr int numBands = 3;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqSection)
};
