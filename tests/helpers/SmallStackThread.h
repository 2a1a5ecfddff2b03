#pragma once

// Runs a piece of test code on a thread with a small stack, the way a host may call a plug-in
// from a thread of its own: deep recursion that an 8 MB main thread survives crashes there.

#include <cstddef>
#include <functional>

namespace plenvox::test
{
/** The stack size of the smallest host threads we allow for. */
constexpr std::size_t smallHostStackBytes = 256 * 1024;

/** Runs `work` to its end on a new thread with a stack of `stackBytes`, and returns when it
    has. */
void runOnSmallStack (const std::function<void()>& work, std::size_t stackBytes = smallHostStackBytes);
}
