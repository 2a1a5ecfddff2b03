#pragma once

#include <gtest/gtest.h>

namespace plenvox::test
{
/** Whether windows can be opened here: the framework reaches a display (an X server it could
    open, the one DISPLAY names). Without one a component put on the desktop gets no window, and
    whatever reaches for it (its peer, a pop-up on the desktop, keyboard focus) fails or crashes.
    Call it on the message thread. */
bool hasDisplay();
}

/** Skips the current test, with the reason, when no display can be reached. In a fixture's
    SetUp it skips the test body too. */
#define PLENVOX_SKIP_WITHOUT_DISPLAY()                                                          \
    if (! plenvox::test::hasDisplay())                                                          \
        GTEST_SKIP() << "needs a display to open windows on: run it under xvfb-run -a"
