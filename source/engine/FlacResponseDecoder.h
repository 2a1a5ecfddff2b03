#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plenvox
{
/*  Decodes one FLAC stream held in memory into floats, the way JUCE's FLAC reader presents it
    (each sample shifted to the top of a 32-bit integer, then scaled by 1 / (2^31 - 1)), so that
    the samples are bit-identical to what juce::FlacAudioFormat delivers for a well-formed stream.

    Unlike that reader it decodes each stream once, reuses one libFLAC decoder for many streams,
    and keeps only the frames that decode cleanly and in sequence: it stops at the first trouble
    libFLAC reports (a bad CRC, a lost sync) and at a frame that does not continue the samples
    before it, so bytes behind the last frame, even a copy of a valid frame, never turn into
    samples (JUCE's reader resynchronises and appends such a frame). A stated total shorter than
    the frames truncates them; a stream stops at 2^22 samples.
    Channel 0 is taken from a stream with more channels.

    Not thread-safe: one decoder per loading thread.
*/
class FlacResponseDecoder
{
public:
    FlacResponseDecoder();
    ~FlacResponseDecoder();

    // False when the bytes hold no stream header with a sample rate above 0. Otherwise dest is
    // resized to one channel of the decoded samples (possibly none) and filled.
    bool decode (const uint8_t* data, size_t numBytes, juce::AudioBuffer<float>& dest);

private:
    struct State;
    struct DecoderDeleter { void operator() (void* decoder) const; };

    std::unique_ptr<void, DecoderDeleter> decoder;
    std::unique_ptr<State> state;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE (FlacResponseDecoder)
};
} // namespace plenvox
