#pragma once

#include "engine/GrowableBuffer.h"

#include <cstdint>

namespace plenvox
{
/** A byte FIFO made of heap blocks that are recycled through a pool instead of being freed, so a
    queue in steady use allocates nothing.

    Each appended chunk lies whole in one block (a chunk larger than the block size gets a block of
    its own size); peek() and advance() walk across blocks. Emptied blocks go to the pool, and the
    block pooled last is reused first.

    A failed allocation drops the chunk being appended and leaves the queue as it was; the caller
    sees it in getQueuedBytes().

    Threading: none. A queue belongs to one thread at a time.
*/
class BlockQueue
{
public:
    static constexpr int defaultBlockSize = 65472;

    BlockQueue() noexcept = default;
    ~BlockQueue();

    BlockQueue (BlockQueue&& other) noexcept;
    BlockQueue& operator= (BlockQueue&& other) noexcept;
    BlockQueue (const BlockQueue&) = delete;
    BlockQueue& operator= (const BlockQueue&) = delete;

    /** Adds bytes at the tail; a null src adds that many zero bytes. */
    void append (const void* src, int bytes) noexcept;

    /** Copies up to bytes from the head into dst without consuming them; returns the bytes copied. */
    int peek (void* dst, int bytes) const noexcept;

    /** Consumes bytes from the head (all of them when bytes exceeds what is queued). */
    void advance (int bytes) noexcept;

    /** Makes sure that up to bytes can be queued, appended in chunks of up to largestChunk bytes
        (at most the block size), without allocating. Returns false when the memory could not
        be had.
    */
    bool reserve (int bytes, int largestChunk) noexcept;

    /** Drops all queued data, keeping the blocks in the pool. */
    void clear() noexcept;

    int getQueuedBytes() const noexcept   { return queuedBytes; }
    int getNumBlocks() const noexcept;
    int getNumPooledBlocks() const noexcept;

private:
    struct Block
    {
        std::int32_t capacity;
        std::int32_t fill;

        unsigned char* bytes() noexcept  { return reinterpret_cast<unsigned char*> (this + 1); }
    };

    static Block* createBlock (int capacity) noexcept;
    static void destroyBlock (Block*) noexcept;

    Block** blockList() const noexcept  { return static_cast<Block**> (blocks.getData()); }
    Block** poolList() const noexcept   { return static_cast<Block**> (pool.getData()); }

    bool pushToPool (Block*) noexcept;
    Block* popFromPool() noexcept;
    void releaseAll() noexcept;

    GrowableBuffer blocks, pool;
    int readOffset = 0;
    int queuedBytes = 0;
    int blockSize = defaultBlockSize;
};
} // namespace plenvox
