#pragma once

#include <cstddef>

namespace plenvox::test
{
/** Counts calls of the global operator new (every form) on the calling thread while an instance
    is alive, so that a test can prove a code path allocates nothing.

    Threading: each thread counts its own allocations; an instance counts only the thread that
    created it.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t getCount() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount = 0;
    bool wasCounting = false;
};
} // namespace plenvox::test
