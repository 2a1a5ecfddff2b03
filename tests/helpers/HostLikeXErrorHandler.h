#pragma once

namespace plenvox::test
{
/** Installs, once, an X error handler that ignores protocol errors, as every host does for the
    plug-ins it loads (JUCE installs its own only in a standalone application). Without one,
    Xlib's default handler ends the process on the first harmless error, such as a window
    property that names an atom a server without a window manager does not have. Does nothing
    when Xlib is not loaded. Call it on the message thread before opening windows. */
void installHostLikeXErrorHandler();
}
