/*
 * Runs a program in a child process whose standard output is a pipe, waits for it up to a
 * deadline, and reads back a fixed-size result that the child wrote with reportToParent.
 * PeakMemoryRise reads /proc/self/status to measure how far peak resident memory rises after it is
 * constructed.
 */
#include "FreshProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace plenvox::bench
{
bool runInFreshProcess (const std::string& program, const std::vector<std::string>& arguments,
                        void* result, std::size_t size, int timeoutSeconds)
{
    int ends[2] {};

    if (::pipe (ends) != 0)
        return false;

    // Made before the fork: the child only calls what is safe after it.
    std::vector<char*> argv { const_cast<char*> (program.c_str()) };

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    const auto pid = ::fork();

    // In the child, the pipe's write end replaces standard output; exit status 127 marks a failed
    // exec.
    if (pid == 0)
    {
        ::close (ends[0]);
        ::dup2 (ends[1], STDOUT_FILENO);
        ::execv (program.c_str(), argv.data());
        ::_exit (127);
    }

    ::close (ends[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    int status = 0;

    // Polls every 2 ms instead of blocking, so the deadline can be checked; a timed-out child is
    // killed and then reaped.
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            ::close (ends[0]);
            return false;
        }

        ::usleep (2000);
    }

    // One read after the child has exited: anything shorter than `size` counts as failure, as does
    // a nonzero exit.
    const auto complete = ::read (ends[0], result, size) == (ssize_t) size;
    ::close (ends[0]);
    return complete && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

int reportToParent (const void* result, std::size_t size)
{
    return ::write (STDOUT_FILENO, result, size) == (ssize_t) size ? 0 : 1;
}

namespace
{
// A figure of this process's memory from /proc/self/status, in kilobytes ("VmRSS:" now,
// "VmHWM:" the peak); -1 where there is none.
long statusKilobytes (const char* field)
{
    std::unique_ptr<FILE, decltype (&std::fclose)> status (std::fopen ("/proc/self/status", "r"), &std::fclose);
    char line[256];

    while (status != nullptr && std::fgets (line, sizeof (line), status.get()) != nullptr)
        if (std::strncmp (line, field, std::strlen (field)) == 0)
            return std::strtol (line + std::strlen (field), nullptr, 10);

    return -1;
}
} // namespace

PeakMemoryRise::PeakMemoryRise()
{
    // Writing "5" to clear_refs resets VmHWM to the current resident size; where that fails, the
    // peak keeps its earlier value.
    if (auto* clear = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", clear);
        std::fclose (clear);
    }

    kilobytesBefore = statusKilobytes ("VmRSS:");
}

double PeakMemoryRise::megabytes() const
{
    const auto peak = statusKilobytes ("VmHWM:");
    // Example: a peak of 51200 kB against 40960 kB before gives 10.0 MB.
    return peak < 0 || kilobytesBefore < 0 ? -1.0 : (double) (peak - kilobytesBefore) / 1024.0;
}
} // namespace plenvox::bench
