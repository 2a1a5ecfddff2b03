/*
 * Builds FLAC test data for the bank tests in memory. encodeFlac turns 24-bit samples into a mono
 * 96 kHz stream. validFrame cuts the frame out of such a stream made from testSamples output.
 * fakeFrame assembles by hand a frame whose header checks out but whose CRC-16 does not. toAudio64
 * wraps bytes in the base-64 form the bank document carries.
 */
#include "BankFixtures.h"

#include <FLAC/stream_encoder.h>

#include <memory>

namespace plenvox::test
{
std::vector<uint8_t> encodeFlac (const std::vector<int32_t>& samples, unsigned blockSize)
{
    struct Deleter { void operator() (FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete (e); } };
    std::unique_ptr<FLAC__StreamEncoder, Deleter> encoder (FLAC__stream_encoder_new());
    auto* e = encoder.get();

    // These setters must run before init_stream, because libFLAC's setters fail once the encoder
    // is initialised.
    FLAC__stream_encoder_set_channels (e, 1);
    FLAC__stream_encoder_set_bits_per_sample (e, 24);
    FLAC__stream_encoder_set_sample_rate (e, 96000);
    FLAC__stream_encoder_set_blocksize (e, blockSize);

    std::vector<uint8_t> bytes;
    const auto write = [] (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n, uint32_t, uint32_t, void* data) {
        auto& out = *static_cast<std::vector<uint8_t>*> (data);
        out.insert (out.end(), buffer, buffer + n);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };

    // Only a write callback is given, with the vector as client data. With no seek callback, the
    // encoder cannot go back and rewrite STREAMINFO when finishing.
    FLAC__stream_encoder_init_stream (e, write, nullptr, nullptr, nullptr, &bytes);
    FLAC__stream_encoder_process_interleaved (e, samples.data(), (uint32_t) samples.size());
    FLAC__stream_encoder_finish (e);
    return bytes;
}

juce::String toAudio64 (const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding();
}

std::vector<uint8_t> fakeFrame()
{
    // Sync 0xfff8, block size code 3 (1152) with rate code 11 (96 kHz), mono with 24 bits, frame 2.
    std::vector<uint8_t> frame { 0xff, 0xf8, 0x3b, 0x0c, 0x02 };

    uint8_t crc = 0; // CRC-8, polynomial x^8 + x^2 + x + 1
    for (auto byte : frame)
    {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    frame.push_back (crc);

    // Constant subframe of value 0x123456, then a CRC-16 that does not match.
    for (uint8_t b : { 0x00, 0x12, 0x34, 0x56, 0xde, 0xad })
        frame.push_back (b);
    return frame;
}

std::vector<uint8_t> validFrame()
{
    const auto stream = encodeFlac (testSamples (1152, 9));

    // Skip "fLaC" and the metadata blocks; what follows is the one frame.
    size_t position = 4;
    for (bool last = false; ! last;)
    {
        last = (stream[position] & 0x80) != 0;
        // Each metadata header is one byte whose top bit marks the last block, then a 24-bit
        // big-endian length. A 34-byte STREAMINFO moves the position by 4 + 34 = 38.
        position += 4 + (((size_t) stream[position + 1] << 16) | ((size_t) stream[position + 2] << 8) | stream[position + 3]);
    }
    return { stream.begin() + (long) position, stream.end() };
}

std::vector<int32_t> testSamples (int length, int seed)
{
    std::vector<int32_t> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = ((i * (37 + seed) + seed * 1000) % 20000 - 10000) * 300;
    return samples;
}
} // namespace plenvox::test
