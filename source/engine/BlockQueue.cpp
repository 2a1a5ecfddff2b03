/*
 * Implements a byte FIFO whose blocks are each a header followed by its data, with block pointers
 * kept as raw bytes in two growable buffers: blocks holds the queued blocks head first, and pool
 * is a stack of spare ones. append fills the last block, or takes a new one from the pool or the
 * heap. peek reads from readOffset onward across blocks, and advance returns emptied blocks to the
 * pool. reserve creates pooled blocks ahead of time. releaseAll frees both lists; the destructor
 * and move assignment rely on it.
 */
#include "engine/BlockQueue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace plenvox
{
namespace
{
// The pointer lists are byte buffers, so counts are their sizes divided by this.
constexpr int pointerBytes = (int) sizeof (void*);
} // namespace

BlockQueue::~BlockQueue()
{
    releaseAll();
}

// The source keeps its blockSize but loses its lists and is left empty.
BlockQueue::BlockQueue (BlockQueue&& other) noexcept
    : blocks (std::move (other.blocks)),
      pool (std::move (other.pool)),
      readOffset (std::exchange (other.readOffset, 0)),
      queuedBytes (std::exchange (other.queuedBytes, 0)),
      blockSize (other.blockSize)
{
}

BlockQueue& BlockQueue::operator= (BlockQueue&& other) noexcept
{
    if (this != &other)
    {
        // This queue's own blocks must be freed first, or overwriting the lists would leak them.
        releaseAll();
        blocks = std::move (other.blocks);
        pool = std::move (other.pool);
        readOffset = std::exchange (other.readOffset, 0);
        queuedBytes = std::exchange (other.queuedBytes, 0);
        blockSize = other.blockSize;
    }

    return *this;
}

void BlockQueue::releaseAll() noexcept
{
    for (int i = 0; i < getNumBlocks(); ++i)
        destroyBlock (blockList()[i]);

    for (int i = 0; i < getNumPooledBlocks(); ++i)
        destroyBlock (poolList()[i]);

    blocks.resize (0, true);
    pool.resize (0, true);
    readOffset = 0;
    queuedBytes = 0;
}

int BlockQueue::getNumBlocks() const noexcept       { return blocks.size() / pointerBytes; }
int BlockQueue::getNumPooledBlocks() const noexcept { return pool.size() / pointerBytes; }

BlockQueue::Block* BlockQueue::createBlock (int capacity) noexcept
{
    auto* memory = GrowableBuffer::allocateMemory (sizeof (Block) + (std::size_t) capacity);

    if (memory == nullptr)
        return nullptr;

    // The data follows the header in the same allocation, which is where Block::bytes() points.
    return new (memory) Block { capacity, 0 };
}

void BlockQueue::destroyBlock (Block* block) noexcept
{
    GrowableBuffer::releaseMemory (block);
}

bool BlockQueue::pushToPool (Block* block) noexcept
{
    const auto count = getNumPooledBlocks();

    // On failure the block is not stored, so the caller must destroy it.
    if (! pool.setSize ((count + 1) * pointerBytes, false))
        return false;

    poolList()[count] = block;
    return true;
}

BlockQueue::Block* BlockQueue::popFromPool() noexcept
{
    const auto count = getNumPooledBlocks();

    if (count == 0)
        return nullptr;

    auto* block = poolList()[count - 1];
    pool.resize ((count - 1) * pointerBytes, false);
    return block;
}

bool BlockQueue::reserve (int bytes, int largestChunk) noexcept
{
    if (bytes <= 0)
        return true;

    if (largestChunk > blockSize)
        return false;

    // A chunk that does not fit into the last block starts a new one, so each block is filled to
    // at least blockSize - largestChunk; one more block for the one being read.
    const auto perBlock = (long long) std::max (1, blockSize - std::max (largestChunk, 0) + 1);
    // The queued and pooled lists are both reserved for this many pointers, so later pushes need
    // no growth. Example: bytes 100000, largestChunk 1000, blockSize 65472 gives perBlock 64473,
    // 164472 / 64473 = 2, then 2 + 2 = 4 blocks.
    const auto needed = (int) std::min ((long long) (bytes + perBlock - 1) / perBlock + 2, 1LL << 20);
    const auto inUse = getNumBlocks() + getNumPooledBlocks();

    if (! blocks.reserve (needed * pointerBytes) || ! pool.reserve (needed * pointerBytes))
        return false;

    // Queued and pooled blocks both count as available, so only the shortfall is created.
    for (int i = inUse; i < needed; ++i)
    {
        auto* block = createBlock (blockSize);

        if (block == nullptr)
            return false;

        if (! pushToPool (block))
        {
            destroyBlock (block);
            return false;
        }
    }

    return true;
}

//==============================================================================
void BlockQueue::append (const void* src, int bytes) noexcept
{
    if (bytes <= 0)
        return;

    const auto numBlocks = getNumBlocks();
    auto* last = numBlocks > 0 ? blockList()[numBlocks - 1] : nullptr;

    // Widening to long long keeps fill + bytes from overflowing int.
    if (last == nullptr || (long long) last->fill + bytes > last->capacity)
    {
        last = popFromPool();

        // A pooled block too small for the chunk is freed. Pooled blocks from oversized chunks can
        // be larger than blockSize and are kept.
        if (last != nullptr && last->capacity < bytes)
        {
            destroyBlock (last);
            last = nullptr;
        }

        if (last == nullptr)
            last = createBlock (std::max (blockSize, bytes));

        if (last == nullptr)
            return;

        // A reused block still holds its old fill.
        last->fill = 0;

        if (! blocks.setSize ((numBlocks + 1) * pointerBytes, false))
        {
            // The chunk is dropped; the block is kept for the next append.
            if (! pushToPool (last))
                destroyBlock (last);

            return;
        }

        blockList()[numBlocks] = last;
    }

    auto* dst = last->bytes() + last->fill;

    if (src != nullptr)
        std::memcpy (dst, src, (std::size_t) bytes);
    else
        std::memset (dst, 0, (std::size_t) bytes);

    last->fill += bytes;
    queuedBytes += bytes;
}

int BlockQueue::peek (void* dst, int bytes) const noexcept
{
    auto* out = static_cast<unsigned char*> (dst);
    int copied = 0;

    if (out == nullptr)
        return 0;

    int offset = readOffset;

    for (int i = 0; i < getNumBlocks() && copied < bytes; ++i)
    {
        auto* block = blockList()[i];
        // Only the head block starts at readOffset; a chunk of zero or less copies nothing.
        const auto chunk = std::min (bytes - copied, block->fill - offset);

        if (chunk > 0)
        {
            std::memcpy (out + copied, block->bytes() + offset, (std::size_t) chunk);
            copied += chunk;
        }

        offset = 0;
    }

    return copied;
}

void BlockQueue::advance (int bytes) noexcept
{
    const auto step = std::max (bytes, 0);
    auto offset = (long long) readOffset + step;
    // Advancing past the queued total clamps to zero and consumes everything.
    queuedBytes = std::max (0, queuedBytes - step);

    int consumed = 0;

    // A block is released once the offset reaches its fill. Example: readOffset 10, fill 100,
    // advance 90 gives offset 100, so the block is pooled and the offset drops to 0.
    while (consumed < getNumBlocks() && offset >= blockList()[consumed]->fill)
    {
        auto* block = blockList()[consumed];
        offset -= block->fill;

        if (! pushToPool (block))
            destroyBlock (block);

        ++consumed;
    }

    if (consumed > 0)
    {
        const auto remaining = getNumBlocks() - consumed;
        std::memmove (blockList(), blockList() + consumed, (std::size_t) remaining * sizeof (Block*));
        blocks.resize (remaining * pointerBytes, false);
    }

    // An emptied queue discards any leftover offset.
    readOffset = getNumBlocks() == 0 ? 0 : (int) offset;
}

void BlockQueue::clear() noexcept
{
    // Going tail first pushes the head block last, so it is the first to be reused.
    for (int i = getNumBlocks(); --i >= 0;)
    {
        auto* block = blockList()[i];

        if (! pushToPool (block))
            destroyBlock (block);
    }

    blocks.resize (0, false);
    readOffset = 0;
    queuedBytes = 0;
}
} // namespace plenvox
