// The host tests trust a render only when its command ended well: the helper that runs it must
// tell success from an exit status, a signal and a program that does not exist, and must have
// waited for the end before it says so.

#include "HostCommand.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace
{
struct CommandCase
{
    const char* name;
    std::vector<std::string> arguments;
    bool started;
    bool exited;
    int exitStatus;
    int signal;
    const char* output;
};

std::ostream& operator<< (std::ostream& os, const CommandCase& c) { return os << c.name; }

const CommandCase commandCases[] {
    { "Success", { "true" }, true, true, 0, 0, "" },
    { "ExitStatus", { "bash", "-c", "exit 3" }, true, true, 3, 0, "" },
    // The status is only known once the child has ended: it exits after a pause and after it
    // has closed its output, so a reader that does not wait sees it still running.
    { "LateExitAfterClosingOutput", { "bash", "-c", "exec >&- 2>&-; sleep 0.3; exit 1" }, true, true, 1, 0, "" },
    { "KilledBySignal", { "bash", "-c", "kill -KILL $$" }, true, false, -1, SIGKILL, "" },
    { "BothStreamsCollected", { "bash", "-c", "echo out; echo err >&2" }, true, true, 0, 0, "out\nerr\n" },
    { "EmptyArgumentKept", { "bash", "-c", "echo \"[$1]\"", "x", "" }, true, true, 0, 0, "[]\n" },
    { "MissingProgram", { "/nonexistent/program" }, false, false, -1, 0, "" },
};

class HostCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P (HostCommand, ReportsHowTheCommandEnded)
{
    const auto& c = GetParam();
    const auto result = plenvox::hosttest::runCommand (c.arguments);

    EXPECT_EQ (result.started, c.started);
    EXPECT_EQ (result.exited, c.exited);
    EXPECT_EQ (result.exitStatus, c.exitStatus);
    EXPECT_EQ (result.signal, c.signal);
    EXPECT_EQ (result.output, c.output);
    EXPECT_EQ (result.succeeded(), c.started && c.exited && c.exitStatus == 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostCommand, ::testing::ValuesIn (commandCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
