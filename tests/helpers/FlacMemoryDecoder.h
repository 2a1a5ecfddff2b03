#pragma once

#include <FLAC/stream_decoder.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace plenvox::test
{
/** Decodes a FLAC stream held in memory with libFLAC itself, apart from the bank's own decoder,
    and hands each decoded frame, metadata block and decoding error to the callbacks that are set.
    With onMetadata set, every metadata block is reported, not only STREAMINFO.
*/
class FlacMemoryDecoder
{
public:
    std::function<void (const FLAC__Frame&, const FLAC__int32* const* channels)> onFrame;
    std::function<void (const FLAC__StreamMetadata&)> onMetadata;
    std::function<void (FLAC__StreamDecoderErrorStatus)> onError;

    /** Decodes the whole stream, to its end or to the first error it cannot get past. */
    void decode (const juce::MemoryBlock& stream) const;
};
} // namespace plenvox::test
