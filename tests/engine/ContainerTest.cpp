// Checks the engine's containers: the growth and shrink policy of GrowableBuffer against the sizes
// it must produce, failed growth leaving a container exactly as it was (through the allocation
// hook), and the queue, FIFO and impulse-set behaviour the convolver relies on.

#include "engine/BlockQueue.h"
#include "engine/GrowableBuffer.h"
#include "engine/ImpulseSet.h"
#include "engine/SampleFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <new>
#include <ostream>
#include <vector>

using plenvox::BlockQueue;
using plenvox::GrowableBuffer;
using plenvox::ImpulseSet;
using plenvox::SampleFifo;

namespace
{
/** Installs an allocation function for the life of the object: allocations are recorded, and
    those the test chooses fail.
*/
class AllocationHook
{
public:
    // The static current pointer is set before the function is installed, so the first request
    // routed through allocate already finds this object. The previous function is kept so that the
    // destructor can put it back. Only one hook may be live at a time: a second would overwrite
    // current, and the first one's destructor would then null it.
    AllocationHook()  { current = this; previous = GrowableBuffer::setAllocateFunction (&allocate); }
    // Restores whichever function was installed before and then clears current, so later requests
    // no longer reach this object.
    ~AllocationHook() { GrowableBuffer::setAllocateFunction (previous); current = nullptr; }

    bool failAll = false;
    std::size_t failSize = 0;            // fail requests of exactly this size (0: none)
    int failRequest = -1;                // fail the request with this index (counted from 0)
    std::vector<std::size_t> requests;   // every request, failed or not

private:
    static void* allocate (std::size_t bytes) noexcept
    {
        // The index is read before the push, so the first request gets index 0, the same count
        // failRequest uses. For example, with failRequest = 1 the second request returns nullptr
        // but is still recorded.
        const auto index = (int) current->requests.size();
        current->requests.push_back (bytes);

        // Any one of the three conditions fails the request. A failed request stays in requests,
        // so tests can count attempts as well as successes.
        if (current->failAll || bytes == current->failSize || index == current->failRequest)
            return nullptr;

        // The non-throwing form makes a real shortage show up as nullptr too, the same way a
        // chosen failure does.
        return ::operator new (bytes, std::nothrow);
    }

    // This is static because allocate is a plain function pointer with no object argument, and
    // this is its only way to reach the live hook.
    static inline AllocationHook* current = nullptr;
    GrowableBuffer::AllocateFunction previous = nullptr;
};

// Writes byte i as (i * 7 + 3) modulo 256, so neighbouring bytes differ and the pattern repeats
// every 256 bytes; bytes 0, 1 and 2 hold 3, 10 and 17. A copy that shifts or truncates the data
// fails hasPattern.
void fillPattern (void* data, int bytes)
{
    auto* p = static_cast<unsigned char*> (data);

    for (int i = 0; i < bytes; ++i)
        p[i] = (unsigned char) (i * 7 + 3);
}

// Returns false at the first byte that differs from fillPattern's formula. With bytes at 0 or
// below it returns true.
bool hasPattern (const void* data, int bytes)
{
    const auto* p = static_cast<const unsigned char*> (data);

    for (int i = 0; i < bytes; ++i)
        if (p[i] != (unsigned char) (i * 7 + 3))
            return false;

    return true;
}
} // namespace

//==============================================================================
struct GrowthCase
{
    const char* name;
    // Each step's reported size is checked before the next step is applied, so expectedAllocation
    // describes the allocation after the last step only.
    std::vector<std::pair<int, bool>> resizes;   // (size, allowShrink), applied in order
    int expectedAllocation;

    // Lets gtest print a case by its name instead of dumping its bytes.
    friend void PrintTo (const GrowthCase& c, std::ostream* os) { *os << c.name; }
};

class GrowableBufferPolicy : public testing::TestWithParam<GrowthCase> {};

TEST_P (GrowableBufferPolicy, AllocatesWhatThePolicyStates)
{
    // The buffer starts empty, so the first resize in each case grows from nothing.
    GrowableBuffer buffer;

    for (auto [size, shrink] : GetParam().resizes)
    {
        buffer.resize (size, shrink);
        ASSERT_EQ (buffer.size(), size);
    }

    EXPECT_EQ (buffer.getAllocatedBytes(), GetParam().expectedAllocation);
}

// Read the cases in pairs. Growing from 100 to 4000 stays inside the first 4000-byte allocation,
// but 4001 needs a new one of 8096 bytes. After 80000 (114592 allocated), a shrinking resize to
// 60000 keeps the allocation while one to 50000 reallocates to 73632. Without allowShrink, even a
// resize to 10 keeps it. The 20000000 case expects 4190880 bytes beyond the request.
INSTANTIATE_TEST_SUITE_P (Examples, GrowableBufferPolicy, testing::Values (
    GrowthCase { "first100",             { { 100, false } },                                  4000 },
    GrowthCase { "grow4000Keeps",        { { 100, false }, { 4000, false } },                 4000 },
    GrowthCase { "grow4001",             { { 100, false }, { 4001, false } },                 8096 },
    GrowthCase { "grow10000",            { { 100, false }, { 10000, false } },                12192 },
    GrowthCase { "grow80000",            { { 80000, false } },                                114592 },
    GrowthCase { "shrink60000Keeps",     { { 80000, false }, { 60000, true } },               114592 },
    GrowthCase { "shrink50000",          { { 80000, false }, { 50000, true } },               73632 },
    GrowthCase { "smallerWithoutShrink", { { 80000, false }, { 10, false } },                 114592 },
    GrowthCase { "sameSizeWithShrink",   { { 80000, false }, { 80000, true } },               114592 },
    GrowthCase { "hugeSlackCapped",      { { 20000000, false } },                             24190880 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (GrowableBuffer, ResizeToZeroWithShrinkFreesAndReturnsNull)
{
    GrowableBuffer buffer;
    // The first size gives the buffer a real allocation, so the zero resize has something to
    // release.
    ASSERT_NE (buffer.resize (5000, false), nullptr);
    // Resizing to zero with shrink allowed must return nullptr and bring data, size and allocation
    // all to zero, the same state as a new buffer.
    EXPECT_EQ (buffer.resize (0, true), nullptr);
    EXPECT_EQ (buffer.getAllocatedBytes(), 0);
    EXPECT_EQ (buffer.size(), 0);
    EXPECT_EQ (buffer.getData(), nullptr);
}

TEST (GrowableBuffer, ResizeKeepsContents)
{
    GrowableBuffer buffer;
    // resize returns the data pointer, so the pattern goes straight into the 3000 bytes just made.
    fillPattern (buffer.resize (3000, false), 3000);
    // 300000 is far past the 4000 bytes allocated for 3000, so this growth needs a new allocation,
    // and the pattern must come along with it.
    ASSERT_NE (buffer.resize (300000, false), nullptr);
    EXPECT_TRUE (hasPattern (buffer.getData(), 3000));
    // Shrinking to 1000 with shrink allowed may reallocate; the first 1000 bytes must survive
    // that.
    ASSERT_NE (buffer.resize (1000, true), nullptr);
    EXPECT_TRUE (hasPattern (buffer.getData(), 1000));
}

TEST (GrowableBuffer, FailedGrowthLeavesBufferExactlyAsItWas)
{
    GrowableBuffer buffer;
    // This runs before the hook exists, so it is a real allocation; the test later expects 4000
    // bytes for it.
    auto* data = buffer.resize (3000, false);
    fillPattern (data, 3000);

    AllocationHook hook;
    hook.failAll = true;

    // A failed growth through resize returns the old data pointer, not nullptr, so a caller using
    // the result keeps valid data. setSize reports the same failure as false.
    EXPECT_EQ (buffer.resize (50000, false), data);
    EXPECT_FALSE (buffer.setSize (50000, false));
    EXPECT_EQ (buffer.getData(), data);
    EXPECT_EQ (buffer.size(), 3000);
    EXPECT_EQ (buffer.getAllocatedBytes(), 4000);
    EXPECT_TRUE (hasPattern (data, 3000));

    // An empty buffer has no old data to fall back on, so its failed resize returns nullptr and
    // its size stays 0.
    GrowableBuffer empty;
    EXPECT_EQ (empty.resize (100, false), nullptr);
    EXPECT_EQ (empty.size(), 0);
}

TEST (GrowableBuffer, FailedShrinkLeavesBufferExactlyAsItWas)
{
    GrowableBuffer buffer;
    auto* data = buffer.resize (80000, false);
    fillPattern (data, 80000);

    AllocationHook hook;
    hook.failAll = true;

    // A shrink to 50000 would reallocate (shrink50000 expects 73632 bytes). With every request
    // failing, the shrink is abandoned and all 80000 bytes stay where they were.
    EXPECT_EQ (buffer.resize (50000, true), data);
    EXPECT_EQ (buffer.size(), 80000);
    EXPECT_EQ (buffer.getAllocatedBytes(), 114592);
    EXPECT_TRUE (hasPattern (data, 80000));
}

TEST (GrowableBuffer, FloatRegionIsAlignedAndFits)
{
    // Counts 1 and 3 give float regions shorter than 16 bytes, so alignment must hold even for the
    // smallest requests.
    for (int count : { 1, 3, 64, 1000 })
    {
        SCOPED_TRACE (count);
        GrowableBuffer buffer;
        ASSERT_TRUE (buffer.resizeFloats (count, false));
        auto* floats = buffer.getFloats();
        // The float region must start on a 16-byte boundary, whatever offset into the buffer that
        // takes.
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (floats) % 16, 0u);
        // The last float must also end within size(), so any alignment padding is counted in the
        // buffer's size.
        EXPECT_LE (reinterpret_cast<char*> (floats + count), static_cast<char*> (buffer.getData()) + buffer.size());
    }
}

//==============================================================================
TEST (BlockQueue, AppendingNothingDoesNothing)
{
    AllocationHook hook;
    BlockQueue queue;
    // A null source with a count of 0 or a negative count must be ignored outright.
    queue.append (nullptr, 0);
    queue.append (nullptr, -5);
    EXPECT_EQ (queue.getQueuedBytes(), 0);
    EXPECT_EQ (queue.getNumBlocks(), 0);
    // An empty append must not even allocate the block-pointer array.
    EXPECT_TRUE (hook.requests.empty());
}

TEST (BlockQueue, LargeChunkGetsABlockOfItsOwnSize)
{
    AllocationHook hook;
    BlockQueue queue;
    queue.append (nullptr, 100);
    queue.append (nullptr, 100000);

    // A block is its 8-byte header (capacity, fill) followed by its data.
    ASSERT_GE (hook.requests.size(), 2u);
    // The first block is a default one of 65472 data bytes, not one sized to the 100-byte chunk: 8
    // + 65472 = 65480 bytes are requested.
    EXPECT_EQ (hook.requests.front(), 8u + 65472u);
    // The 100000-byte chunk is larger than a default block, so it gets a block of exactly its
    // size: 100008 bytes with the header.
    EXPECT_NE (std::find (hook.requests.begin(), hook.requests.end(), 8u + 100000u), hook.requests.end());
    EXPECT_EQ (queue.getNumBlocks(), 2);
    EXPECT_EQ (queue.getQueuedBytes(), 100100);
}

TEST (BlockQueue, PeekAndAdvanceWalkAcrossBlocks)
{
    BlockQueue queue;
    std::vector<unsigned char> source (200000);
    fillPattern (source.data(), (int) source.size());

    // Chunks that do not fit the current block start a new one.
    queue.append (source.data(), 60000);
    // The second 60000 bytes do not fit in the 5472 left in the first 65472-byte block, so they
    // start a second block. The 80000-byte chunk exceeds a default block and gets its own.
    queue.append (source.data() + 60000, 60000);
    queue.append (source.data() + 120000, 80000);
    EXPECT_EQ (queue.getNumBlocks(), 3);

    std::vector<unsigned char> out (150000);
    queue.advance (50000);
    // Peek copies without consuming. The 150000 bytes span the last 10000 of block one and all of
    // blocks two and three, and the queued count is unchanged afterwards.
    EXPECT_EQ (queue.peek (out.data(), 150000), 150000);
    EXPECT_EQ (std::memcmp (out.data(), source.data() + 50000, 150000), 0);
    EXPECT_EQ (queue.getQueuedBytes(), 150000);

    // Peeking more than is queued copies what there is.
    EXPECT_EQ (queue.peek (out.data(), 1000000), 150000);
}

TEST (BlockQueue, AdvancingPastTheEndPoolsEveryBlock)
{
    BlockQueue queue;
    queue.append (nullptr, 60000);
    queue.append (nullptr, 60000);
    // Advancing past the 120000 queued bytes empties the queue and moves every emptied block to
    // the pool.
    queue.advance (1000000);
    EXPECT_EQ (queue.getQueuedBytes(), 0);
    EXPECT_EQ (queue.getNumBlocks(), 0);
    EXPECT_EQ (queue.getNumPooledBlocks(), 2);

    // The pooled blocks are reused: appending again allocates nothing.
    AllocationHook hook;
    // Both appends take pooled blocks, so the hook, installed only now, sees no request at all.
    queue.append (nullptr, 60000);
    queue.append (nullptr, 60000);
    EXPECT_TRUE (hook.requests.empty());
    EXPECT_EQ (queue.getQueuedBytes(), 120000);
}

TEST (BlockQueue, ClearKeepsBlocksInPool)
{
    BlockQueue queue;
    queue.append (nullptr, 60000);
    queue.append (nullptr, 60000);
    // The advance is partial, so clear must also pool a block that still holds unread data.
    queue.advance (100);
    queue.clear();
    EXPECT_EQ (queue.getQueuedBytes(), 0);
    EXPECT_EQ (queue.getNumBlocks(), 0);
    EXPECT_EQ (queue.getNumPooledBlocks(), 2);
}

TEST (BlockQueue, FailedBlockAllocationDropsTheChunk)
{
    BlockQueue queue;
    queue.append (nullptr, 100);

    AllocationHook hook;
    hook.failAll = true;
    // 65472 bytes do not fit beside the 100 already in the first block, so a new block is needed.
    // Its allocation fails, the chunk is dropped, and the earlier 100 bytes stay queued.
    queue.append (nullptr, 65472);
    EXPECT_EQ (queue.getQueuedBytes(), 100);
    EXPECT_EQ (queue.getNumBlocks(), 1);
}

TEST (BlockQueue, PointerArrayThatCannotGrowReturnsTheBlockToThePool)
{
    BlockQueue queue;
    AllocationHook hook;
    hook.failRequest = 1;   // request 0 is the block, request 1 the queue's pointer array

    // The block allocation succeeds but growing the pointer array fails, so nothing is queued and
    // the new block goes to the pool.
    queue.append (nullptr, 100);
    EXPECT_EQ (queue.getQueuedBytes(), 0);
    EXPECT_EQ (queue.getNumBlocks(), 0);
    EXPECT_EQ (queue.getNumPooledBlocks(), 1);
    EXPECT_EQ (std::count (hook.requests.begin(), hook.requests.end(), 8u + 65472u), 1);

    // Once the array can grow, the pooled block is used: no second block is allocated.
    queue.append (nullptr, 100);
    EXPECT_EQ (queue.getQueuedBytes(), 100);
    EXPECT_EQ (queue.getNumPooledBlocks(), 0);
    // There is still only one default-sized block request, so the second append reused the pooled
    // block.
    EXPECT_EQ (std::count (hook.requests.begin(), hook.requests.end(), 8u + 65472u), 1);
}

//==============================================================================
TEST (SampleFifo, AppendAfterEverythingWasReadStartsAtTheBeginning)
{
    SampleFifo fifo;
    const float a[] = { 1, 2, 3, 4 };
    fifo.append (a, 4);
    const auto* start = fifo.readPointer();
    fifo.advance (4);
    EXPECT_EQ (fifo.available(), 0);
    // Once everything has been read, the read pointer is null rather than pointing at an empty
    // region.
    EXPECT_EQ (fifo.readPointer(), nullptr);

    const float b[] = { 5, 6 };
    fifo.append (b, 2);
    // With nothing left unread, the next append writes from the start of the storage again instead
    // of after the consumed samples.
    EXPECT_EQ (fifo.readPointer(), start);
    EXPECT_EQ (fifo.available(), 2);
    EXPECT_EQ (fifo.readPointer()[1], 6.0f);
}

TEST (SampleFifo, KeepsOrderAcrossCompaction)
{
    SampleFifo fifo;
    std::vector<float> expected;
    float next = 0.0f;
    int read = 0;

    // Chunk sizes cycle through 37, 74, and so on up to 259 samples, and each round reads two
    // thirds of what is available, rounded down. Round 0 appends 37 and reads 24, leaving 13;
    // round 1 adds 74 to make 87 and reads 58. Unread samples build up, so the fifo has to move or
    // grow its contents while keeping them in order.
    for (int round = 0; round < 50; ++round)
    {
        std::vector<float> chunk ((size_t) (round % 7 + 1) * 37);

        for (auto& s : chunk)
            s = next++;

        fifo.append (chunk.data(), (int) chunk.size());
        expected.insert (expected.end(), chunk.begin(), chunk.end());

        const auto take = fifo.available() * 2 / 3;

        for (int i = 0; i < take; ++i)
            ASSERT_EQ (fifo.readPointer()[i], expected[(size_t) (read + i)]);

        fifo.advance (take);
        read += take;
    }

    EXPECT_EQ (fifo.available(), (int) expected.size() - read);
}

TEST (SampleFifo, NullSourceAppendsZeros)
{
    SampleFifo fifo;
    fifo.append (nullptr, 10);
    ASSERT_EQ (fifo.available(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (fifo.readPointer()[i], 0.0f);
}

TEST (SampleFifo, FailedGrowthWritesNothing)
{
    SampleFifo fifo;
    const float a[] = { 1, 2, 3 };
    fifo.append (a, 3);

    AllocationHook hook;
    hook.failAll = true;
    std::vector<float> big (5000, 7.0f);
    // A failed growth gives false from append and nullptr from appendZeros, and neither call
    // disturbs the three samples already held.
    EXPECT_FALSE (fifo.append (big.data(), 5000));
    EXPECT_EQ (fifo.appendZeros (5000), nullptr);
    EXPECT_EQ (fifo.available(), 3);
    EXPECT_EQ (fifo.readPointer()[2], 3.0f);
}

TEST (SampleFifo, AdvanceIsClamped)
{
    SampleFifo fifo;
    fifo.append (nullptr, 5);
    // A negative advance is ignored, and an advance past the end stops at empty.
    fifo.advance (-3);
    EXPECT_EQ (fifo.available(), 5);
    fifo.advance (100);
    EXPECT_EQ (fifo.available(), 0);
}

//==============================================================================
TEST (ImpulseSet, TakesAtMostTwoChannels)
{
    const float c0[] = { 1, 2, 3 }, c1[] = { 4, 5, 6 }, c2[] = { 7, 8, 9 };
    const float* three[] = { c0, c1, c2 };

    ImpulseSet set;
    // Asked for three channels, the set keeps two, and channel 1's last sample comes from c1.
    set.set (three, 3, 3);
    EXPECT_EQ (set.getNumChannels(), 2);
    EXPECT_EQ (set.getLength(), 3);
    EXPECT_EQ (set.getChannel (1)[2], 6.0f);

    // A second set call replaces the first: one channel of two samples, with the unused second
    // channel reading as nullptr.
    set.set (three, 2, 1);
    EXPECT_EQ (set.getNumChannels(), 1);
    EXPECT_EQ (set.getLength(), 2);
    EXPECT_EQ (set.getChannel (0)[1], 2.0f);
    EXPECT_EQ (set.getChannel (1), nullptr);
}

TEST (ImpulseSet, SetLengthZeroPadsAndReportsTheLength)
{
    const float c0[] = { 1, 2 };
    const float* one[] = { c0 };
    ImpulseSet set;
    set.set (one, 2, 1);
    // setLength returns the new length. The old samples are kept and the added ones are zero.
    EXPECT_EQ (set.setLength (4), 4);
    EXPECT_EQ (set.getChannel (0)[1], 2.0f);
    EXPECT_EQ (set.getChannel (0)[3], 0.0f);
}

TEST (ImpulseSet, FailedGrowthEmptiesTheSet)
{
    std::vector<float> c0 (1000, 1.0f), c1 (1000, 2.0f);
    const float* two[] = { c0.data(), c1.data() };
    ImpulseSet set;
    set.set (two, 1000, 2);

    AllocationHook hook;
    hook.failAll = true;
    // A failed growth does not keep the old 1000 samples: the set becomes empty and setLength
    // returns 0.
    EXPECT_EQ (set.setLength (100000), 0);
    EXPECT_EQ (set.getLength(), 0);

    // A set call that cannot allocate its length leaves the set empty too.
    set.set (two, 100000, 2);
    EXPECT_EQ (set.getLength(), 0);
}

TEST (ImpulseSet, SourceWithoutChannelsGivesAnEmptySet)
{
    const float c0[] = { 1, 2 };
    const float* one[] = { c0 };
    ImpulseSet set;
    set.set (one, 2, 1);
    // With no channels the length drops to 0, but the reported channel count stays at 1.
    set.set (nullptr, 2, 0);
    EXPECT_EQ (set.getLength(), 0);
    EXPECT_EQ (set.getNumChannels(), 1);
}

TEST (ImpulseSet, NullSourceGivesSilence)
{
    ImpulseSet set;
    // Null channel pointers with a length give that many zero samples.
    set.set (nullptr, 5, 1);
    ASSERT_EQ (set.getLength(), 5);
    EXPECT_EQ (set.getChannel (0)[4], 0.0f);
}
