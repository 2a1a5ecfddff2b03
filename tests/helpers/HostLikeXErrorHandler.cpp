#include "helpers/HostLikeXErrorHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace plenvox::test
{
namespace
{
    // The handler's C signature, without Xlib's headers: int (*)(Display*, XErrorEvent*).
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    int ignoreError (void*, void*) { return 0; }
}

void installHostLikeXErrorHandler()
{
    // Asking for the displays makes JUCE load libX11 (and open the display) if it can; the
    // handler goes into that same library, which RTLD_NOLOAD never loads on its own.
    juce::ignoreUnused (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);

    if (library == nullptr)
        return;

    if (const auto setHandler = reinterpret_cast<SetErrorHandler> (::dlsym (library, "XSetErrorHandler")))
        setHandler (ignoreError);

    // The handle stays open, so libX11 stays loaded until the process ends: were JUCE's own
    // handle the last one, its shutdown would unload the library, and whatever Xlib still holds
    // would show up as leaks in the AddressSanitizer run.
}
}
