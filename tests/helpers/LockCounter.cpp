#include "helpers/LockCounter.h"

#include <pthread.h>

// GCC names its sanitizers by macro, Clang by feature.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define PLENVOX_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define PLENVOX_SANITIZED 1
 #endif
#endif

#if defined (__linux__) && defined (__x86_64__) && ! defined (PLENVOX_SANITIZED)
 #define PLENVOX_COUNT_LOCKS 1
#else
 #define PLENVOX_COUNT_LOCKS 0
#endif

namespace
{
// Plain thread-locals of the executable: reading them takes no lock and allocates nothing.
thread_local bool countingEnabled = false;
thread_local std::size_t lockCount = 0;

[[maybe_unused]] inline void countOne() noexcept
{
    if (countingEnabled)
        ++lockCount;
}
} // namespace

#if PLENVOX_COUNT_LOCKS
// glibc's own entry points under their internal names (the same functions), which the definitions
// below forward to. glibc exports those names only in its base symbol version, so they are bound
// to that version explicitly.
extern "C"
{
int realMutexLock (pthread_mutex_t*);
int realMutexTryLock (pthread_mutex_t*);
int realReadLock (pthread_rwlock_t*);
int realWriteLock (pthread_rwlock_t*);
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver realReadLock, __pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__ (".symver realWriteLock, __pthread_rwlock_wrlock@GLIBC_2.2.5");

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    countOne();
    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    countOne();
    return realMutexTryLock (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
{
    countOne();
    return realReadLock (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
{
    countOne();
    return realWriteLock (lock);
}
}
#endif

namespace plenvox::test
{
LockCounter::LockCounter()
    : startCount (lockCount), wasCounting (countingEnabled)
{
    countingEnabled = true;
}

LockCounter::~LockCounter()
{
    countingEnabled = wasCounting;
}

std::size_t LockCounter::getCount() const
{
    return lockCount - startCount;
}

bool LockCounter::isAvailable()
{
    return PLENVOX_COUNT_LOCKS != 0;
}
} // namespace plenvox::test
