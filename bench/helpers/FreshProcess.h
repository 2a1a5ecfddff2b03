#pragma once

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
} // namespace plenvox::bench
