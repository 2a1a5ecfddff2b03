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
ResponseBank::ResponseMap loadReferenceBank (const char* text, size_t numBytes, double hostSampleRate);
} // namespace plenvox::test
