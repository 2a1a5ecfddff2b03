#pragma once

// Copies of the running test program, each running one of its tests in a process of its own
// (with its own message loop), started together and waited for with a bound. For tests of what
// several processes do at once to shared files or locks.

#include <juce_core/juce_core.h>

#include <chrono>
#include <string>
#include <vector>

namespace plenvox::test
{
/** Starts one copy per entry of `extraEnvironments`, each running the test `testName` (as
    "Suite.Name") with the environment of this process plus that entry's "NAME=value" strings,
    and waits for all of them. Returns each copy's exit status (128 + the signal for one that a
    signal ended; -1 for one that did not start, or still ran at `limit` and was killed). */
std::vector<int> runProgramCopies (const std::string& testName,
                                   const std::vector<std::vector<std::string>>& extraEnvironments,
                                   std::chrono::seconds limit);

/** Says what an exit status returned above means, for a failure message. */
juce::String describeCopyExit (int status);
}
