#include "FlacResponseDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace plenvox
{
struct FlacResponseDecoder::State
{
    const uint8_t* data = nullptr;
    size_t numBytes = 0;
    size_t position = 0;

    bool haveStreamInfo = false;
    unsigned bitsPerSample = 0;
    uint64_t statedTotal = 0;
    bool damaged = false;
    std::vector<int32_t> samples; // shifted to the top of 32 bits, as JUCE's reader holds them

    // A few bytes of constant frames can announce 65535 samples each: a stream stops growing
    // here (over 40 seconds at 96 kHz, far beyond any response), so that a small damaged payload
    // cannot ask for gigabytes and the length always fits an int.
    static constexpr size_t maxSamples = size_t { 1 } << 22;

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& s = *static_cast<State*> (client);
        const auto n = std::min (*bytes, s.numBytes - s.position);
        if (n > 0) // an empty payload has no data pointer to copy from
            std::memcpy (buffer, s.data + s.position, n);
        s.position += n;
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* client)
    {
        auto& s = *static_cast<State*> (client);

        // The response ends at the first trouble: a frame libFLAC reported as damaged, or a
        // frame found only after losing sync, or one that does not continue where the last one
        // ended (a stray copy of a frame in the bytes behind the stream).
        const auto& header = frame->header;
        const auto firstSample = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                     ? header.number.sample_number
                                     : (FLAC__uint64) header.number.frame_number * header.blocksize;
        if (s.damaged || ! s.haveStreamInfo || firstSample != s.samples.size()
            || s.samples.size() + frame->header.blocksize > maxSamples)
        {
            s.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto shift = 32u - s.bitsPerSample;
        const auto* src = buffer[0];
        const auto start = s.samples.size();
        s.samples.resize (start + frame->header.blocksize);
        for (size_t i = 0; i < frame->header.blocksize; ++i)
            s.samples[start + i] = (int32_t) ((uint32_t) src[i] << shift);

        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client)
    {
        auto& s = *static_cast<State*> (client);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        const auto& info = m->data.stream_info;
        s.haveStreamInfo = info.sample_rate > 0 && info.bits_per_sample > 0 && info.bits_per_sample <= 32;
        s.bitsPerSample = info.bits_per_sample;
        s.statedTotal = info.total_samples;
    }

    // Lost sync, a bad header, a CRC mismatch or an unparseable frame.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        static_cast<State*> (client)->damaged = true;
    }
};

void FlacResponseDecoder::DecoderDeleter::operator() (void* d) const
{
    FLAC__stream_decoder_delete (static_cast<FLAC__StreamDecoder*> (d));
}

FlacResponseDecoder::FlacResponseDecoder()
    : decoder (FLAC__stream_decoder_new()),
      state (std::make_unique<State>())
{
}

FlacResponseDecoder::~FlacResponseDecoder() = default;

bool FlacResponseDecoder::decode (const uint8_t* data, size_t numBytes, juce::AudioBuffer<float>& dest)
{
    auto* d = static_cast<FLAC__StreamDecoder*> (decoder.get());
    if (d == nullptr)
        return false;

    auto& s = *state;
    s.data = data;
    s.numBytes = numBytes;
    s.position = 0;
    s.haveStreamInfo = false;
    s.bitsPerSample = 0;
    s.statedTotal = 0;
    s.damaged = false;
    s.samples.clear();

    // One initialisation serves every stream: a reset makes the decoder read a new stream from
    // the start (through the read callback, now pointing at the new bytes) and keeps its buffers.
    if (! initialised || ! FLAC__stream_decoder_reset (d))
    {
        FLAC__stream_decoder_finish (d);
        initialised = FLAC__stream_decoder_init_stream (d, State::read, nullptr, nullptr, nullptr, nullptr,
                                                        State::write, State::metadata, State::error, &s)
                      == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        if (! initialised)
            return false;
    }

    FLAC__stream_decoder_process_until_end_of_metadata (d);
    s.damaged = false; // only damage among the frames counts; junk before the header was skipped
    if (s.haveStreamInfo)
        FLAC__stream_decoder_process_until_end_of_stream (d);

    if (! s.haveStreamInfo)
        return false;

    auto length = s.samples.size();
    if (s.statedTotal > 0)
        length = (size_t) std::min<uint64_t> (s.statedTotal, length);

    dest.setSize (1, (int) length, false, false, true);
    juce::FloatVectorOperations::convertFixedToFloat (dest.getWritePointer (0), s.samples.data(),
                                                      1.0f / (float) 0x7fffffff, (int) length);
    return true;
}
} // namespace plenvox
