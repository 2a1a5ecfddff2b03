#pragma once

#include <cstddef>

namespace plenvox::test
{
/** Counts calls of the POSIX mutex and read-write-lock acquisitions (lock, try-lock, read and
    write lock) on the calling thread while an instance is alive, so that a test can prove that a
    code path takes no lock: JUCE's CriticalSection, std::mutex and the framework's locks all go
    through them.

    The counting replaces those entry points in the test program, which a sanitizer build must not
    do (ThreadSanitizer intercepts them): there `isAvailable` is false and the count stays 0.

    Threading: each thread counts its own calls; an instance counts only the thread that created it.
*/
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    std::size_t getCount() const;

    static bool isAvailable();

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

private:
    std::size_t startCount = 0;
    bool wasCounting = false;
};
} // namespace plenvox::test
