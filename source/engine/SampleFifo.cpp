/*
 * Keeps a first-in, first-out queue of floats in one growable byte block. readPos is the byte
 * offset of the oldest unread sample, so every count is multiplied by 4. Appends grow the block at
 * its end. advance moves readPos forward and compacts the block once more than half of it has been
 * read.
 */
#include "engine/SampleFifo.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace plenvox
{
SampleFifo::SampleFifo (SampleFifo&& other) noexcept
    : buffer (std::move (other.buffer)),
      readPos (std::exchange (other.readPos, 0))
{
}

SampleFifo& SampleFifo::operator= (SampleFifo&& other) noexcept
{
    buffer = std::move (other.buffer);
    readPos = std::exchange (other.readPos, 0);
    return *this;
}

float* SampleFifo::sampleAt (int byteOffset) const noexcept
{
    return reinterpret_cast<float*> (static_cast<unsigned char*> (buffer.getData()) + byteOffset);
}

float* SampleFifo::appendZeros (int count) noexcept
{
    auto* dst = appendUninitialised (count);

    if (dst != nullptr)
        std::memset (dst, 0, (std::size_t) count * sizeof (float));

    return dst;
}

float* SampleFifo::appendUninitialised (int count) noexcept
{
    if (count <= 0)
        return nullptr;

    // When everything has been read, writing restarts at offset zero instead of growing the block.
    if (buffer.size() <= readPos)
    {
        readPos = 0;
        buffer.resize (0, false);
    }

    const auto oldSize = buffer.size();
    // Computed in 64 bits, so a size beyond the int byte limit is refused instead of wrapping.
    const auto newSize = (long long) oldSize + 4LL * count;

    if (newSize > 0x7fffffff || ! buffer.setSize ((int) newSize, false))
        return nullptr;

    return sampleAt (oldSize);
}

bool SampleFifo::append (const float* src, int count) noexcept
{
    // A negative count fails; zero succeeds and appends nothing.
    if (count <= 0)
        return count == 0;

    // A null source appends that many zeros.
    if (src == nullptr)
        return appendZeros (count) != nullptr;

    auto* dst = appendUninitialised (count);

    if (dst == nullptr)
        return false;

    std::memcpy (dst, src, (std::size_t) count * sizeof (float));
    return true;
}

void SampleFifo::discardNewest (int count) noexcept
{
    const auto removed = std::clamp (count, 0, available());
    // Removes samples from the end. The clamp keeps the removal within the unread samples, so
    // nothing already read is cut.
    buffer.resize (buffer.size() - 4 * removed, false);
}

int SampleFifo::available() const noexcept
{
    return std::max (0, (buffer.size() - readPos) / 4);
}

const float* SampleFifo::readPointer() const noexcept
{
    if (readPos < 0 || readPos >= buffer.size())
        return nullptr;

    return sampleAt (readPos);
}

float* SampleFifo::writableReadPointer() noexcept
{
    return const_cast<float*> (readPointer());
}

void SampleFifo::advance (int count) noexcept
{
    readPos = (int) std::clamp ((long long) readPos + 4LL * count, 0LL, (long long) buffer.size());

    // With a 4096-byte block and readPos at 2400, the 1696 unread bytes move to the front and
    // readPos returns to 0. Compacting only past half keeps the cost of moves proportional to the
    // samples read.
    if (readPos > buffer.size() / 2)
    {
        const auto unread = buffer.size() - readPos;

        if (unread > 0)
            std::memmove (buffer.getData(), sampleAt (readPos), (std::size_t) unread);

        buffer.resize (unread, false);
        readPos = 0;
    }
}

bool SampleFifo::reserve (int size) noexcept
{
    // The size is given in samples; the block reserves four bytes for each, and the check refuses
    // totals above the int byte limit.
    return size <= 0 || ((long long) size * 4 <= 0x7fffffff && buffer.reserve (size * 4));
}

void SampleFifo::reset() noexcept
{
    buffer.resize (0, false);
    readPos = 0;
}

void SampleFifo::release() noexcept
{
    buffer.resize (0, true);
    readPos = 0;
}
} // namespace plenvox
