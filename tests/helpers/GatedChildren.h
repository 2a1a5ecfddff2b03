#pragma once

// Child processes that race from one moment: copies of the test program, forked from it, each
// waiting at a gate (a pipe) until the parent opens it for all of them at once. For tests of
// what several processes do to shared files at the same time.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

namespace plenvox::test
{
class GatedChildren
{
public:
    /** Forks `count` children; child i runs `work (i)` once the gate opens and exits with its
        result. Fork only while this process holds no lock that `work` takes: a child inherits
        it held. */
    GatedChildren (int count, const std::function<int (int index)>& work);

    /** Kills and reaps any child still running. */
    ~GatedChildren();

    bool allStarted() const noexcept { return started; }

    /** Opens the gate and waits for every child, killing those still running after `limit`.
        Returns each child's exit status; -1 for one that did not exit normally (killed, or
        crashed). */
    std::vector<int> openGateAndWait (std::chrono::milliseconds limit = std::chrono::seconds (60));

private:
    std::vector<pid_t> children;
    int gate = -1;
    bool started = false;

    GatedChildren (const GatedChildren&) = delete;
    GatedChildren& operator= (const GatedChildren&) = delete;
};
}
