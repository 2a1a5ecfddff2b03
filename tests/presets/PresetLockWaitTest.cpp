// How long a host's thread waits for the preset file's lock: never past the preset bar's timeout,
// whether another process holds the file lock or another thread of this process the process-wide
// one. A first instance built while another process holds the lock gives up its factory write
// at that timeout and does it on the message thread once the lock is free; its list then shows
// the factory presets.

#include "PresetTestSupport.h"

#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace plenvox::test
{
namespace
{
    // A first instance (no preset file yet) built on a thread of the host's, not the message
    // thread, while another process holds the lock: its constructor gives up its factory write.
    class FactoryWriteWhileLockedElsewhere : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (other.held);
            std::thread ([this] { processor = std::make_unique<PresetTestProcessor> (home.get()); }).join();
            ASSERT_TRUE (processor->presetBank.isFactoryWritePending());
        }

        TemporaryFolder home;
        const juce::File file { home.presetsFile() };
        LockHolder other { file };
        std::unique_ptr<PresetTestProcessor> processor;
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

TEST_F (FactoryWriteWhileLockedElsewhere, ListsTheFactoryPresetsOnceTheLockIsFree)
{
    // The file still missing and the list empty.
    auto& bank = processor->presetBank;
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (bank.root.getNumChildElements(), 0);
    other.letGo();

    // The message thread writes the factory presets, and the list takes them.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bank.isFactoryWritePending(); }));
    EXPECT_EQ (readBytes (file), documentedLayout (documentedFactoryPresets()));
    ASSERT_EQ (bank.root.getNumChildElements(), (int) documentedFactoryPresets().size());

    for (int i = 0; i < bank.root.getNumChildElements(); ++i)
        EXPECT_EQ (bank.root.getChildElement (i)->getStringAttribute ("presetName"),
                   documentedFactoryPresets()[(size_t) i].valueOf ("presetName"));

    // And a bar watching the file finds it changed.
    EXPECT_TRUE (bank.hasFileChangedOnDisk());
}

TEST_F (FactoryWriteWhileLockedElsewhere, LeavesAFileWrittenMeanwhile)
{
    auto& bank = processor->presetBank;

    // The other instance wrote a list of its own before it let go.
    const std::string theirs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                               "  <preset1 gain=\"0.5\" presetName=\"Theirs\"/>\r\n</PRESETS>\r\n";
    writeBytes (file, theirs);
    other.letGo();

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
