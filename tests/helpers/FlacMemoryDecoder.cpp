/*
 * Feeds a FLAC stream held in a MemoryBlock to a libFLAC stream decoder through a read callback.
 * The decoder's frame, metadata and error callbacks go on to whichever std::function members of
 * FlacMemoryDecoder are set, and are skipped when a member is empty. A Context on decode's stack
 * carries the owner, the stream and the read position, and libFLAC hands it back to every callback
 * as its client data.
 */
#include "helpers/FlacMemoryDecoder.h"

#include <algorithm>
#include <cstring>

namespace plenvox::test
{
namespace
{
    struct Context
    {
        const FlacMemoryDecoder& owner;
        const juce::MemoryBlock& stream;
        size_t position = 0;
    };

    FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& c = *static_cast<Context*> (data);
        // Copies at most what remains: with 10 bytes left and 4096 asked, 10 are copied and the
        // position reaches the end; the next call copies 0 and reports end of stream.
        const auto n = std::min (*bytes, c.stream.getSize() - c.position);
        std::memcpy (buffer, static_cast<const char*> (c.stream.getData()) + c.position, n);
        c.position += n;
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data)
    {
        if (const auto& onFrame = static_cast<Context*> (data)->owner.onFrame)
            onFrame (*frame, channels);

        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        if (const auto& onMetadata = static_cast<Context*> (data)->owner.onMetadata)
            onMetadata (*block);
    }

    void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        if (const auto& onError = static_cast<Context*> (data)->owner.onError)
            onError (status);
    }
}

void FlacMemoryDecoder::decode (const juce::MemoryBlock& stream) const
{
    Context context { *this, stream };
    auto* decoder = FLAC__stream_decoder_new();

    if (onMetadata)
        FLAC__stream_decoder_set_metadata_respond_all (decoder);

    // Only read, write, metadata and error callbacks are given, so the decoder reads the stream
    // once from start to end without seeking.
    FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write, metadata, error, &context);
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
}
} // namespace plenvox::test
