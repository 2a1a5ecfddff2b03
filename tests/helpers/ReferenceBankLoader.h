#pragma once

#include "engine/ResponseBank.h"

namespace plenvox::test
{
/*  Loads a bank document the plain way, one framework object after another: the XML parsed into
    a value tree, each payload decoded by juce::MemoryBlock::fromBase64Encoding and read by
    juce::FlacAudioFormat's reader through an AudioFormatReaderSource in blocks of 8192, then
    resampled by a fresh juce::ResamplingAudioSource over a juce::MemoryAudioSource, every step
    exactly as the bank's loading is defined. It is slow and trusts its input; it serves as the
    reference that ResponseBank's faster loading must match bit for bit, and as the benchmark's
    peer.
*/
// JUCE 7.0.5's FLAC reader shifts negative samples left, which the undefined-behaviour sanitizer
// (built together with the address sanitizer here) stops at; tests that read through it skip
// themselves in such builds and run in every other.
#if defined (__SANITIZE_ADDRESS__)
constexpr bool frameworkFlacReaderUsable = false;
#else
constexpr bool frameworkFlacReaderUsable = true;
#endif

ResponseBank::ResponseMap loadReferenceBank (const char* text, size_t numBytes, double hostSampleRate);
} // namespace plenvox::test
