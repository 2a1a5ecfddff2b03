/*
 * Forks children that block on a shared pipe until the parent closes its write end, then lets them
 * run and collects their exit statuses. The constructor forks and keeps that write end as the
 * gate. openGateAndWait closes it, polls the children until a deadline and kills any still
 * running. The destructor kills and reaps whatever children remain.
 */
#include "helpers/GatedChildren.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace plenvox::test
{
GatedChildren::GatedChildren (int count, const std::function<int (int index)>& work)
{
    int ends[2] {};

    // Without a pipe no child is forked and allStarted stays false.
    if (::pipe (ends) != 0)
        return;

    for (int i = 0; i < count; ++i)
    {
        const auto pid = ::fork();

        if (pid == 0)
        {
            ::close (ends[1]);
            char nothing = 0;

            // The parent never writes: closing its end wakes every child at once.
            while (::read (ends[0], &nothing, 1) > 0) {}

            ::_exit (work (i));
        }

        // A failed fork stops forking; the children already made stay listed and allStarted is
        // false.
        if (pid < 0)
            break;

        children.push_back (pid);
    }

    ::close (ends[0]);
    gate = ends[1];
    started = (int) children.size() == count;
}

GatedChildren::~GatedChildren()
{
    if (gate >= 0)
        ::close (gate);

    for (const auto pid : children)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

std::vector<int> GatedChildren::openGateAndWait (std::chrono::milliseconds limit)
{
    ::close (gate);
    gate = -1;

    std::vector<int> statuses (children.size(), -1);
    std::vector<bool> running (children.size(), true);
    auto left = children.size();
    const auto deadline = std::chrono::steady_clock::now() + limit;

    while (left > 0 && std::chrono::steady_clock::now() < deadline)
    {
        for (size_t i = 0; i < children.size(); ++i)
        {
            int status = 0;

            if (running[i] && ::waitpid (children[i], &status, WNOHANG) == children[i])
            {
                running[i] = false;
                // WEXITSTATUS keeps only the low 8 bits: work returning 256 reports 0.
                statuses[i] = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                --left;
            }
        }

        if (left > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (size_t i = 0; i < children.size(); ++i)
    {
        if (running[i])
        {
            ::kill (children[i], SIGKILL);
            ::waitpid (children[i], nullptr, 0);
        }
    }

    // Cleared so the destructor neither signals nor waits on pids already reaped.
    children.clear();
    return statuses;
}
}
