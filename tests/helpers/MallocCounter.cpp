/*
 * Counts heap allocations per thread. On Linux builds without address or thread sanitizer, the C
 * allocator entry points are defined here; each one bumps a thread-local counter while counting is
 * on, then forwards to glibc's __libc_ functions. A MallocCounter records the counter at
 * construction and turns counting on. Its destructor puts the switch back as it found it, so
 * nested instances each read the allocations since their own start.
 */
#include "helpers/MallocCounter.h"

#if defined (__linux__) && ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define PLENVOX_COUNT_MALLOC 1
#else
 #define PLENVOX_COUNT_MALLOC 0
#endif

namespace
{
// Plain thread-locals of the executable: reading them never allocates.
thread_local bool countingEnabled = false;
thread_local std::size_t allocationCount = 0;

inline void countOne() noexcept
{
    if (countingEnabled)
        ++allocationCount;
}
} // namespace

#if PLENVOX_COUNT_MALLOC
// glibc's own entry points, which the definitions below forward to.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    countOne();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countOne();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size) noexcept
{
    countOne();
    return __libc_realloc (pointer, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countOne();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countOne();
    // Counted once, and served by the same aligned routine as memalign.
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    countOne();
    *result = __libc_memalign (alignment, size);
    // A failed allocation still counts, and the result pointer is written either way.
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void free (void* pointer) noexcept
{
    // Releases are not counted; only acquisitions raise the count.
    __libc_free (pointer);
}
}
#endif

namespace plenvox::test
{
MallocCounter::MallocCounter()
    : startCount (allocationCount), wasCounting (countingEnabled)
{
    countingEnabled = true;
}

MallocCounter::~MallocCounter()
{
    // Restoring rather than clearing keeps an enclosing instance counting.
    countingEnabled = wasCounting;
}

std::size_t MallocCounter::getCount() const
{
    return allocationCount - startCount;
}

bool MallocCounter::isAvailable()
{
    return PLENVOX_COUNT_MALLOC != 0;
}
} // namespace plenvox::test
