/*
 * Supplies the memory behind GrowableBuffer and applies its growth and shrink policy. All
 * allocations go through a replaceable function held in an atomic pointer. resize() is the core:
 * it decides whether the current allocation still fits, gets a new block sized by allocationFor(),
 * and copies over the bytes that are kept. setSize(), reserve() and the float helpers are built on
 * resize(), and getFloats() aligns the start of the float region to 16 bytes.
 */
#include "engine/GrowableBuffer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace plenvox
{
namespace
{
void* defaultAllocate (std::size_t bytes) noexcept
{
    return ::operator new (bytes, std::nothrow);
}

std::atomic<GrowableBuffer::AllocateFunction> allocateFunction { &defaultAllocate };
} // namespace

GrowableBuffer::AllocateFunction GrowableBuffer::setAllocateFunction (AllocateFunction function) noexcept
{
    // Null is replaced by the default here, so the pointer that allocateMemory() calls is never
    // null.
    return allocateFunction.exchange (function != nullptr ? function : &defaultAllocate);
}

void* GrowableBuffer::allocateMemory (std::size_t bytes) noexcept
{
    return allocateFunction.load (std::memory_order_relaxed) (bytes);
}

void GrowableBuffer::releaseMemory (void* memory) noexcept
{
    ::operator delete (memory);
}

//==============================================================================
GrowableBuffer::GrowableBuffer (int growthGranule) noexcept
    : granule (growthGranule)
{
}

GrowableBuffer::~GrowableBuffer()
{
    release();
}

GrowableBuffer::GrowableBuffer (GrowableBuffer&& other) noexcept
    : data (std::exchange (other.data, nullptr)),
      allocated (std::exchange (other.allocated, 0)),
      used (std::exchange (other.used, 0)),
      granule (other.granule)
{
}

GrowableBuffer& GrowableBuffer::operator= (GrowableBuffer&& other) noexcept
{
    if (this != &other)
    {
        release();
        data = std::exchange (other.data, nullptr);
        allocated = std::exchange (other.allocated, 0);
        used = std::exchange (other.used, 0);
        granule = other.granule;
    }

    return *this;
}

void GrowableBuffer::release() noexcept
{
    if (data != nullptr)
        releaseMemory (data);

    data = nullptr;
    allocated = 0;
    used = 0;
}

long long GrowableBuffer::allocationFor (long long n) const noexcept
{
    if (n <= 0)
        return 0;

    // With a small granule the slack is half the size or one granule; for example, granule 64 and
    // n = 1000 give 1000 + 500 = 1500.
    if (granule <= 4095)
        return n + std::max (n / 2, (long long) granule);

    // Slack of half the size (at least the granule, at most 4 MiB) in whole pages, and an
    // allocation that ends 96 bytes before a page boundary, leaving room for the allocator's header.
    auto extra = std::max (n / 2, (long long) granule) / 4096 * 4096;
    // Example with granule 4096 and n = 10000: the slack is 5000, rounded down to 4096; (10000 +
    // 4096 + 96) / 4096 * 4096 = 12288, and 12288 - 96 gives 12192. Because the slack is at least
    // 4096, the result always exceeds n.
    extra = extra == 0 ? 4096 : std::min (extra, 4194304LL);
    return (n + extra + 96) / 4096 * 4096 - 96;
}

void* GrowableBuffer::resize (int newSize, bool allowShrink) noexcept
{
    const auto n = std::max (newSize, 0);

    if (n != used)
    {
        long long shrinkBelow = 0;

        // Example: with 100000 bytes allocated and granule 4096, min(83616, 50000) gives a
        // threshold of 50000. With 12192 allocated, the first term is negative, so the threshold
        // is 1 and only a size of 0 shrinks.
        if (allowShrink && n < used)
            shrinkBelow = std::max (1LL, std::min ((long long) allocated - 4LL * granule, (long long) allocated / 2));

        if (n < shrinkBelow || n > allocated)
        {
            const auto newAllocation = allocationFor (n);

            if (newAllocation != allocated)
            {
                // The allocation is 0 only when n is 0, so shrinking to nothing frees the memory.
                if (newAllocation <= 0)
                {
                    release();
                    return nullptr;
                }

                // Here and on a failed allocation below, `used` is left untouched, which is how
                // setSize() detects the failure.
                if (newAllocation > INT_MAX)
                    return getData();

                auto* newData = allocateMemory ((std::size_t) newAllocation);

                if (newData == nullptr)
                    return getData();

                if (data != nullptr)
                {
                    // Bytes past the old size are left uninitialised.
                    std::memcpy (newData, data, (std::size_t) std::min (used, n));
                    releaseMemory (data);
                }

                data = newData;
                allocated = (int) newAllocation;
            }
        }

        used = n;
    }

    // Returns null for newSize <= 0 even when memory is still held.
    return newSize > 0 ? data : nullptr;
}

bool GrowableBuffer::setSize (int newSize, bool allowShrink) noexcept
{
    resize (newSize, allowShrink);
    return used == std::max (newSize, 0);
}

bool GrowableBuffer::reserve (int bytes) noexcept
{
    if (bytes <= allocated)
        return true;

    // The size is grown to reach the allocation and then set back without allowShrink, so the
    // memory stays and the first `keep` bytes are kept through the copy.
    const auto keep = used;

    if (! setSize (bytes, false))
        return false;

    resize (keep, false);
    return true;
}

bool GrowableBuffer::reserveFloats (int count) noexcept
{
    const auto bytes = bytesForFloats (std::max (count, 0));
    // A very large count can need more than INT_MAX bytes; that case is refused rather than
    // truncated.
    return bytes <= INT_MAX && reserve ((int) bytes);
}

bool GrowableBuffer::resizeFloats (int count, bool allowShrink) noexcept
{
    if (count <= 0)
        return setSize (0, allowShrink);

    const auto bytes = bytesForFloats (count);

    if (bytes > INT_MAX)
        return false;

    return setSize ((int) bytes, allowShrink);
}

float* GrowableBuffer::getFloats() const noexcept
{
    if (used == 0 || data == nullptr)
        return nullptr;

    const auto address = reinterpret_cast<std::uintptr_t> (data);
    // Rounds up to 16 bytes, skipping at most 15 of the 60 spare bytes; for example, 0x1004
    // becomes 0x1010.
    return reinterpret_cast<float*> ((address + 15) & ~(std::uintptr_t) 15);
}
} // namespace plenvox
