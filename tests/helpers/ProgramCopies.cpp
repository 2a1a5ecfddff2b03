/*
 * Launches copies of the current test executable with posix_spawn, one per extra environment, each
 * filtered to a single test. It then polls them until all have ended or the time limit has passed.
 * Statuses come back in start order. Copies that never started or ran past the limit keep -1, and
 * the overrunning ones are killed and reaped. describeCopyExit turns those statuses into text.
 */
#include "helpers/ProgramCopies.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace plenvox::test
{
std::vector<int> runProgramCopies (const std::string& testName,
                                   const std::vector<std::vector<std::string>>& extraEnvironments,
                                   std::chrono::seconds limit)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto filter = "--gtest_filter=" + testName;
    std::vector<pid_t> children;

    for (const auto& extra : extraEnvironments)
    {
        std::vector<std::string> environment;

        // Each copy gets this process's whole environment, with the entry's strings appended after
        // it.
        for (auto** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back (*entry);

        environment.insert (environment.end(), extra.begin(), extra.end());

        std::vector<char*> environmentPointers;

        // These pointers point into `environment`, which stays alive and unchanged until the spawn
        // below.
        for (auto& entry : environment)
            environmentPointers.push_back (entry.data());

        environmentPointers.push_back (nullptr);

        char* const arguments[] { const_cast<char*> (program.c_str()), const_cast<char*> (filter.c_str()), nullptr };
        pid_t pid = -1;

        // A failed spawn leaves pid at -1, which marks the copy as never running, so its status
        // stays -1.
        if (::posix_spawn (&pid, program.c_str(), nullptr, nullptr, arguments, environmentPointers.data()) != 0)
            pid = -1;

        children.push_back (pid);
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<int> statuses (children.size(), -1);
    std::vector<bool> running (children.size());
    auto left = 0;

    for (size_t i = 0; i < children.size(); ++i)
    {
        running[i] = children[i] > 0;
        left += running[i] ? 1 : 0;
    }

    while (left > 0 && std::chrono::steady_clock::now() < deadline)
    {
        for (size_t i = 0; i < children.size(); ++i)
        {
            int status = 0;

            // WNOHANG makes waitpid return at once for a copy that is still running, so one slow
            // copy does not hold up the others.
            if (running[i] && ::waitpid (children[i], &status, WNOHANG) == children[i])
            {
                running[i] = false;
                // A normal exit gives its exit code; a signal gives 128 plus the signal number,
                // for example 137 for SIGKILL (9).
                statuses[i] = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                --left;
            }
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    for (size_t i = 0; i < children.size(); ++i)
    {
        // A copy still running at the deadline is killed and reaped so that no zombie remains; its
        // status stays -1.
        if (running[i])
        {
            ::kill (children[i], SIGKILL);
            ::waitpid (children[i], nullptr, 0);
        }
    }

    return statuses;
}

juce::String describeCopyExit (int status)
{
    switch (status)
    {
        case 0:             return "finished";
        case 1:             return "a check failed (see above)";
        case 66:            return "ThreadSanitizer reported (see above)";
        case 128 + SIGABRT: return "aborted (its report is above)";
        case -1:            return "did not start, or still ran at the time limit and was killed";
        default:            return "ended with status " + juce::String (status);
    }
}
}
