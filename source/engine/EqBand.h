#pragma once

/** One band of a channel section: band 1 (high), 2 (middle) or 3 (low).

    A band equalises its copy of the section's signal by convolving it with the impulse
    response chosen for its frequency, type and gain. Until a band has been given a response
    it passes its copies through unprocessed.

    Threading: `process` runs on the audio thread only; it takes no lock and allocates nothing.
*/
class EqBand
{
public:
    explicit EqBand (int bandNumberToUse);

    /** Processes one block in place.

        On entry `mainChannels` and `scratchChannels` hold identical copies of the band's input
        (`numChannels` channels of `numSamples` samples). On return the main set holds the
        band's output; the scratch set is the standby convolver's working copy, which the
        caller discards. A band without a response leaves both sets as they are.
    */
    void process (float* const* mainChannels, float* const* scratchChannels, int numChannels, int numSamples);

    const int bandNumber;
};
