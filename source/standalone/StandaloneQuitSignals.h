#pragma once

// The Standalone application's quit signals: Ctrl-C (SIGINT), a logout or a service manager
// (SIGTERM) and its terminal closing (SIGHUP) ask the application to quit the way the system
// asks it (JUCEApplicationBase::systemRequestedQuit), so that the framework's Standalone saves
// the plug-in's state first, as its window's close button does.
//
// Threading: the signal handler runs on whichever thread a signal lands on and only writes a
// byte to a pipe; the message thread reads the pipe in its event loop and asks for the quit.
// Compiled into the Standalone application alone: the plug-ins' signals belong to the host.

namespace standalone
{
/** Takes the three signals over from the framework, which quits on SIGINT without saving the
    plug-in's state, and has the message loop hear of them. Call on the message thread once the
    framework is initialised (its message loop exists and its SIGINT handler is in), before the
    loop runs. Signals that came since the program started are heard then. */
void routeQuitSignalsToApplication();
} // namespace standalone
