#pragma once

#include "processor/BlockSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

class EqSection;

/** Everything an audio block does around the bands, in this order:

    1. input level (dB) and, while it is above unity, a soft clip y = (2/pi) atan (g x) that
       keeps the result within +-1;
    2. the split of a stereo block into the work signal: mid/side ((L + R) / 2, (L - R) / 2),
       left/right, or silence; a block that is not stereo works on its channel 0 alone;
    3. a copy of the work signal for each of the six bands; an active band first follows its
       type, frequency and gain parameters (a change asks it for a new response), then
       processes its copy, which is scaled by its make-up gain; each section sums its copies;
       when the band's trim (`out_s_b`) changed since the block before, in which the band ran
       too, the make-up gain ramps linearly across the block from the old trim's to the new;
    4. routing of the section sums (and, with the link off, of the unprocessed split signal)
       to the outputs by processing mode and section solos;
    5. output gain, polarity and the sample-rate trim; an output gain that changed since the
       block before ramps linearly across the block from the old factor to the new, so that
       automation does not step once per block (a gain that holds is applied as one factor);
    6. a peak guard that scales a block peaking above +28 dBFS down to exactly +28 dBFS.

    The block's buffer is processed in place. Work buffers persist between blocks, sized for
    the largest block so far.

    Threading: `process` runs on the audio thread only and allocates only when a block has
    more channels or samples than any before it (and than `prepare` reserved). `prepare`
    allocates; the owner calls it before it hands the path to the audio thread.
*/
class SignalPath
{
public:
    /** Reserves the work buffers for blocks of up to this size. */
    void prepare (int maxNumChannels, int maxNumSamples);

    /** Processes one block in place. A section may be null (before the first prepare); the
        bands then do not run. */
    void process (juce::AudioBuffer<float>& buffer, const BlockSettings& settings,
                  EqSection* section1, EqSection* section2);

    /** Forgets the gains of the last block: the next block applies its gains without a ramp,
        as the first block after `prepare` does. */
    void restartGainRamps() noexcept;

    /** Stage 1: input level and soft clip, on every channel. */
    static void applyInputStage (juce::AudioBuffer<float>& buffer, float inputLevelDb);

    /** Stage 5: gain, polarity and trim: by `gain`/`phase` on every channel of a mono main
        output, otherwise by the left pair on channel 0 and the right pair on channel 1. */
    static void applyOutputStage (juce::AudioBuffer<float>& buffer, const BlockSettings& settings);

    /** Stage 6: holds the block's peak over all channels at or below +28 dBFS. */
    static void applyPeakGuard (juce::AudioBuffer<float>& buffer);

    /** The linear make-up gain of band `band` (1 to 3) of either section. */
    static float makeUpGain (int band, const BlockSettings::Band& settings);

    /** The linear output factor for a gain and a trim in dB, negative when inverted. */
    static float outputFactor (float gainDb, bool invert, float trimDb);

    /** What a stereo block's split produces. */
    enum class Split
    {
        silent,
        midSide,
        leftRight
    };

    /** The stereo routings, one per row of the routing table. */
    enum class Route
    {
        silent,
        linkedMidSide,
        linkedSideSolo,
        linkedLeftRight,
        all,
        mid,
        side,
        left,
        right
    };

    /** The processing modes, one for each mode switch (`process_L` ... `process_A`). */
    enum class Mode
    {
        none,
        left,
        right,
        mid,
        sides,
        all
    };

    /** The mode that plays with these mode switches on: the first on in the routing order Mid,
        Sides, Left, Right, All. The order holds with the link on too, where Mid and Sides both
        choose the linked mid/side routing and Left and Right the linked left/right one. The
        editor lights and shows this mode, so it always shows what plays, however many switches a
        host, a preset or a restored state leaves on. */
    static Mode modeThatPlays (bool processL, bool processR, bool processM, bool processS, bool processA) noexcept;

    /** The routing that a stereo block's switches select. */
    static Route chooseRoute (const BlockSettings& settings) noexcept;

private:
    void reserve (int numChannels, int numSamples);
    void formWorkSignal (const juce::AudioBuffer<float>& buffer, bool stereo, Split split);
    void runSections (const BlockSettings& settings, EqSection* section1, EqSection* section2);
    void sumSection (int section, int numChannelsToSum);
    void routeStereo (juce::AudioBuffer<float>& buffer, Route route, const BlockSettings& settings) const;
    void routeNonStereo (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) const;
    void applyRampedOutputStage (juce::AudioBuffer<float>& buffer, const BlockSettings& settings);

    using Buffer = juce::AudioBuffer<float>;

    Buffer work;                                        // the split signal that both sections process
    std::array<std::array<Buffer, 3>, 2> bandMain;      // [section][band]: each band's copy and result
    std::array<std::array<Buffer, 3>, 2> bandScratch;   // each band's standby working copy
    std::array<Buffer, 2> sectionSums;

    // Where a changed gain's ramp starts: the output gains (dB) of the last block that had
    // samples, and each band's trim (dB) in the last such block in which it ran (empty when it
    // did not run).
    struct OutputGains
    {
        float gainDb, gainLDb, gainRDb;
    };

    std::optional<OutputGains> lastOutputGains;
    std::array<std::array<std::optional<float>, 3>, 2> lastBandOutDb;
};
