#include "standalone/StandaloneQuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace standalone
{
namespace
{
// The pipe from the signal handler to the message loop; both ends non-blocking, neither handed
// on to programs the application starts.
int quitPipe[2] = { -1, -1 };

// Runs in a signal handler: write is async-signal-safe, and errno is kept for the code that the
// signal interrupted. A full pipe already holds a quit request, so a failed write loses nothing.
void noteQuitSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write (quitPipe[1], &byte, 1);
    errno = savedErrno;
}

bool catchSignal (int signalNumber, bool keepIfIgnored)
{
    struct sigaction current {};
    if (sigaction (signalNumber, nullptr, &current) != 0)
        return false;

    // A signal the application was started to ignore (nohup ignores SIGHUP) stays ignored.
    if (keepIfIgnored && current.sa_handler == SIG_IGN)
        return true;

    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    // The pipe wakes the message loop; other threads' interrupted calls carry on.
    action.sa_flags = SA_RESTART;
    return sigaction (signalNumber, &action, nullptr) == 0;
}

// SIGTERM and SIGHUP are caught from the moment the program starts, so that neither kills it
// before its window is up; what they write waits in the pipe until the message loop reads it.
bool catchTerminateAndHangUp()
{
    if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;

    return catchSignal (SIGTERM, true) && catchSignal (SIGHUP, true);
}

[[maybe_unused]] const bool terminateAndHangUpCaught = catchTerminateAndHangUp();

void askApplicationToQuit (int fd)
{
    char bytes[16];
    while (::read (fd, bytes, sizeof (bytes)) > 0) {}

    // As the system asks: the framework's Standalone saves the plug-in's state, dismisses any
    // modal dialog and quits.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
} // namespace

void routeQuitSignalsToApplication()
{
    if (quitPipe[0] < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], askApplicationToQuit, POLLIN);

    // SIGINT replaces the framework's handler, which has the loop quit without saving; like that
    // handler, it is taken even when the application was started with SIGINT ignored.
    catchSignal (SIGINT, false);
}
} // namespace standalone
