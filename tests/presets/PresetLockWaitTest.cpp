// How long a host's thread waits for the preset file's lock: never past the preset bar's timeout,
// whether another process holds the file lock or another thread of this process the process-wide
// one. A first instance built while another process holds the lock gives up its factory write
// at that timeout and does it on the message thread once the lock is free; its list then shows
// the factory presets.

#include "PresetTestSupport.h"

#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace plenvox::test
{
namespace
{
    // Another process holding the preset file's lock until told to let go: a copy of this test
    // program, forked before this one takes any lock.
    class LockHeldElsewhere
    {
    public:
        explicit LockHeldElsewhere (const juce::File& presetsFile)
        {
            int held[2] {}, release[2] {};

            if (::pipe (held) != 0 || ::pipe (release) != 0)
                return;

            pid = ::fork();

            if (pid == 0)
            {
                ::close (held[0]);
                ::close (release[1]);
                const PresetFileLock lock (presetsFile);
                const char taken = lock.isLocked() ? 1 : 0;
                char go = 0;
                const auto told = ::write (held[1], &taken, 1) == 1 && ::read (release[0], &go, 1) >= 0;
                ::_exit (told && taken == 1 ? 0 : 1);
            }

            ::close (held[1]);
            ::close (release[0]);
            releaseEnd = release[1];

            char taken = 0;
            isHeld = pid > 0 && ::read (held[0], &taken, 1) == 1 && taken == 1;
            ::close (held[0]);
        }

        ~LockHeldElsewhere() { letGo(); }

        bool held() const noexcept { return isHeld; }

        // Lets go of the lock; true when the other process held it until then.
        bool letGo()
        {
            if (pid <= 0)
                return false;

            ::close (releaseEnd);
            int status = 0;
            const auto ended = ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
            pid = -1;
            return ended;
        }

    private:
        pid_t pid = -1;
        int releaseEnd = -1;
        bool isHeld = false;
    };

    // Runs the message loop until `done` holds or a deadline far beyond any retry passes.
    template <typename Condition>
    bool runMessageLoopUntil (Condition&& done)
    {
        for (int i = 0; i < 2000 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return done();
    }
}

TEST (PresetLockWait, AFirstInstanceBuiltWhileAnotherProcessHoldsTheLockListsTheFactoryPresetsOnceItIsFree)
{
    TemporaryFolder home;
    const auto file = home.presetsFile();
    LockHeldElsewhere other (file);
    ASSERT_TRUE (other.held());

    // Built on a thread of the host's, not the message thread: the constructor gives up its
    // write, the file still missing and the list empty.
    std::unique_ptr<PresetTestProcessor> processor;
    std::thread ([&] { processor = std::make_unique<PresetTestProcessor> (home.get()); }).join();

    auto& bank = processor->presetBank;
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (bank.root.getNumChildElements(), 0);
    EXPECT_TRUE (bank.isFactoryWritePending());

    // Held until now: the write above could not have been done.
    ASSERT_TRUE (other.letGo());

    // The message thread writes the factory presets, and the list takes them.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bank.isFactoryWritePending(); }));
    EXPECT_EQ (readBytes (file), documentedLayout (documentedFactoryPresets()));
    ASSERT_EQ (bank.root.getNumChildElements(), (int) documentedFactoryPresets().size());

    for (int i = 0; i < bank.root.getNumChildElements(); ++i)
        EXPECT_EQ (bank.root.getChildElement (i)->getStringAttribute ("presetName"), documentedFactoryPresets()[(size_t) i].valueOf ("presetName"));

    // And a bar watching the file finds it changed.
    EXPECT_TRUE (bank.hasFileChangedOnDisk());
}

TEST (PresetLockWait, AFactoryWriteThatFindsAFileWrittenMeanwhileLeavesIt)
{
    TemporaryFolder home;
    const auto file = home.presetsFile();
    LockHeldElsewhere other (file);
    ASSERT_TRUE (other.held());

    std::unique_ptr<PresetTestProcessor> processor;
    std::thread ([&] { processor = std::make_unique<PresetTestProcessor> (home.get()); }).join();
    auto& bank = processor->presetBank;
    ASSERT_TRUE (bank.isFactoryWritePending());

    // The other instance wrote a list of its own before it let go.
    const std::string theirs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                               "  <preset1 gain=\"0.5\" presetName=\"Theirs\"/>\r\n</PRESETS>\r\n";
    writeBytes (file, theirs);
    ASSERT_TRUE (other.letGo());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bank.isFactoryWritePending(); }));
    EXPECT_EQ (readBytes (file), theirs);
    ASSERT_EQ (bank.root.getNumChildElements(), 1);
    EXPECT_EQ (bank.root.getChildElement (0)->getStringAttribute ("presetName"), "Theirs");
}

TEST (PresetLockWait, AThreadHoldingTheProcessWideLockKeepsAnotherWaitingNoLongerThanItsTimeout)
{
    // One thread holds the lock of one preset file (another instance's Save, say, or one being
    // built): the process-wide layer is held with it. A Save on the message thread, of any
    // preset file, gives up at its timeout, while the other still holds the lock.
    TemporaryFolder home;
    const auto heldFile = home.get().getChildFile ("a/presets.xml");
    const auto savedFile = home.get().getChildFile ("b/presets.xml");

    juce::WaitableEvent taken, release;
    std::atomic<bool> stillHeld { false };

    std::thread holder ([&]
    {
        const PresetFileLock lock (heldFile);
        stillHeld = lock.isLocked();
        taken.signal();

        // Let go when told, or, where a waiter never gives up, long after any timeout.
        release.wait (20000);
        stillHeld = false;
    });

    taken.wait();
    ASSERT_TRUE (stillHeld);

    auto heldThroughout = false;
    {
        const PresetFileLock lock (savedFile, PresetFileLock::messageThreadTimeoutMs);
        heldThroughout = stillHeld;
        EXPECT_FALSE (lock.isLocked());
        EXPECT_TRUE (lock.getFailureReason().contains ("busy")) << lock.getFailureReason();
    }

    release.signal();
    holder.join();
    EXPECT_TRUE (heldThroughout);

    // Once it is free, the same lock is had.
    const PresetFileLock lock (savedFile, PresetFileLock::messageThreadTimeoutMs);
    EXPECT_TRUE (lock.isLocked());
}
} // namespace plenvox::test
