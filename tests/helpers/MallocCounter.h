#pragma once

#include <cstddef>

namespace plenvox::test
{
/** Counts calls of malloc, calloc, realloc and the aligned allocators on the calling thread
    while an instance is alive. JUCE's buffers allocate through malloc, not operator new, so a
    proof that a block allocates nothing needs this beside AllocationCounter (operator new).
    Every test program links both: in a build without sanitizers the operator new of
    AllocationCounter itself allocates through malloc, so this counter alone sees every heap
    allocation of the thread.

    The counting replaces the C library's allocator entry points in the test program, which
    a sanitizer build must not do: there `isAvailable` is false and the count stays 0.

    Threading: each thread counts its own allocations; an instance counts only the thread that
    created it.
*/
class MallocCounter
{
public:
    MallocCounter();
    ~MallocCounter();

    std::size_t getCount() const;

    static bool isAvailable();

    MallocCounter (const MallocCounter&) = delete;
    MallocCounter& operator= (const MallocCounter&) = delete;

private:
    std::size_t startCount = 0;
    bool wasCounting = false;
};
} // namespace plenvox::test
