/*
 * Runs a command as a child process with its standard output and error joined in one pipe, reads
 * that pipe to its end, then waits for the child and records whether it exited or was ended by a
 * signal. The result starts out as never started, and each failure while setting up returns it
 * unchanged; describe turns it into a failure message.
 */
#include "HostCommand.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plenvox::hosttest
{
std::string CommandResult::describe() const
{
    std::string status;

    if (! started)
        status = "could not be started";
    else if (exited)
        status = "exited with status " + std::to_string (exitStatus);
    else
        status = "was killed by signal " + std::to_string (signal) + " (" + strsignal (signal) + ")";

    return "the command " + status + "\n" + output;
}

CommandResult runCommand (const std::vector<std::string>& arguments)
{
    CommandResult result;

    if (arguments.empty())
        return result;

    std::vector<char*> argv;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    int pipeEnds[2];

    // O_CLOEXEC keeps these two ends out of the child after exec, while the dup2 copies on its
    // output and error stay open.
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return result;

    // The child writes both streams into the pipe; the parent keeps only the reading end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);

    pid_t child = 0;
    const auto spawnError = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent must drop its writing end, or read would never see end of file.
    close (pipeEnds[1]);

    if (spawnError != 0)
    {
        close (pipeEnds[0]);
        return result;
    }

    result.started = true;

    // Loops until end of file or an error other than EINTR, which is retried.
    for (;;)
    {
        char buffer[4096];
        const auto n = read (pipeEnds[0], buffer, sizeof (buffer));

        if (n > 0)
            result.output.append (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }

    close (pipeEnds[0]);

    int state = 0;
    pid_t waited;

    // Waits even after the output has closed, since a child may close it and exit later.
    do
        waited = waitpid (child, &state, 0);
    while (waited < 0 && errno == EINTR);

    // A failed wait reports the command as not started, so it never counts as success.
    if (waited != child)
    {
        result.started = false;
        return result;
    }

    if (WIFEXITED (state))
    {
        result.exited = true;
        result.exitStatus = WEXITSTATUS (state);
    }
    else if (WIFSIGNALED (state))
    {
        result.signal = WTERMSIG (state);
    }

    return result;
}
} // namespace plenvox::hosttest
