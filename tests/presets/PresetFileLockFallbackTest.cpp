// The preset file lock between processes, with flock() and where the file system has none (the
// owner file): concurrent saves of two processes all survive and the file parses throughout;
// an owner file is recovered exactly when its owner is gone or it is too old to have one.

#include "PresetTestSupport.h"

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>

namespace plenvox::test
{
namespace
{
    // flock() as on a file system without it.
    int flockWithoutLocks (int, int)
    {
        errno = ENOLCK;
        return -1;
    }

    // Makes flock() fail for as long as it lives, in this process and the children it starts.
    class ScopedNoFlock
    {
    public:
        ScopedNoFlock() : previous (PresetFileLock::replaceLockFunction (flockWithoutLocks)) {}
        ~ScopedNoFlock() { PresetFileLock::replaceLockFunction (previous); }

    private:
        PresetFileLock::LockFunction previous;
    };

    // Runs `work` in a child process, a copy of this test program that ends with the exit
    // status `work` returns, running no test code of its own beyond it.
    pid_t startChild (const std::function<int()>& work)
    {
        const auto pid = ::fork();

        if (pid == 0)
            ::_exit (work());

        return pid;
    }

    int waitForExitStatus (pid_t pid)
    {
        int status = 0;

        if (::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
            return -1;

        return WEXITSTATUS (status);
    }

    juce::String getHostName()
    {
        char name[256] {};
        return ::gethostname (name, sizeof (name) - 1) == 0 ? juce::String (name) : juce::String();
    }

    // Save as the preset bar does it: reload, append and write under the lock.
    bool saveAsThePresetBarDoes (const juce::File& file, const juce::String& name)
    {
        const PresetFileLock lock (file);

        if (! lock.isLocked())
            return false;

        juce::XmlElement root { "PRESETS" };

        if (! reloadPresetFile (file, root))
            return false;

        auto* preset = root.createNewChildElement ("preset" + juce::String (root.getNumChildElements() + 1));
        preset->setAttribute ("gain", 0.5);
        preset->setAttribute ("presetName", name);
        return writePresetFile (root, file);
    }
}

//==============================================================================
struct TwoProcessCase
{
    const char* name;
    bool withFlock;
};

class TwoProcessSaveTest : public ::testing::TestWithParam<TwoProcessCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (TwoProcessSaveTest, NoSaveIsLostAndTheFileParsesThroughout)
{
    constexpr int savesEach = 200;
    const auto file = home.presetsFile();

    {
        PresetTestProcessor firstInstance (home.get());
        ASSERT_EQ (firstInstance.presetBank.root.getNumChildElements(), 8);
    }

    std::unique_ptr<ScopedNoFlock> noFlock;

    if (! GetParam().withFlock)
        noFlock = std::make_unique<ScopedNoFlock>();

    std::array<pid_t, 2> children {};

    for (size_t i = 0; i < children.size(); ++i)
    {
        const auto prefix = juce::String (i == 0 ? "a" : "b");
        children[i] = startChild ([file, prefix]
        {
            for (int n = 0; n < savesEach; ++n)
                if (! saveAsThePresetBarDoes (file, prefix + juce::String (n)))
                    return 1;

            return 0;
        });
        ASSERT_GT (children[i], 0);
    }

    // Meanwhile the file is read as the preset bar's watch reads it: it always parses and never
    // loses a preset.
    int reads = 0, unreadable = 0, shrinks = 0, lastCount = 8;
    std::array<int, 2> exitStatus { -1, -1 };
    std::array<bool, 2> running { true, true };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);

    while (running[0] || running[1])
    {
        juce::XmlElement root { "none" };

        if (reloadPresetFile (file, root))
        {
            shrinks += root.getNumChildElements() < lastCount ? 1 : 0;
            lastCount = root.getNumChildElements();
        }
        else
        {
            ++unreadable;
        }

        ++reads;

        for (size_t i = 0; i < children.size(); ++i)
        {
            int status = 0;

            if (running[i] && ::waitpid (children[i], &status, WNOHANG) == children[i])
            {
                running[i] = false;
                exitStatus[i] = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }
        }

        if (std::chrono::steady_clock::now() > deadline)
        {
            for (size_t i = 0; i < children.size(); ++i)
            {
                if (running[i])
                {
                    ::kill (children[i], SIGKILL);
                    ::waitpid (children[i], nullptr, 0);
                }
            }

            FAIL() << "the saves did not finish within two minutes";
        }
    }

    EXPECT_EQ (exitStatus[0], 0) << "a save of the first process failed";
    EXPECT_EQ (exitStatus[1], 0) << "a save of the second process failed";
    EXPECT_GT (reads, 0);
    EXPECT_EQ (unreadable, 0);
    EXPECT_EQ (shrinks, 0);

    juce::XmlElement root { "none" };
    ASSERT_TRUE (reloadPresetFile (file, root));
    ASSERT_EQ (root.getNumChildElements(), 8 + 2 * savesEach);

    // Every save once, each process's in the order it made them.
    std::map<juce::String, int> next { { "a", 0 }, { "b", 0 } };

    for (int i = 8; i < root.getNumChildElements(); ++i)
    {
        const auto name = root.getChildElement (i)->getStringAttribute ("presetName");
        auto& expected = next[name.substring (0, 1)];
        EXPECT_EQ (name.substring (1), juce::String (expected)) << "at position " << i + 1;
        ++expected;
    }

    EXPECT_EQ (next["a"], savesEach);
    EXPECT_EQ (next["b"], savesEach);
    EXPECT_FALSE (PresetFileLock::getOwnerFileFor (file).exists());
}

INSTANTIATE_TEST_SUITE_P (Presets, TwoProcessSaveTest, ::testing::Values (
    TwoProcessCase { "WithFlock", true },
    TwoProcessCase { "WithoutFlock", false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Without flock(): a lock taken by this process keeps another process out until it is released,
// and nests within this process.
TEST (PresetFileOwnerLock, KeepsOtherProcessesOutUntilReleasedAndNestsWithinThisOne)
{
    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto ownerFile = PresetFileLock::getOwnerFileFor (file);
    const ScopedNoFlock noFlock;

    // Children started before this process takes the lock (a child forked while it is held
    // would inherit the held process mutex), each waiting for its turn on a pipe; a child exits
    // with 0 when its lock, with a short timeout, is taken as expected.
    struct GatedChild
    {
        pid_t pid = -1;
        int gate = -1;

        int run() const
        {
            const char go = 1;
            const auto sent = ::write (gate, &go, 1);
            ::close (gate);
            return sent == 1 ? waitForExitStatus (pid) : -1;
        }
    };

    const auto startGatedChild = [&file] (bool expected)
    {
        int pipeEnds[2] {};

        if (::pipe (pipeEnds) != 0)
            return GatedChild {};

        const auto pid = startChild ([file, expected, pipeEnds]
        {
            ::close (pipeEnds[1]);
            char go = 0;

            if (::read (pipeEnds[0], &go, 1) != 1)
                return 2;

            const PresetFileLock lock (file, 200);
            return lock.isLocked() == expected ? 0 : 1;
        });

        ::close (pipeEnds[0]);
        return GatedChild { pid, pipeEnds[1] };
    };

    const auto keptOut = startGatedChild (false);
    const auto takesItAfterwards = startGatedChild (true);
    ASSERT_GT (keptOut.pid, 0);
    ASSERT_GT (takesItAfterwards.pid, 0);

    {
        const PresetFileLock outer (file);
        ASSERT_TRUE (outer.isLocked());
        EXPECT_EQ (readBytes (ownerFile), (juce::String (::getpid()) + " " + getHostName() + "\n").toStdString());

        {
            const PresetFileLock inner (file, 0);
            EXPECT_TRUE (inner.isLocked());
        }

        EXPECT_TRUE (ownerFile.existsAsFile());
        EXPECT_EQ (keptOut.run(), 0);
    }

    EXPECT_FALSE (ownerFile.exists());
    EXPECT_EQ (takesItAfterwards.run(), 0);
}

//==============================================================================
// An owner file found at the path: removed (and the lock taken at once) when it names a process
// of this host that is gone, or this process, or when it is older than any holder keeps it;
// otherwise waited for until the deadline and left alone.
struct OwnerFileCase
{
    const char* name;
    juce::String (*owner)();
    int ageSeconds;
    bool taken;
};

namespace
{
    juce::String onThisHost (juce::int64 pid) { return juce::String (pid) + " " + getHostName() + "\n"; }

    juce::String aProcessThatIsGone()
    {
        const auto pid = startChild ([] { return 0; });
        waitForExitStatus (pid);
        return onThisHost (pid);
    }

    juce::String thisProcess() { return onThisHost (::getpid()); }
    juce::String aLiveProcess() { return onThisHost (::getppid()); }
    juce::String aProcessOnAnotherHost() { return juce::String (::getppid()) + " another-host.invalid\n"; }
    juce::String noNameYet() { return {}; }
    juce::String notAnOwner() { return "locked by hand"; }
}

class OwnerFileRecoveryTest : public ::testing::TestWithParam<OwnerFileCase>
{
protected:
    TemporaryFolder home;
    const ScopedNoFlock noFlock;
};

TEST_P (OwnerFileRecoveryTest, IsRemovedOnlyWhenItsOwnerIsGoneOrItIsTooOld)
{
    const auto& c = GetParam();
    constexpr int timeoutMs = 300;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto ownerFile = PresetFileLock::getOwnerFileFor (file);
    const auto found = c.owner().toStdString();
    writeBytes (ownerFile, found);
    ASSERT_TRUE (ownerFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (c.ageSeconds)));

    const auto start = std::chrono::steady_clock::now();

    {
        const PresetFileLock lock (file, timeoutMs);
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_EQ (lock.isLocked(), c.taken);

        if (c.taken)
        {
            EXPECT_LT (waited, std::chrono::milliseconds (timeoutMs));
            EXPECT_EQ (readBytes (ownerFile), thisProcess().toStdString());
        }
        else
        {
            EXPECT_GE (waited, std::chrono::milliseconds (timeoutMs));
            EXPECT_EQ (readBytes (ownerFile), found);
        }
    }

    EXPECT_EQ (ownerFile.exists(), ! c.taken);
    EXPECT_EQ (home.get().findChildFiles (juce::File::findFiles, false, "*abandoned*").size(), 0);
}

INSTANTIATE_TEST_SUITE_P (Presets, OwnerFileRecoveryTest, ::testing::Values (
    OwnerFileCase { "OwnerGoneOnThisHost", aProcessThatIsGone, 0, true },
    OwnerFileCase { "NamesThisProcess", thisProcess, 0, true },
    OwnerFileCase { "OwnerAliveOnThisHost", aLiveProcess, 0, false },
    OwnerFileCase { "OwnerAliveButTooOld", aLiveProcess, 60, true },
    OwnerFileCase { "OwnerOnAnotherHost", aProcessOnAnotherHost, 0, false },
    OwnerFileCase { "OwnerOnAnotherHostTooOld", aProcessOnAnotherHost, 60, true },
    OwnerFileCase { "OwnerStillWritingItsName", noNameYet, 0, false },
    OwnerFileCase { "EmptyAndTooOld", noNameYet, 60, true },
    OwnerFileCase { "NotAnOwnerName", notAnOwner, 0, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
