// Runs a command to its end and reports how it ended. The host tests start Ardour through a shell
// script and must know whether it succeeded before they read what it wrote: JUCE 7.0.5's
// ChildProcess::getExitCode does not wait for the child and reads 0 both for a child still running
// and for one killed by a signal, so a failed step would pass for a successful one.
#pragma once

#include <string>
#include <vector>

namespace plenvox::hosttest
{
struct CommandResult
{
    bool started = false;   // the program could be started at all
    bool exited = false;    // it ended by exit(), not by a signal
    int exitStatus = -1;    // its exit status when it exited
    int signal = 0;         // the signal that ended it otherwise
    std::string output;     // its standard output and error, interleaved

    bool succeeded() const { return started && exited && exitStatus == 0; }

    // One line for a failure message: how the command ended, then its output.
    std::string describe() const;
};

// Starts `arguments` (the program is looked up on PATH), collects its output until it closes its
// end of the pipe and waits for it to end. Blocks the calling thread for as long as it runs.
CommandResult runCommand (const std::vector<std::string>& arguments);
} // namespace plenvox::hosttest
