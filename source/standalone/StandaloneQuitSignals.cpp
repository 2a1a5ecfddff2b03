// The Standalone application quits on SIGTERM (a logout, a service manager) and SIGHUP (its
// terminal closing) the way it quits on SIGINT, saving its settings as on any quit.
//
// On Linux the framework's Standalone quits cleanly only on SIGINT: its message manager installs
// a handler that sets a flag, and the message loop, whose wait the signal cuts short, quits the
// application when it sees the flag. The other two signals kept their default action and killed
// the process. Compiled into the Standalone application alone (not into the plug-ins, whose
// signals belong to the host), this file hands both on as SIGINT from the moment the program
// starts; by the time anyone can send them, the framework's handler takes SIGINT.

#include <cerrno>
#include <csignal>

namespace
{
// Runs in a signal handler: raise is async-signal-safe, and errno is kept for the code that the
// signal interrupted.
void quitAsOnAnInterrupt (int)
{
    const auto savedErrno = errno;
    std::raise (SIGINT);
    errno = savedErrno;
}

bool handOnAsAnInterrupt (int signalNumber)
{
    struct sigaction current {};
    if (sigaction (signalNumber, nullptr, &current) != 0)
        return false;

    // A signal the application was started to ignore (nohup ignores SIGHUP) stays ignored.
    if (current.sa_handler == SIG_IGN)
        return true;

    struct sigaction action {};
    action.sa_handler = quitAsOnAnInterrupt;
    sigemptyset (&action.sa_mask);
    action.sa_flags = 0; // as the framework's SIGINT handler: no restart, so the loop's wait ends
    return sigaction (signalNumber, &action, nullptr) == 0;
}

[[maybe_unused]] const bool quitSignalsHandedOn = handOnAsAnInterrupt (SIGTERM) && handOnAsAnInterrupt (SIGHUP);
} // namespace
