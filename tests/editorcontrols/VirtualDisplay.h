// Putting components on the desktop in tests that run on a bare virtual display (xvfb-run).

#pragma once

#include <dlfcn.h>

namespace controltest
{
    /** On an X server without a window manager, the window-manager atoms JUCE asks for do not
        exist and JUCE (outside a standalone application, where it installs no X error handler of
        its own) sets window properties with atom 0; Xlib's default handler then ends the process
        over an error that changes nothing the tests look at. This installs a handler that ignores
        X protocol errors. Call it before the first component goes on the desktop. */
    inline void tolerateMissingWindowManager()
    {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        void* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);

        if (library == nullptr)
            library = ::dlopen ("libX11.so.6", RTLD_NOW);

        if (library == nullptr)
            return;

        if (auto set = reinterpret_cast<SetErrorHandler> (::dlsym (library, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }
}
