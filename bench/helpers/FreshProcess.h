#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace plenvox::bench
{
/** Runs `program` (this benchmark, again) with `arguments` in a process of its own, and reads the
    `size` bytes of result that the child writes to its standard output into `result`.

    A cold figure needs a process that has read nothing before: the framework pools every name
    it reads for the whole process. False when the child fails, writes less, or is still running
    after `timeoutSeconds` (it is killed then).
*/
bool runInFreshProcess (const std::string& program, const std::vector<std::string>& arguments,
                        void* result, std::size_t size, int timeoutSeconds);

/** The child's side: writes `size` bytes of `result` to standard output. Its exit status. */
int reportToParent (const void* result, std::size_t size);

/** Measures how far this process's peak memory rises from now on: its own peak, from
    /proc/self/status (not getrusage's ru_maxrss, which a process started by fork and exec keeps
    from its parent), reset to the memory in use now where the system lets a process do so. */
class PeakMemoryRise
{
public:
    PeakMemoryRise();

    /** The rise in megabytes so far, or a negative number where there is no figure. */
    double megabytes() const;

private:
    long kilobytesBefore = -1;
};
/** The fastest of `times` runs of `run` (each a fresh process, with `milliseconds` negative where it
    did not end), with the most memory any of them rose by: a cold run of a few milliseconds moves
    by a millisecond or two with what else the machine does, which the fastest leaves out. */
template <typename Run>
auto fastestOf (int times, Run&& run)
{
    auto fastest = run();

    for (int i = 1; i < times; ++i)
    {
        const auto next = run();
        const auto megabytes = std::max (fastest.megabytes, next.megabytes);

        if (fastest.milliseconds < 0 || (next.milliseconds >= 0 && next.milliseconds < fastest.milliseconds))
            fastest = next;

        fastest.megabytes = megabytes;
    }

    return fastest;
}
} // namespace plenvox::bench
