/*
 * Replaces every global operator new and delete with versions that count calls per thread and can
 * make one chosen call fail; AllocationCounter and AllocationFailure are scoped switches over that
 * thread_local state. Each allocation first counts, but only while a counter on the thread is
 * alive. It then steps the planned failure down, then takes memory from malloc or aligned_alloc.
 * Every delete form releases with free, which suits both. Counters nest: each remembers the count
 * and the switch it found, and puts the switch back when it ends.
 */
#include "helpers/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The leak checker's switch, where there is one.
#if defined (__SANITIZE_ADDRESS__)
 #define PLENVOX_HAS_LEAK_CHECKER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define PLENVOX_HAS_LEAK_CHECKER 1
 #endif
#endif

#if PLENVOX_HAS_LEAK_CHECKER
 #include <sanitizer/lsan_interface.h>
#endif

namespace
{
// Per thread, so a counter or planned failure on one thread never sees another thread's
// allocations.
thread_local bool countingEnabled = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t allocationsUntilFailure = 0; // 0: none planned
thread_local bool allocationFailed = false;

void failIfPlanned()
{
    // Counts down on every call, counting on or not: with failAt 3 the third call after
    // construction throws, the countdown then rests at 0 and no later call fails.
    if (allocationsUntilFailure != 0 && --allocationsUntilFailure == 0)
    {
        allocationFailed = true;
        // Thrown before malloc, so the failed call allocates nothing; the nothrow forms turn it
        // into null.
        throw std::bad_alloc();
    }
}

void* countedAllocate (std::size_t size)
{
    if (countingEnabled)
        ++allocationCount;

    failIfPlanned();

    // malloc (0) may return null, which the loop would take for exhaustion, so a request of 0
    // bytes asks for 1.
    if (size == 0)
        size = 1;

    for (;;)
    {
        if (auto* p = std::malloc (size))
            return p;

        // A new-handler may free memory, after which malloc is tried again; with no handler
        // installed the call throws.
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countingEnabled)
        ++allocationCount;

    failIfPlanned();

    const auto align = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: 10 bytes at 16 become 16, and 0
    // bytes become 16 as well.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;

    if (auto* p = std::aligned_alloc (align, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Shares the counting and the planned failure; any exception, the planned one included,
    // becomes null.
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }

// Sized and aligned arguments go unused: free releases both malloc and aligned_alloc blocks.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace plenvox::test
{
AllocationCounter::AllocationCounter()
    : startCount (allocationCount), wasCounting (countingEnabled)
{
    countingEnabled = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restoring the earlier switch rather than false keeps an outer counter counting after an
    // inner one ends.
    countingEnabled = wasCounting;
}

std::size_t AllocationCounter::getCount() const
{
    return allocationCount - startCount;
}
} // namespace plenvox::test

namespace plenvox::test
{
AllocationFailure::AllocationFailure (std::size_t failAt)
{
    allocationsUntilFailure = failAt;
    // Reset so hasFailed reports only whether this instance's chosen call came.
    allocationFailed = false;

    // The framework's XML reader holds what it has built in raw pointers: when an allocation
    // fails inside it, that part leaks. Leaks after a failed allocation are not what these
    // tests look for, so the leak checker ignores what is allocated meanwhile.
   #if PLENVOX_HAS_LEAK_CHECKER
    __lsan_disable();
   #endif
}

AllocationFailure::~AllocationFailure()
{
    // Clears the plan so a call not reached while the instance lived cannot fail later.
    allocationsUntilFailure = 0;

   #if PLENVOX_HAS_LEAK_CHECKER
    __lsan_enable();
   #endif
}

bool AllocationFailure::hasFailed() const
{
    return allocationFailed;
}
} // namespace plenvox::test
