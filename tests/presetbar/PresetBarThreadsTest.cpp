// The preset bar while a host restores its state on another thread: the host's moves of `preset`
// on the message thread, which the bar follows from inside the parameter's listener call, and
// a restore loop on a host thread, which sets `preset` among the other parameters, never wait
// for each other for ever. Two threads that do end the process: a watchdog ends it when neither
// has made progress for a long while, and the C library aborts it when the kernel finds the
// cycle (the framework's locks inherit priority, so the kernel follows their owners); either
// way the process first says where the two loops stood. Several processes run the loops at once
// as well, each a copy of this program. Labelled `threads`, so that tools/run-sanitizers.sh
// checks the order of the locks too.

#include "PresetBarRig.h"

#include "helpers/ProgramCopies.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace plenvox::test
{
namespace
{
    constexpr int processes = 4;
    constexpr int restoresPerProcess = 1000;
    constexpr int numFactoryPresets = 8;
    constexpr const char* oneProcessTest = "PresetBarThreadsTest.HostMovesOfThePresetDuringRestoresOnAnotherThreadNeverDeadlock";

    // What a copy of this program exits with when the watchdog ends it (besides 0, gtest's 1 for
    // a failed check and ThreadSanitizer's 66).
    constexpr int stalledExit = 2;

    // A bound, not a measurement: two threads that wait for each other never move again, and
    // even an instrumented build finishes a restore or a move well within it.
    constexpr auto stallLimit = std::chrono::seconds (20);
    constexpr auto watchInterval = std::chrono::milliseconds (50);

    /** Where the two loops stand; read by the watchdog and by the abort handler. */
    struct Progress
    {
        std::atomic<int> restoresDone { 0 }, movesDone { 0 };
        std::atomic<bool> restoring { false }, moving { false };
        std::atomic<juce::uint32> restoreCount { 0 }; // the bank's, as last seen by the loops
    };

    Progress progress;

    void reportProgress (const char* what)
    {
        const auto count = progress.restoreCount.load();
        char text[512];
        const auto length = std::snprintf (text, sizeof (text),
                                           "process %d %s after %d of %d restores and %d host moves of `preset`: "
                                           "the restore thread was %s, the message thread %s; state restore count %u\n",
                                           (int) ::getpid(), what, progress.restoresDone.load(), restoresPerProcess,
                                           progress.movesDone.load(),
                                           progress.restoring.load() ? "inside setStateInformation" : "between restores",
                                           progress.moving.load() ? "inside setValueNotifyingHost of `preset`" : "between moves",
                                           (unsigned) count);

        if (length > 0)
            juce::ignoreUnused (::write (STDERR_FILENO, text, (size_t) juce::jmin (length, (int) sizeof (text) - 1)));
    }

    void reportAbort (int)
    {
        reportProgress ("aborted");
    }

    juce::String describeExit (int status)
    {
        return status == stalledExit ? juce::String ("stalled: its threads waited for each other (its report is above)")
                                     : describeCopyExit (status);
    }
}

class PresetBarThreadsTest : public PresetBarTest
{
protected:
    /** The restore loop on a host thread, the host's moves of `preset` on this (the message)
        thread until the loop ends, with the message loop run now and then. */
    void restoreWhileTheHostMovesThePreset()
    {
        open();

        // A state that puts `preset` on item 5, with a value of its own: each restore sets
        // `preset` away from the items the host moves it between.
        set ("preset", presetValueOf (5, numFactoryPresets));
        set ("gain_1_1", 0.3f);
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);

        const auto previousAbortHandler = std::signal (SIGABRT, reportAbort);
        std::atomic<bool> finished { false };

        std::thread watchdog ([&]
        {
            auto lastRestores = -1, lastMoves = -1;
            auto lastProgress = std::chrono::steady_clock::now();

            while (! finished.load())
            {
                std::this_thread::sleep_for (watchInterval);
                const auto restores = progress.restoresDone.load(), moves = progress.movesDone.load();
                const auto now = std::chrono::steady_clock::now();

                if (restores != lastRestores || moves != lastMoves)
                {
                    lastRestores = restores;
                    lastMoves = moves;
                    lastProgress = now;
                }
                else if (now - lastProgress > stallLimit && ! finished.load())
                {
                    reportProgress ("stalled");
                    std::_Exit (stalledExit);
                }
            }
        });

        std::atomic<bool> restoresLeft { true };

        std::thread host ([&]
        {
            for (int i = 0; i < restoresPerProcess; ++i)
            {
                progress.restoring.store (true);
                processor->setStateInformation (saved.getData(), (int) saved.getSize());
                progress.restoring.store (false);
                progress.restoresDone.fetch_add (1);
            }

            restoresLeft.store (false);
        });

        // Between items 2 and 3, so that every move changes the item and the one after a
        // restore's item 5 does too.
        for (auto item = 2; restoresLeft.load(); item = 5 - item)
        {
            progress.restoreCount.store (processor->presetBank.getStateRestoreCount());
            progress.moving.store (true);
            parameter ("preset").setValueNotifyingHost (presetValueOf (item, numFactoryPresets));
            progress.moving.store (false);

            if (progress.movesDone.fetch_add (1) % 16 == 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            std::this_thread::yield();
        }

        host.join();
        finished.store (true);
        watchdog.join();
        std::signal (SIGABRT, previousAbortHandler);

        // Nothing was left held: once the bar has taken in the last restore, the host's next move
        // applies its preset.
        deliverMessages();
        bar->timerCallback();
        set ("preset", presetValueOf (7, numFactoryPresets));
        expectFactoryValues ([this] (const juce::String& id) { return value (id); }, 7);
    }
};

TEST_F (PresetBarThreadsTest, HostMovesOfThePresetDuringRestoresOnAnotherThreadNeverDeadlock)
{
    restoreWhileTheHostMovesThePreset();
}

TEST_F (PresetBarThreadsTest, NeverDeadlocksInSeveralProcessesAtOnce)
{
    // Copies of this program running the test above, each with its own message loop. Bounded: a
    // copy that hangs past its own watchdog is killed.
    const auto statuses = runProgramCopies (oneProcessTest, std::vector<std::vector<std::string>> (processes), std::chrono::minutes (10));

    for (size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ (statuses[i], 0) << "copy " << i << ": " << describeExit (statuses[i]);
}
}
