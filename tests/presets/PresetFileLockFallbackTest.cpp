// The preset file lock between processes, with flock() and where the file system has none (the
// owner file): concurrent saves of two processes all survive and the file parses throughout;
// an owner file is recovered exactly when its owner is gone or it is too old to have one; many
// processes racing over an abandoned owner file never hold the lock together; whatever else
// stands at a lock path is recovered once old, and a link there is never followed.

#include "PresetTestSupport.h"

#include "helpers/GatedChildren.h"
#include "helpers/SeededRandom.h"
#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace plenvox::test
{
namespace
{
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

    // "<pid> <host> <token>": this process's owner file, with a token of 32 hex digits.
    bool isOwnerFileOfThisProcess (const std::string& text)
    {
        const auto prefix = (juce::String (::getpid()) + " " + getHostName() + " ").toStdString();

        if (text.size() != prefix.size() + 33 || text.compare (0, prefix.size(), prefix) != 0 || text.back() != '\n')
            return false;

        return std::all_of (text.begin() + (long) prefix.size(), text.end() - 1,
                            [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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
        EXPECT_TRUE (isOwnerFileOfThisProcess (readBytes (ownerFile))) << readBytes (ownerFile);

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
            EXPECT_TRUE (isOwnerFileOfThisProcess (readBytes (ownerFile))) << readBytes (ownerFile);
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

//==============================================================================
// A release removes only this process's own owner file: one that took its place (this process
// kept the lock beyond all reason, and another recovered it) stays, even where the file system
// hands the new file the old one's inode.
TEST (PresetFileOwnerLock, ReleaseLeavesAnotherOwnersFileInItsPlace)
{
    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto ownerFile = PresetFileLock::getOwnerFileFor (file);
    const ScopedNoFlock noFlock;
    const auto another = (juce::String (::getppid()) + " " + getHostName() + " fedcba9876543210fedcba9876543210\n").toStdString();

    {
        const PresetFileLock lock (file);
        ASSERT_TRUE (lock.isLocked());
        ASSERT_TRUE (ownerFile.deleteFile());
        writeBytes (ownerFile, another);
    }

    EXPECT_EQ (readBytes (ownerFile), another);
}

//==============================================================================
// The right to remove an abandoned entry ("<path>.break") left by a process that died while
// holding it: abandoned itself, by the same rules, and recovered through its own right. A
// right whose holder is alive is waited for.
struct RightToRemoveCase
{
    const char* name;
    juce::String (*holder)();
    int ageSeconds;
    bool taken;
};

void PrintTo (const RightToRemoveCase& c, std::ostream* os) { *os << c.name; }

class RightToRemoveTest : public ::testing::TestWithParam<RightToRemoveCase>
{
protected:
    TemporaryFolder home;
    const ScopedNoFlock noFlock;
};

TEST_P (RightToRemoveTest, IsRecoveredLikeAnOwnerFile)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("presets.xml");
    const auto ownerFile = PresetFileLock::getOwnerFileFor (file);
    const auto right = ownerFile.getSiblingFile (ownerFile.getFileName() + ".break");
    writeBytes (ownerFile, (aProcessThatIsGone().trim() + " 00112233445566778899aabbccddeeff\n").toStdString());
    const auto rightText = (c.holder().trim() + " 0123456789abcdef0123456789abcdef\n").toStdString();
    writeBytes (right, rightText);
    ASSERT_TRUE (right.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (c.ageSeconds)));

    {
        const PresetFileLock lock (file, 300);
        EXPECT_EQ (lock.isLocked(), c.taken);
    }

    EXPECT_EQ (ownerFile.exists(), ! c.taken);
    EXPECT_EQ (right.exists(), ! c.taken);

    if (! c.taken)
    {
        EXPECT_EQ (readBytes (right), rightText);
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, RightToRemoveTest, ::testing::Values (
    RightToRemoveCase { "HolderGone", aProcessThatIsGone, 0, true },
    RightToRemoveCase { "HolderAliveButTooOld", aLiveProcess, 40, true },
    RightToRemoveCase { "HolderAlive", aLiveProcess, 0, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Many processes at once over an owner file left by a process that is gone, or too old to have
// a live owner: whatever the timing, exactly one holds the lock at a time. Each holder creates
// a marker exclusively while it holds the lock; a second holder at the same time cannot.
struct StaleOwnerCase
{
    const char* name;
    juce::String (*owner)();
    int ageSeconds;
};

void PrintTo (const StaleOwnerCase& c, std::ostream* os) { *os << c.name; }

namespace
{
    // As this version leaves it when its process dies holding the lock: "pid host token".
    juce::String aGoneProcessWithItsToken() { return aProcessThatIsGone().trim() + " 0123456789abcdef0123456789abcdef\n"; }

    void leaveStaleOwner (const juce::File& presetsFile, const StaleOwnerCase& c)
    {
        const auto ownerFile = PresetFileLock::getOwnerFileFor (presetsFile);
        writeBytes (ownerFile, c.owner().toStdString());
        ASSERT_TRUE (ownerFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (c.ageSeconds)));
    }

    juce::String describe (const std::vector<int>& statuses)
    {
        juce::StringArray text;

        for (const auto status : statuses)
            text.add (juce::String (status));

        return text.joinIntoString (" ");
    }

    constexpr int racingProcesses = 6;
}

class StaleOwnerRaceTest : public ::testing::TestWithParam<StaleOwnerCase>
{
protected:
    TemporaryFolder home;
    const ScopedNoFlock noFlock;
};

TEST_P (StaleOwnerRaceTest, NeverLetsTwoProcessesHoldTheLock)
{
    constexpr int trials = 80;
    enum Status { heldAlone = 0, notTaken = 1, markerFailed = 2, heldTogether = 3 };

    const auto file = home.get().getChildFile ("presets.xml");
    const auto marker = home.get().getChildFile ("held").getFullPathName().toStdString();
    int failedTrials = 0;
    juce::String firstFailure;

    for (int trial = 0; trial < trials; ++trial)
    {
        leaveStaleOwner (file, GetParam());

        GatedChildren children (racingProcesses, [&] (int)
        {
            const PresetFileLock lock (file);

            if (! lock.isLocked())
                return notTaken;

            const auto descriptor = ::open (marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (descriptor < 0)
                return errno == EEXIST ? heldTogether : markerFailed;

            ::close (descriptor);
            ::usleep (1000); // holds it a moment, as a save does
            ::unlink (marker.c_str());
            return heldAlone;
        });
        ASSERT_TRUE (children.allStarted());

        const auto statuses = children.openGateAndWait();
        const auto allAlone = std::all_of (statuses.begin(), statuses.end(), [] (int s) { return s == heldAlone; });

        if (! allAlone && failedTrials++ == 0)
            firstFailure = "trial " + juce::String (trial) + ": exit statuses " + describe (statuses)
                         + " (0 held it alone, 1 not taken, 3 held it together with another)";

        ::unlink (marker.c_str());
    }

    EXPECT_EQ (failedTrials, 0) << "in " << trials << " trials of " << racingProcesses
                                << " processes; the first: " << firstFailure;
    EXPECT_FALSE (PresetFileLock::getOwnerFileFor (file).exists());
}

TEST_P (StaleOwnerRaceTest, KeepsEveryPresetOfSimultaneousSaves)
{
    constexpr int trials = 50;
    const auto file = home.get().getChildFile ("presets.xml");
    int kept = 0, failedTrials = 0;
    juce::String firstFailure;

    for (int trial = 0; trial < trials; ++trial)
    {
        ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));
        leaveStaleOwner (file, GetParam());

        GatedChildren children (racingProcesses, [&] (int index)
        {
            return saveAsThePresetBarDoes (file, "p" + juce::String (index)) ? 0 : 1;
        });
        ASSERT_TRUE (children.allStarted());

        const auto statuses = children.openGateAndWait();

        juce::XmlElement root { "none" };
        ASSERT_TRUE (reloadPresetFile (file, root));
        juce::StringArray names;

        for (auto* preset : root.getChildIterator())
            names.add (preset->getStringAttribute ("presetName"));

        kept += names.size();

        if (names.size() != racingProcesses && failedTrials++ == 0)
            firstFailure = "trial " + juce::String (trial) + " kept " + names.joinIntoString (" ")
                         + "; exit statuses " + describe (statuses);
    }

    EXPECT_EQ (kept, trials * racingProcesses) << failedTrials << " trials lost presets; the first: " << firstFailure;
}

INSTANTIATE_TEST_SUITE_P (Presets, StaleOwnerRaceTest, ::testing::Values (
    StaleOwnerCase { "OwnerGoneNamedAsAnEarlierVersionDoes", aProcessThatIsGone, 0 },
    StaleOwnerCase { "OwnerGoneNamedWithItsToken", aGoneProcessWithItsToken, 0 },
    StaleOwnerCase { "OwnerOnAnotherHostTooOld", aProcessOnAnotherHost, 40 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Something the lock did not write at a lock path (the flock()ed lock file, or the owner file
// where flock() is unavailable): judged by its age as an abandoned owner file is. Younger than
// any holder keeps the lock, no lock is had; older, it is removed and the lock taken. A link is
// removed itself, never followed: what it names stays as it was.
namespace
{
    struct ForeignEntry
    {
        const char* name;
        // Makes the entry at `path`; its folder is free for things the entry refers to.
        void (*make) (const juce::File& path);
        // What the entry refers to is still as it was (whatever became of the entry).
        bool (*targetIntact) (const juce::File& folder);
    };

    juce::File outside (const juce::File& path) { return path.getParentDirectory().getChildFile ("elsewhere"); }

    void makeLinkTo (const juce::File& path, const juce::String& target)
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), path.getFullPathName().toRawUTF8()), 0);
    }

    bool isFifo (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    bool nothingElsewhere (const juce::File& folder) { return ! outside (folder.getChildFile ("x")).exists(); }

    const ForeignEntry foreignEntries[] = {
        { "EmptyFolder", [] (const juce::File& p) { ASSERT_TRUE (p.createDirectory()); }, nothingElsewhere },
        { "FolderWithAFile",
          [] (const juce::File& p)
          {
              ASSERT_TRUE (p.createDirectory());
              writeBytes (p.getChildFile ("keep.txt"), "kept");
          },
          // Not deleted with its content: moved aside.
          [] (const juce::File& folder)
          {
              for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "keep.txt"))
                  if (readBytes (f) == "kept")
                      return true;

              return false;
          } },
        { "DanglingLink", [] (const juce::File& p) { makeLinkTo (p, outside (p).getFullPathName()); }, nothingElsewhere },
        { "LinkToAFifo",
          [] (const juce::File& p)
          {
              ASSERT_EQ (::mkfifo (outside (p).getFullPathName().toRawUTF8(), 0644), 0);
              makeLinkTo (p, outside (p).getFullPathName());
          },
          [] (const juce::File& folder) { return isFifo (outside (folder.getChildFile ("x"))); } },
        { "LinkToDevZero", [] (const juce::File& p) { makeLinkTo (p, "/dev/zero"); }, nothingElsewhere },
        { "Fifo", [] (const juce::File& p) { ASSERT_EQ (::mkfifo (p.getFullPathName().toRawUTF8(), 0644), 0); }, nothingElsewhere },
    };

    void makeOld (const juce::File& path, int ageSeconds)
    {
        timespec times[2] {};
        times[0].tv_sec = times[1].tv_sec = std::time (nullptr) - ageSeconds;
        ASSERT_EQ (::utimensat (AT_FDCWD, path.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    enum class EntryKind { nothing, regularFile, somethingElse };

    EntryKind kindAt (const juce::File& path)
    {
        struct stat info {};

        if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
            return EntryKind::nothing;

        return S_ISREG (info.st_mode) ? EntryKind::regularFile : EntryKind::somethingElse;
    }
}

struct ForeignEntryCase
{
    ForeignEntry entry;
    bool withFlock;
    int ageSeconds;
};

void PrintTo (const ForeignEntryCase& c, std::ostream* os)
{
    *os << c.entry.name << (c.withFlock ? " at the lock file, " : " at the owner file, ") << c.ageSeconds << " s old";
}

class ForeignEntryAtLockPathTest : public ::testing::TestWithParam<ForeignEntryCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (ForeignEntryAtLockPathTest, IsRemovedOnlyWhenOldAndNeverFollowed)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("presets.xml");
    const auto at = c.withFlock ? PresetFileLock::getLockFileFor (file) : PresetFileLock::getOwnerFileFor (file);
    const auto old = c.ageSeconds * 1000 > PresetFileLock::abandonedAfterMs;

    std::unique_ptr<ScopedNoFlock> noFlock;

    if (! c.withFlock)
        noFlock = std::make_unique<ScopedNoFlock>();

    c.entry.make (at);
    makeOld (at, c.ageSeconds);

    {
        const PresetFileLock lock (file, 300);
        EXPECT_EQ (lock.isLocked(), old);

        // A save goes through as well (the lock nests), or is refused, leaving no file.
        EXPECT_EQ (writePresetFile (juce::XmlElement ("PRESETS"), file).wasOk(), old);
        EXPECT_EQ (file.existsAsFile(), old);
    }

    // Recovered, the lock file is a plain file of the lock's own; the owner file is gone on
    // release.
    EXPECT_EQ (kindAt (at), old ? (c.withFlock ? EntryKind::regularFile : EntryKind::nothing) : EntryKind::somethingElse)
        << "at " << at.getFileName();
    EXPECT_TRUE (c.entry.targetIntact (home.get()));
    EXPECT_TRUE (filesStartingWith (home.get(), file.getFileName() + ".lock.owner.break").isEmpty());
    EXPECT_TRUE (filesStartingWith (home.get(), file.getFileName() + ".lock.break").isEmpty());

    if (old)
    {
        // Recovered for good: the next lock is had at once as well.
        const PresetFileLock again (file, 0);
        EXPECT_TRUE (again.isLocked());
    }
}

namespace
{
    std::vector<ForeignEntryCase> everyForeignEntryCase()
    {
        std::vector<ForeignEntryCase> cases;

        for (const auto& entry : foreignEntries)
            for (const auto withFlock : { true, false })
                for (const auto ageSeconds : { 0, 3600 })
                    cases.push_back ({ entry, withFlock, ageSeconds });

        return cases;
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, ForeignEntryAtLockPathTest, ::testing::ValuesIn (everyForeignEntryCase()),
    [] (const auto& testInfo)
    {
        const auto& c = testInfo.param;
        return std::string (c.entry.name) + (c.withFlock ? "AtTheLockFile" : "AtTheOwnerFileWithoutFlock")
             + (c.ageSeconds > 0 ? "AnHourOld" : "JustMade");
    });

// An old entry that cannot be removed (the file system refuses, as for another user's entry in
// a sticky folder): waited for until the deadline, never looped over without end.
TEST (PresetFileOwnerLock, AnOldEntryThatCannotBeRemovedIsWaitedForUntilTheDeadline)
{
    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto ownerFile = PresetFileLock::getOwnerFileFor (file);
    const ScopedNoFlock noFlock;
    ASSERT_TRUE (ownerFile.createDirectory());
    makeOld (ownerFile, 3600);

    // Made immutable: not even its owner may remove it. Needs the right to do so and a file
    // system that keeps the flag.
    const auto folder = ::open (ownerFile.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (folder, 0);
    int flags = 0;
    const auto immutable = ::ioctl (folder, FS_IOC_GETFLAGS, &flags) == 0
                        && (flags |= FS_IMMUTABLE_FL, ::ioctl (folder, FS_IOC_SETFLAGS, &flags) == 0);

    if (! immutable)
    {
        ::close (folder);
        GTEST_SKIP() << "no immutable folders here";
    }

    GatedChildren child (1, [&] (int)
    {
        const PresetFileLock lock (file, 300);
        return lock.isLocked() ? 1 : 0;
    });
    ASSERT_TRUE (child.allStarted());
    const auto statuses = child.openGateAndWait (std::chrono::seconds (20));

    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl (folder, FS_IOC_SETFLAGS, &flags);
    ::close (folder);

    EXPECT_EQ (statuses[0], 0) << "-1: still trying after 20 s, and killed";
    EXPECT_TRUE (ownerFile.isDirectory());
}

//==============================================================================
// A Save stalled between reading the file and writing it for longer than the age limit (a
// process stopped, a machine asleep), while six others keep saving: once the staller's owner
// file is old the others take the lock over and save, and when the staller wakes it writes
// nothing, so every Save reported done is kept. The limit is shortened to 1 s for the test (30 s
// as shipped), the stall lasts 1.8 s.
namespace
{
    class ScopedAgeLimit
    {
    public:
        explicit ScopedAgeLimit (int limitMs) : previous (PresetFileLock::replaceAgeLimitMs (limitMs)) {}
        ~ScopedAgeLimit() { PresetFileLock::replaceAgeLimitMs (previous); }

    private:
        int previous;
    };

    void appendLine (const juce::File& report, const juce::String& line)
    {
        std::ofstream out (report.getFullPathName().toStdString(), std::ios::app);
        out << line << "\n" << std::flush;
    }

    juce::StringArray namesIn (const juce::File& file)
    {
        juce::StringArray names;
        juce::XmlElement root { "none" };

        if (reloadPresetFile (file, root))
            for (auto* preset : root.getChildIterator())
                names.add (preset->getStringAttribute ("presetName"));

        return names;
    }

    // The Saves a process reported done, one name a line in its report, counted against the
    // names the file holds: those missing from it were lost. Returns how many it reported.
    int tallyReportedSaves (const juce::File& report, const juce::StringArray& inFile,
                            int& reportedDone, int& kept, juce::StringArray& missing)
    {
        juce::StringArray reported;
        reported.addLines (report.loadFileAsString());
        reported.removeEmptyStrings();

        for (const auto& name : reported)
        {
            ++reportedDone;

            if (inFile.contains (name))
                ++kept;
            else
                missing.add (name);
        }

        return reported.size();
    }
}

TEST (PresetFileOwnerLock, ASaveStalledPastTheAgeLimitLosesOnlyItself)
{
    constexpr int trials = 3, savers = 6, ageLimitMs = 1000, stallMs = 1800, savingMs = 2600;
    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const ScopedNoFlock noFlock;
    const ScopedAgeLimit limit (ageLimitMs);
    int reportedDone = 0, kept = 0, lost = 0, savedMeanwhile = 0;
    juce::String firstFailure;

    for (int trial = 0; trial < trials; ++trial)
    {
        ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));
        const auto reportOf = [&] (int index) { return home.get().getChildFile ("report" + juce::String (trial) + "_" + juce::String (index)); };

        GatedChildren children (savers + 1, [&] (int index)
        {
            if (index == 0)
            {
                // The staller: reads, stalls, then writes the list it read.
                const PresetFileLock lock (file);

                if (! lock.isLocked())
                    return 2;

                juce::XmlElement root { "PRESETS" };
                reloadPresetFile (file, root);
                root.createNewChildElement ("preset")->setAttribute ("presetName", "stalled");
                ::usleep (stallMs * 1000);

                if (! writePresetFile (root, file))
                    return 1;

                appendLine (reportOf (index), "stalled");
                return 0;
            }

            ::usleep (100 * 1000); // the staller holds the lock by now
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (savingMs);

            for (int n = 0; std::chrono::steady_clock::now() < end; ++n)
            {
                const auto name = "s" + juce::String (index) + "_" + juce::String (n);

                if (saveAsThePresetBarDoes (file, name))
                    appendLine (reportOf (index), name);

                ::usleep (20 * 1000);
            }

            return 0;
        });
        ASSERT_TRUE (children.allStarted());
        const auto statuses = children.openGateAndWait (std::chrono::seconds (30));

        const auto inFile = namesIn (file);
        juce::StringArray missing;

        for (int index = 0; index <= savers; ++index)
        {
            const auto reported = tallyReportedSaves (reportOf (index), inFile, reportedDone, kept, missing);

            if (index > 0)
                savedMeanwhile += reported;
        }

        lost += missing.size();

        if (! missing.isEmpty() && firstFailure.isEmpty())
            firstFailure = "trial " + juce::String (trial) + ": exit statuses " + describe (statuses) + " (the staller first: 0 saved, 1 refused)"
                         + "; reported done but missing: " + missing.joinIntoString (" ") + "; the file holds "
                         + juce::String (inFile.size()) + " presets, the last " + inFile[inFile.size() - 1];
    }

    std::cout << "[ measured ] stalled Save: " << reportedDone << " Saves reported done, " << kept << " kept, " << lost << " lost" << std::endl;
    EXPECT_EQ (lost, 0) << "the first: " << firstFailure;
    EXPECT_GT (savedMeanwhile, trials * savers) << "the others hardly saved: the stall was not overtaken";
}

//==============================================================================
// Savers killed at random moments, from creating their owner file to removing it: whatever one
// leaves, the next Save takes the lock within about a second (an owner file naming a process
// that is gone is recovered at once; it is never found empty or half written). Where flock()
// works the owner file is taken on top of it, and a killed holder's is recovered the same way.
struct KilledSaverCase
{
    const char* name;
    bool withFlock;
};

class KilledSaverTest : public ::testing::TestWithParam<KilledSaverCase>
{
};

TEST_P (KilledSaverTest, NeverHoldsUpTheNextSave)
{
    constexpr int rounds = 160;
    const auto allowed = std::chrono::milliseconds (1000);
    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto ownerFile = PresetFileLock::getOwnerFileFor (file);
    std::unique_ptr<ScopedNoFlock> noFlock;

    if (! GetParam().withFlock)
        noFlock = std::make_unique<ScopedNoFlock>();

    ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));

    SeededRandom random (31);
    int slow = 0;
    auto longest = std::chrono::steady_clock::duration::zero();
    juce::String firstFailure;

    for (int round = 0; round < rounds; ++round)
    {
        // A saver that mostly takes and releases the lock (where the owner file is made and
        // removed) and every eighth time writes the file under it.
        const auto pid = startChild ([&]
        {
            for (int n = 0;; ++n)
            {
                const PresetFileLock lock (file, 1000);

                if (lock.isLocked() && n % 8 == 0)
                    juce::ignoreUnused (writePresetFile (juce::XmlElement ("PRESETS"), file));
            }

            return 0;
        });
        ASSERT_GT (pid, 0);

        ::usleep ((useconds_t) random.nextInt (300, 3000));
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);

        const auto left = ownerFile.exists() ? "\"" + readBytes (ownerFile) + "\"" : std::string ("nothing");
        const auto start = std::chrono::steady_clock::now();
        bool saved = false;

        {
            const PresetFileLock lock (file, 1500);
            saved = lock.isLocked() && writePresetFile (juce::XmlElement ("PRESETS"), file);
        }

        const auto waited = std::chrono::steady_clock::now() - start;
        longest = std::max (longest, waited);

        if (! saved || waited > allowed)
        {
            if (slow++ == 0)
                firstFailure = "round " + juce::String (round) + ": the owner file held " + juce::String (left) + ", the Save "
                             + (saved ? "waited " : "failed after ")
                             + juce::String (std::chrono::duration_cast<std::chrono::milliseconds> (waited).count()) + " ms";

            // What it saw is kept; a few more rounds only cost time.
            if (slow == 3)
                break;
        }
    }

    std::cout << "[ measured ] killed savers, " << GetParam().name << ": " << rounds << " rounds, longest wait of the next Save "
              << std::chrono::duration_cast<std::chrono::milliseconds> (longest).count() << " ms, " << slow << " slow" << std::endl;
    EXPECT_EQ (slow, 0) << "the first: " << firstFailure;
}

INSTANTIATE_TEST_SUITE_P (Presets, KilledSaverTest, ::testing::Values (
    KilledSaverCase { "WithoutFlock", false },
    KilledSaverCase { "WithFlock", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// What a holder killed mid-way leaves besides the lock paths: the staging file of an owner file
// ("<owner file>.new-<token>", written whole before it is linked into place) or a clock stamp.
// The next lock removes it once old on the files' clock; young ones, other names and anything
// but a regular file stay.
struct StrayFileCase
{
    const char* name;
    const char* suffix; // after "presets.xml.lock"
    int ageSeconds;
    bool folder;
    bool removed;
};

void PrintTo (const StrayFileCase& c, std::ostream* os) { *os << c.name; }

class StrayFileTest : public ::testing::TestWithParam<StrayFileCase>
{
protected:
    TemporaryFolder home;
    const ScopedNoFlock noFlock;
};

TEST_P (StrayFileTest, IsRemovedOnlyWhenItIsTheLocksOwnAndOld)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("presets.xml");
    const auto stray = home.get().getChildFile (file.getFileName() + ".lock" + c.suffix);

    if (c.folder)
        ASSERT_TRUE (stray.createDirectory().wasOk());
    else
        writeBytes (stray, juce::String (::getpid()).toStdString() + " host 0123456789abcdef0123456789abcdef\n");

    setAgeOnTheFilesClock (stray, c.ageSeconds);

    {
        const PresetFileLock lock (file, 300);
        ASSERT_TRUE (lock.isLocked());
    }

    EXPECT_EQ (stray.exists(), ! c.removed);
}

INSTANTIATE_TEST_SUITE_P (Presets, StrayFileTest, ::testing::Values (
    StrayFileCase { "OldStagingOfAnOwnerFile", ".owner.new-0123456789abcdef0123456789abcdef", 40, false, true },
    StrayFileCase { "OldStagingOfARight", ".owner.break.new-0123456789abcdef0123456789abcdef", 40, false, true },
    StrayFileCase { "OldClockStamp", ".stamp-0123456789abcdef0123456789abcdef", 40, false, true },
    StrayFileCase { "YoungStaging", ".owner.new-0123456789abcdef0123456789abcdef", 5, false, false },
    StrayFileCase { "NoToken", ".owner.new-mine", 40, false, false },
    StrayFileCase { "FolderNamedLikeOne", ".owner.new-0123456789abcdef0123456789abcdef", 40, true, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}

namespace plenvox::test
{
//==============================================================================
// Processes of two kinds at once on one preset file, as where one network home is mounted by
// two machines in different ways: half of them have flock() (it works on their mount), half
// have it fail with ENOLCK. Every holder takes the same lock whatever its flock() does, so no
// two of them ever hold it together (each creates a marker exclusively while it holds it), and
// every Save reported done is in the file at the end.
TEST (PresetFileMixedLocks, ProcessesWithAndWithoutFlockExcludeEachOther)
{
    constexpr int trials = 12, racers = 4, savesEach = 20;
    enum Status { allSaved = 0, notTaken = 1, markerFailed = 2, heldTogether = 3 };

    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto marker = home.get().getChildFile ("held").getFullPathName().toStdString();
    int reportedDone = 0, kept = 0, overlaps = 0, failedTrials = 0;
    juce::String firstFailure;

    for (int trial = 0; trial < trials; ++trial)
    {
        ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));
        const auto reportOf = [&] (int index) { return home.get().getChildFile ("report" + juce::String (trial) + "_" + juce::String (index)); };

        GatedChildren children (racers, [&] (int index)
        {
            // The odd ones live on a mount without file locks.
            std::unique_ptr<ScopedNoFlock> noFlock;

            if (index % 2 == 1)
                noFlock = std::make_unique<ScopedNoFlock>();

            std::ofstream report (reportOf (index).getFullPathName().toStdString());
            auto status = allSaved;

            for (int n = 0; n < savesEach; ++n)
            {
                const auto name = (index % 2 == 1 ? "noflock" : "flock") + juce::String (index) + "_" + juce::String (n);
                const PresetFileLock lock (file);

                if (! lock.isLocked())
                {
                    status = notTaken;
                    continue;
                }

                const auto descriptor = ::open (marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

                if (descriptor < 0)
                    return errno == EEXIST ? heldTogether : markerFailed;

                ::close (descriptor);

                juce::XmlElement root { "PRESETS" };
                const auto read = reloadPresetFile (file, root);
                root.createNewChildElement ("preset")->setAttribute ("presetName", name);
                ::usleep (200); // a save takes a moment between its read and its write
                const auto written = read && writePresetFile (root, file).wasOk();
                ::unlink (marker.c_str());

                if (written)
                    report << name << "\n" << std::flush;
            }

            return status;
        });
        ASSERT_TRUE (children.allStarted());
        const auto statuses = children.openGateAndWait (std::chrono::seconds (60));
        ::unlink (marker.c_str());

        const auto inFile = namesIn (file);
        juce::StringArray missing;

        for (int index = 0; index < racers; ++index)
            tallyReportedSaves (reportOf (index), inFile, reportedDone, kept, missing);

        const auto together = (int) std::count (statuses.begin(), statuses.end(), (int) heldTogether);
        overlaps += together;
        const auto allDone = std::all_of (statuses.begin(), statuses.end(), [] (int s) { return s == allSaved; });

        if ((together > 0 || ! missing.isEmpty() || ! allDone) && failedTrials++ == 0)
            firstFailure = "trial " + juce::String (trial) + ": exit statuses " + describe (statuses)
                         + " (0 all saved, 1 a lock not taken, 3 held it together with another; flock() in the even ones)"
                         + "; reported done but missing: " + (missing.isEmpty() ? juce::String ("none") : missing.joinIntoString (" "));
    }

    std::cout << "[ measured ] mixed locks: " << reportedDone << " Saves reported done, " << kept << " kept, "
              << overlaps << " overlaps" << std::endl;
    EXPECT_EQ (failedTrials, 0) << "in " << trials << " trials; the first: " << firstFailure;
    EXPECT_EQ (reportedDone, trials * racers * savesEach);
    EXPECT_EQ (kept, reportedDone);
    EXPECT_FALSE (PresetFileLock::getOwnerFileFor (file).exists());
}
}
