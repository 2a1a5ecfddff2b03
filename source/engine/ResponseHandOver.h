#pragma once

#include "engine/BandChoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** The slot through which a band's newly chosen response travels from the thread that chooses it
    to the audio thread that loads it into a convolver.

    Each response travels with the choice it was made for, so that the reader knows which
    settings the band has been asked for.

    It is a triple buffer of mono responses: the writer fills its own buffer and publishes it with
    one atomic exchange, the reader takes the newest published buffer with another. Neither side
    ever waits, the reader only ever sees a completely written response, and when several
    responses are published before the reader looks, it gets the latest (the others are simply
    overwritten, as a newer choice makes them obsolete).

    Threading contract:
    - `publish` and `reserve` are the writer side. Only one thread may be on the writer side at a
      time (the band's owner serialises its requests); it may allocate.
    - `isPending` and `take` are the reader side, for one thread at a time (the audio thread);
      they never allocate, lock or wait.
    - The buffer that `take` returns stays untouched by the writer until the reader's next `take`.
*/
class ResponseHandOver
{
public:
    ResponseHandOver();

    /** Sizes every slot for responses of up to maxLength samples, so that later publications of
        responses no longer than that do not allocate. Writer side; call before the reader runs. */
    void reserve (int maxLength);

    /** Copies numSamples samples and the choice they were made for into the writer's slot and
        makes them the pending response. */
    void publish (const float* samples, int numSamples, const BandChoice& choice = {});

    /** True when a response has been published that the reader has not yet taken. */
    bool isPending() const noexcept;

    /** Takes the newest published response, or returns nullptr when none is pending. The returned
        one-channel buffer belongs to the reader until its next call of `take`. */
    const juce::AudioBuffer<float>* take() noexcept;

    /** The choice that came with the response that `take` returned last. Reader side. */
    const BandChoice& getTakenChoice() const noexcept   { return choices[(size_t) readerIndex]; }

private:
    static constexpr int indexMask = 3;
    static constexpr int newFlag = 4;

    std::array<juce::AudioBuffer<float>, 3> slots;
    std::array<BandChoice, 3> choices;
    int writerIndex = 0;
    int readerIndex = 1;
    std::atomic<int> shared { 2 }; // index of the slot in the middle, plus newFlag when unread

    JUCE_DECLARE_NON_COPYABLE (ResponseHandOver)
};
