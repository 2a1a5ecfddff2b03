/*
 * Runs a function on a juce::Thread created with the given stack size, and blocks until that
 * thread exits.
 */
#include "helpers/SmallStackThread.h"

#include <juce_core/juce_core.h>

namespace plenvox::test
{
namespace
{
    class WorkThread : public juce::Thread
    {
    public:
        WorkThread (const std::function<void()>& workToRun, std::size_t stackBytes)
            : juce::Thread ("small stack", stackBytes), work (workToRun)
        {
        }

        void run() override { work(); }

    private:
        // Held by reference, which stays valid because runOnSmallStack waits for the thread before
        // returning.
        const std::function<void()>& work;
    };
}

void runOnSmallStack (const std::function<void()>& work, std::size_t stackBytes)
{
    WorkThread thread (work, stackBytes);
    thread.startThread();
    thread.waitForThreadToExit (-1);
}
}
