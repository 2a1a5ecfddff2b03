// Files of the preset lock left by another user - a host started once with sudo and the user's
// HOME: the lock file and the owner file then belong to root. The user's next Save still goes
// through: the lock file is opened read-only where that is all the user may (flock() needs no
// more), and files the user cannot even read are judged by their age, as any stale entry is.
// Where a Save still fails, its reason names the path and the system's own reason. The tests
// run the user's Save in a child that has become another user (uid 65534) and need root; as
// another user only the read-only lock file can be made (mode 0444) and the rest is skipped.

#include "PresetTestSupport.h"

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace plenvox::test
{
namespace
{
    constexpr uid_t otherUser = 65534;
    constexpr gid_t otherGroup = 65534;

    juce::String getHostName()
    {
        char name[256] {};
        return ::gethostname (name, sizeof (name) - 1) == 0 ? juce::String (name) : juce::String();
    }

    juce::String aProcessThatIsGone()
    {
        const auto pid = ::fork();

        if (pid == 0)
            ::_exit (0);

        ::waitpid (pid, nullptr, 0);
        return juce::String (pid) + " " + getHostName() + " 0123456789abcdef0123456789abcdef\n";
    }

    juce::String aLiveProcess() { return juce::String (::getppid()) + " " + getHostName() + " 0123456789abcdef0123456789abcdef\n"; }

    // A file of root's at `path`, with `mode`, `ageSeconds` old on the files' clock.
    void leaveRootsFile (const juce::File& path, const juce::String& text, mode_t mode, int ageSeconds)
    {
        writeBytes (path, text.toStdString());
        ASSERT_EQ (::chmod (path.getFullPathName().toRawUTF8(), mode), 0);
        setAgeOnTheFilesClock (path, ageSeconds);
    }

    // The user's Save, as the preset bar makes it: lock (with the bar's short timeout), reload,
    // append, write. Run in a child that is `uid` (when not this process's own); what the child
    // says comes back: "saved", or the reason it failed.
    std::string saveAs (uid_t uid, gid_t gid, const juce::File& file)
    {
        int ends[2] {};

        if (::pipe (ends) != 0)
            return "no pipe";

        const auto pid = ::fork();

        if (pid == 0)
        {
            ::close (ends[0]);

            if (uid != ::geteuid() && (::setgroups (0, nullptr) != 0 || ::setgid (gid) != 0 || ::setuid (uid) != 0))
                ::_exit (2);

            juce::String said;
            {
                const PresetFileLock lock (file, PresetFileLock::messageThreadTimeoutMs);

                if (! lock.isLocked())
                {
                    said = lock.getFailureReason();
                }
                else
                {
                    juce::XmlElement root { "PRESETS" };
                    reloadPresetFile (file, root);
                    root.createNewChildElement ("preset")->setAttribute ("presetName", "The user's");
                    const auto result = writePresetFile (root, file);
                    said = result.wasOk() ? juce::String ("saved") : result.getErrorMessage();
                }
            }

            const auto text = said.toStdString();
            const auto sent = ::write (ends[1], text.data(), text.size());
            ::_exit (sent == (ssize_t) text.size() ? 0 : 1);
        }

        ::close (ends[1]);
        std::string said;
        char buffer[512];

        for (ssize_t got; (got = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            said.append (buffer, (size_t) got);

        ::close (ends[0]);
        int status = 0;
        ::waitpid (pid, &status, 0);

        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return "the child ended with status " + std::to_string (status) + " having said \"" + said + "\"";

        return said;
    }
}

struct OtherUsersFileCase
{
    const char* name;
    // What the run as root left in the preset folder (and the folder's owner).
    void (*leave) (const juce::File& presetsFile);
    bool saved;
    const char* reason; // where not saved: what the reason says, beside the path
    bool folderOfRoot = false;
};

void PrintTo (const OtherUsersFileCase& c, std::ostream* os) { *os << c.name; }

namespace
{
    void aSaveAsRoot (const juce::File& file)
    {
        juce::XmlElement root { "PRESETS" };
        root.createNewChildElement ("preset")->setAttribute ("presetName", "Root's");
        ASSERT_TRUE (writePresetFile (root, file));
        ASSERT_TRUE (PresetFileLock::getLockFileFor (file).existsAsFile());
    }

    void aPrivateLockFileJustMade (const juce::File& file) { leaveRootsFile (PresetFileLock::getLockFileFor (file), "", 0600, 0); }
    void aPrivateLockFileOld (const juce::File& file) { leaveRootsFile (PresetFileLock::getLockFileFor (file), "", 0600, 40); }
    void anOwnerFileOfAKilledSave (const juce::File& file) { leaveRootsFile (PresetFileLock::getOwnerFileFor (file), aProcessThatIsGone(), 0644, 0); }
    void aPrivateOwnerFileOld (const juce::File& file) { leaveRootsFile (PresetFileLock::getOwnerFileFor (file), aLiveProcess(), 0600, 40); }
    void aPrivateOwnerFileJustMade (const juce::File& file) { leaveRootsFile (PresetFileLock::getOwnerFileFor (file), aLiveProcess(), 0600, 0); }
    void nothing (const juce::File&) {}
}

class OtherUsersFileTest : public ::testing::TestWithParam<OtherUsersFileCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (OtherUsersFileTest, LetsTheUsersSaveThroughOrSaysWhyNot)
{
    const auto& c = GetParam();
    const auto folder = home.get().getChildFile ("Plenvox");
    const auto file = folder.getChildFile ("presets.xml");
    ASSERT_TRUE (folder.createDirectory());

    if (::geteuid() != 0)
    {
        // As another user, only the first case can be made: the lock file made read-only.
        if (c.leave != aSaveAsRoot)
            GTEST_SKIP() << "needs root, to leave files of another user";

        aSaveAsRoot (file);
        ASSERT_EQ (::chmod (PresetFileLock::getLockFileFor (file).getFullPathName().toRawUTF8(), 0444), 0);
        EXPECT_EQ (saveAs (::geteuid(), ::getegid(), file), "saved");
        return;
    }

    // The user's home and preset folder are the user's, unless the case says otherwise.
    ASSERT_EQ (::chown (home.get().getFullPathName().toRawUTF8(), otherUser, otherGroup), 0);
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), c.folderOfRoot ? 0 : otherUser, c.folderOfRoot ? 0 : otherGroup), 0);
    c.leave (file);

    const auto said = saveAs (otherUser, otherGroup, file);

    if (c.saved)
    {
        ASSERT_EQ (said, "saved");
        const auto names = [&]
        {
            juce::StringArray all;
            juce::XmlElement root { "none" };

            if (reloadPresetFile (file, root))
                for (auto* preset : root.getChildIterator())
                    all.add (preset->getStringAttribute ("presetName"));

            return all;
        }();
        EXPECT_EQ (names[names.size() - 1], "The user's");

        // And the next one as well.
        EXPECT_EQ (saveAs (otherUser, otherGroup, file), "saved");
    }
    else
    {
        EXPECT_NE (said, "saved");
        EXPECT_NE (said.find (c.reason), std::string::npos) << said;
        EXPECT_NE (said.find (folder.getFullPathName().toStdString()), std::string::npos) << "names no path: " << said;
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, OtherUsersFileTest, ::testing::Values (
    OtherUsersFileCase { "LockFileOfASaveAsRoot", aSaveAsRoot, true, "" },
    OtherUsersFileCase { "PrivateLockFileJustMade", aPrivateLockFileJustMade, true, "" },
    OtherUsersFileCase { "PrivateLockFileOld", aPrivateLockFileOld, true, "" },
    OtherUsersFileCase { "OwnerFileOfAKilledSaveAsRoot", anOwnerFileOfAKilledSave, true, "" },
    OtherUsersFileCase { "PrivateOwnerFileOld", aPrivateOwnerFileOld, true, "" },
    OtherUsersFileCase { "PrivateOwnerFileJustMadeIsBusy", aPrivateOwnerFileJustMade, false, "busy" },
    OtherUsersFileCase { "FolderOfRoot", nothing, false, "Permission denied", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
