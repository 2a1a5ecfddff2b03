/*
 * Encodes a whole number of mono frames into an in-memory FLAC stream and proves the result before
 * returning it. writeBytes appends libFLAC's output to a byte vector, keepStreamInfoOnly rewrites
 * the metadata so only STREAMINFO remains, and decodeAndCheck reads the rewritten bytes back
 * through a DecodeState cursor. The decoder checks every frame header, the STREAMINFO fields and
 * the decoded samples. Any failure along the way throws std::runtime_error.
 */
#include "FlacStreamEncoder.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace plenvox::bankgen
{
namespace
{
    // These values are both set on the encoder and required of every decoded frame and of
    // STREAMINFO, so changing one changes both sides.
    constexpr uint32_t blockSize = 1152;
    constexpr uint32_t sampleRate = 96000;
    constexpr uint32_t bitsPerSample = 24;

    struct EncoderDeleter { void operator() (FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete (e); } };
    struct DecoderDeleter { void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); } };

    FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                               uint32_t, uint32_t, void* clientData)
    {
        // clientData is the vector handed to init_stream; each call appends, so the bytes arrive
        // in the order libFLAC writes them.
        auto& out = *static_cast<std::vector<uint8_t>*> (clientData);
        out.insert (out.end(), buffer, buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    // Drops every metadata block after STREAMINFO and marks STREAMINFO as the last one.
    std::vector<uint8_t> keepStreamInfoOnly (const std::vector<uint8_t>& stream)
    {
        // Requires the magic and a first block whose type bits, with the last-block flag masked
        // off, are 0 (STREAMINFO).
        if (stream.size() < 8 || std::memcmp (stream.data(), "fLaC", 4) != 0 || (stream[4] & 0x7f) != 0)
            throw std::runtime_error ("encoder output does not start with STREAMINFO");

        size_t position = 4;
        bool last = false;
        // Each block header is a last-block flag in the top bit followed by a 24-bit big-endian
        // length. For example, STREAMINFO of 34 bytes moves position from 4 to 42. After the block
        // flagged as last, position is the first frame byte.
        while (! last)
        {
            if (position + 4 > stream.size())
                throw std::runtime_error ("truncated metadata");
            last = (stream[position] & 0x80) != 0;
            const auto length = ((size_t) stream[position + 1] << 16) | ((size_t) stream[position + 2] << 8) | stream[position + 3];
            position += 4 + length;
        }

        // The first block was checked to be STREAMINFO, whose body is always 34 bytes, so these 42
        // bytes are exactly the signature plus that block.
        constexpr size_t headerBytes = 4 + 4 + 34; // "fLaC", block header, STREAMINFO
        std::vector<uint8_t> result (headerBytes + (stream.size() - position));
        std::memcpy (result.data(), stream.data(), headerBytes);
        std::memcpy (result.data() + headerBytes, stream.data() + position, stream.size() - position);
        // Only the type byte is rewritten; the length bytes 5 to 7 are kept.
        result[4] = 0x80; // last metadata block, type STREAMINFO
        return result;
    }

    // The decoder callbacks share this state: a read cursor into the stream, the collected
    // samples, a failure flag and the STREAMINFO they saw.
    struct DecodeState
    {
        const std::vector<uint8_t>* stream = nullptr;
        size_t position = 0;
        std::vector<int32_t> samples;
        bool failed = false;
        FLAC__StreamMetadata_StreamInfo info {};
    };

    std::vector<int32_t> decodeAndCheck (const std::vector<uint8_t>& stream)
    {
        std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
        DecodeState state;
        state.stream = &stream;

        const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
            auto& s = *static_cast<DecodeState*> (data);
            const auto n = std::min (*bytes, s.stream->size() - s.position);
            std::memcpy (buffer, s.stream->data() + s.position, n);
            s.position += n;
            *bytes = n;
            // Returning zero bytes with END_OF_STREAM is how the decoder learns the input is
            // exhausted.
            return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        };
        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* data) {
            auto& s = *static_cast<DecodeState*> (data);
            // Only channel 0 is collected; a frame with more channels sets failed below.
            s.samples.insert (s.samples.end(), buffer[0], buffer[0] + frame->header.blocksize);
            if (frame->header.blocksize != blockSize || frame->header.sample_rate != sampleRate
                || frame->header.bits_per_sample != bitsPerSample || frame->header.channels != 1)
                s.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
            if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
                static_cast<DecodeState*> (data)->info = m->data.stream_info;
        };
        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
            static_cast<DecodeState*> (data)->failed = true;
        };

        if (FLAC__stream_decoder_init_stream (decoder.get(), read, nullptr, nullptr, nullptr, nullptr,
                                              write, metadata, error, &state) != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) || state.failed)
            throw std::runtime_error ("stream does not decode");

        const auto& info = state.info;
        // No seek callback was given to the encoder, so it cannot go back to fill in MD5, frame
        // sizes or total samples. They must stay zero, as the encoder left them.
        const auto zeroMd5 = std::all_of (std::begin (info.md5sum), std::end (info.md5sum), [] (auto b) { return b == 0; });
        if (info.sample_rate != sampleRate || info.channels != 1 || info.bits_per_sample != bitsPerSample
            || info.min_blocksize != blockSize || info.max_blocksize != blockSize
            || info.min_framesize != 0 || info.max_framesize != 0 || info.total_samples != 0 || ! zeroMd5)
            throw std::runtime_error ("unexpected STREAMINFO");

        return state.samples;
    }
}

std::vector<uint8_t> encodeFlacStream (const std::vector<int32_t>& samples)
{
    // Every frame must hold exactly blockSize samples, as decodeAndCheck demands. For example,
    // 2304 samples pass and 2305 throw.
    if (samples.size() % blockSize != 0)
        throw std::runtime_error ("length is not a whole number of frames");

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder (FLAC__stream_encoder_new());
    auto* e = encoder.get();
    // The && chain stops at the first setter that fails. Every setter must run before init_stream.
    // A maximum LPC order of 0 leaves only fixed predictors.
    bool ok = FLAC__stream_encoder_set_channels (e, 1)
           && FLAC__stream_encoder_set_bits_per_sample (e, bitsPerSample)
           && FLAC__stream_encoder_set_sample_rate (e, sampleRate)
           && FLAC__stream_encoder_set_blocksize (e, blockSize)
           && FLAC__stream_encoder_set_streamable_subset (e, true)
           && FLAC__stream_encoder_set_total_samples_estimate (e, 0)
           && FLAC__stream_encoder_set_max_lpc_order (e, 0)
           && FLAC__stream_encoder_set_do_exhaustive_model_search (e, false)
           && FLAC__stream_encoder_set_min_residual_partition_order (e, 0)
           && FLAC__stream_encoder_set_max_residual_partition_order (e, 8);

    std::vector<uint8_t> raw;
    // Null read, seek and tell callbacks mean the encoder only writes forward into raw.
    ok = ok && FLAC__stream_encoder_init_stream (e, writeBytes, nullptr, nullptr, nullptr, &raw) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved (e, samples.data(), (uint32_t) samples.size());
    ok = ok && FLAC__stream_encoder_finish (e);
    if (! ok)
        throw std::runtime_error ("libFLAC could not encode the response");

    auto stream = keepStreamInfoOnly (raw);

    // The whole vector is compared, so a single changed or missing sample rejects the stream.
    if (decodeAndCheck (stream) != samples)
        throw std::runtime_error ("stream does not decode to its samples");

    return stream;
}
} // namespace plenvox::bankgen
