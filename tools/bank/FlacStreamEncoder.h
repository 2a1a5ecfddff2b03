#pragma once

#include <cstdint>
#include <vector>

namespace plenvox::bankgen
{
/*  Encodes one bank response as a mono 24-bit FLAC stream at 96 kHz with libFLAC: "fLaC", a
    STREAMINFO block (block size 1152, frame sizes, total samples and MD5 all left unstated) and
    the audio frames of 1152 samples. libFLAC always adds a VORBIS_COMMENT block carrying its own
    version; it is removed, so the bytes do not change with the library's version string and the
    stream stays as small as the format allows. Only fixed predictors are used: their choice is
    integer arithmetic, whereas the LPC analysis runs in floating point on CPU-dependent paths.

    Every stream is decoded again and compared with its input before it is returned; a stream
    that does not come back exactly throws.
*/
std::vector<uint8_t> encodeFlacStream (const std::vector<int32_t>& samples);
} // namespace plenvox::bankgen
