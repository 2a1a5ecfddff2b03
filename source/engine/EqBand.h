#pragma once

#include "engine/BandChoice.h"
#include "engine/BandConvolver.h"
#include "engine/ResponseBank.h"
#include "engine/ResponseHandOver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

/** One band of a channel section: it equalises by convolving its signal with a response chosen
    from its part of the response bank by frequency, curve type and gain.

    Choosing (`setResponse`): the frequency selects the first frequency key at or above it, the
    type its entry by exact name, and the gain the two gain keys around it; the two responses are
    blended with a tenth-power weight (`getBlendWeight`). The result is handed to the audio
    thread through `pendingResponse`.

    Following (`followParameters`): at the start of each block the band compares the type,
    frequency and gain its parameters hold with what they held in the previous block. When they
    changed, and the band has not already been asked for exactly these values (a request made for
    the same change), it chooses and blends the response on the audio thread, exactly as
    `setResponse` does, into a buffer reserved at construction, and takes it over like any other
    request. So the band follows its parameters whatever sets them, and the block at which a
    change takes effect depends only on the blocks and the values, never on another thread.

    Processing (`process`): the active convolver runs on the main buffers in every block. A new
    response is loaded into the standby at the start of a block, runs there on a scratch copy of
    the same input for five blocks and becomes the active one in the sixth, a hard switch between
    blocks whose new convolver already holds the recent input. Outside those warm-ups the standby
    is not run: a load starts a convolver from silence, so nothing it computed before could be
    heard. While both convolvers are warm (from the standby's first warm-up block after the
    band's first switch until the next switch) a new response waits in its slot; the latest wins.

    Threading contract:
    - Construction, destruction and `getFrequencies`/`getGains` and the descriptive members run
      on any thread that owns the band; the descriptive members never change after construction.
    - `setResponse` (and `EqSection::setBandResponse`) is the writer side of the hand-over: the
      message thread for editor requests, the preparing or restoring thread otherwise. Calls on
      one band must never overlap; the processor serialises them. It allocates nothing: its
      buffers are sized at construction for the band's longest response.
    - `process` runs on the audio thread only. It never locks or waits: it takes a pending
      response through `ResponseHandOver`, which always yields a completely written response and
      never loses the latest one. It never allocates: both convolvers are sized at construction
      for the band's longest response, and they split calls of any length into pieces.
    - `followParameters` runs on the audio thread only, before `process` in the same block. It
      never locks, waits or allocates, and its work is bounded by one pass over a response.
    - `restartFromSilence` runs on the audio thread only, between blocks. It never locks, waits or
      allocates: it plans the loaded responses again in the buffers reserved at construction.
    - The band keeps the bank that it was built over alive, so its part of the bank stays valid
      for as long as the band exists.
*/
class EqBand
{
public:
    using BandResponses = plenvox::ResponseBank::BandResponses;

    /** Builds band bandNumber (1 high, 2 middle, 3 low) over the bank that responseBank holds at
        this moment; the bank's responses are at sampleRate. A missing bank or band gives an
        empty entry. */
    EqBand (int bandNumber, const std::shared_ptr<plenvox::ResponseBank>* responseBank, double sampleRate);
    ~EqBand();

    /** Chooses and blends the response for the type name, frequency (Hz) and gain (dB), keeps it
        as the target and hands it to the audio thread. A frequency above the highest key, a type
        the frequency lacks, or a gain that is not finite or outside the type's gain keys leaves
        the band unchanged, as does an entry without responses. */
    void setResponse (juce::String typeName, double frequency, double gain);

    /** Audio thread, at the start of a block in which `process` runs: when the parameter values
        differ from the previous block's and from the band's latest request, chooses their response
        as `setResponse` would and makes it the band's latest request. A choice that `setResponse`
        would reject asks for nothing. Does nothing until the band has been given its first
        response. */
    void followParameters (const BandChoice& parameters) noexcept;

    /** The response types in the order of the type parameters' choices. */
    static constexpr int numTypes = 6;
    static const char* const typeNames[numTypes];

    /** Gives the band's two convolvers their phase slots 2·index and 2·index + 1 (index from 0 to
        5, one per band of the processor), so that the larger transforms of different bands and of
        a band's two convolvers fall into different blocks. Call before the first process(). */
    void setPhaseSlot (int index) noexcept;

    /** Audio thread: convolves the main buffers in place with the active response. During a
        warm-up it also copies the main input into the scratch buffers (working space of
        numSamples samples per channel, their content on entry unused) and convolves them with the
        standby response; that output is meant to be discarded, and outside a warm-up the scratch
        buffers are left alone. Does nothing until the band has been given its first response. */
    void process (float* const* mainChannels, float* const* scratchChannels, int numChannels, int numSamples);

    /** Audio thread, between blocks: both convolvers forget the input they have heard, so that
        the next block starts from silence, as after a bypass, while the band keeps its responses,
        its switch state and any request that waits. No lock, no allocation. */
    void restartFromSilence() noexcept;

    /** The band's frequency keys in ascending order. */
    juce::Array<float> getFrequencies() const { return frequencyKeys (bandResponses); }

    /** The gain keys of the lowest frequency's first type, ascending; the bank uses the same gain
        keys for every frequency and type of a band. */
    juce::Array<float> getGains() const { return gainKeys (bandResponses); }

    /** The same lists for any band entry of a bank, an outline's included. */
    static juce::Array<float> frequencyKeys (const BandResponses& responses);
    static juce::Array<float> gainKeys (const BandResponses& responses);

    /** The fraction of the way from the response at lowerKey to the one at upperKey that a gain
        takes: (gain / 20)^10 over the difference of the keys' tenth powers, mirrored for cuts, and
        0 on a key. */
    static double getBlendWeight (double gain, int lowerKey, int upperKey) noexcept;

    /** The last chosen, blended response. Writer side only. */
    const juce::AudioBuffer<float>& getTargetResponse() const noexcept   { return targetResponse; }

    /** True while a response chosen by `setResponse` waits for the audio thread. */
    bool isPending() const noexcept                                       { return pendingResponse.isPending(); }

    /** Set by `EqSection::setBandResponse` once the band has its first response. */
    std::atomic<bool> loaded { false };

    const int bandNumber;
    const juce::String bandName;
    const bool frequencyEnabled, typeEnabled, gainEnabled, mixEnabled;

private:
    /** Chooses and blends into target, which must already hold room for the response. */
    bool chooseInto (juce::AudioBuffer<float>& target, const juce::String& typeName, double frequency, double gain) const noexcept;

    /** Audio thread: makes a response published by `setResponse` since the last look the band's
        latest request. */
    void collectPublishedRequest() noexcept;

    std::shared_ptr<const plenvox::ResponseBank> bank;
    const BandResponses& bandResponses;

    juce::AudioBuffer<float> targetResponse;
    ResponseHandOver pendingResponse;
    std::unique_ptr<plenvox::BandConvolver> convolverA, convolverB;
    long long samplesProcessed = 0;   // the clock that the convolvers' phases are measured on

    // Audio thread only: the request that waits for the standby (null when none does), the choice
    // of the latest request, the parameter values of the previous block, and the response that
    // following the parameters chose.
    const juce::AudioBuffer<float>* waitingRequest = nullptr;
    BandChoice requestedChoice;
    BandChoice previousParameters;
    juce::AudioBuffer<float> followedResponse;
    std::array<juce::String, numTypes> typeNameStrings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqBand)
};
