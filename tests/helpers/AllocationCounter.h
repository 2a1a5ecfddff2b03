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

/** Makes the `failAt`-th call of the global operator new (every form) on the calling thread,
    counted from the construction of this instance (1 is the first), fail as it does when memory
    runs out: it throws std::bad_alloc (the nothrow forms return null). Only that one call fails.
    In a build with the leak checker, what the thread allocates while an instance lives is not
    checked for leaks (the framework's XML reader leaks what it built when an allocation fails).

    Threading: only the thread that created the instance; one instance at a time per thread.
*/
class AllocationFailure
{
public:
    explicit AllocationFailure (std::size_t failAt);
    ~AllocationFailure();

    /** True once the chosen call has come and failed. */
    bool hasFailed() const;

    AllocationFailure (const AllocationFailure&) = delete;
    AllocationFailure& operator= (const AllocationFailure&) = delete;
};
} // namespace plenvox::test
