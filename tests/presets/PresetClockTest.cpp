// The preset file lock and writer with this machine's clock 45 s ahead of or behind the clock
// that stamps the files (as on a network file system whose server keeps other time): processes
// run with a preloaded library that shifts their wall clock (clockshift/). Racing Saves never
// hold the lock together and every Save reported done is kept; an entry 40 s old by the files'
// clock is recovered at once and one 10 s old is not; the leftover clean-up goes by the same
// clock.

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace plenvox::test
{
namespace
{
    constexpr int shiftAheadSeconds = 45, shiftBehindSeconds = -45;

    // A sanitizer's runtime that this program runs with: it must come first among the preloaded
    // libraries of a child built the same way.
    std::string getSanitizerRuntimes()
    {
        std::string runtimes;

        dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data)
        {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";

            if (name.find ("/libasan.so") != std::string::npos || name.find ("/libtsan.so") != std::string::npos)
                *static_cast<std::string*> (data) += name + " ";

            return 0;
        }, &runtimes);

        return runtimes;
    }

    // Starts the preset saver with its clock shifted by `shiftSeconds`; `inherited` stays open
    // in it (a gate), every other descriptor of this process that is marked close-on-exec goes.
    pid_t startShiftedSaver (int shiftSeconds, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> environment;

        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp (*entry, "PLENVOX_CLOCK_SHIFT_S=", 22) != 0)
                environment.emplace_back (*entry);

        environment.push_back ("LD_PRELOAD=" + getSanitizerRuntimes() + PLENVOX_CLOCK_SHIFT_LIBRARY);
        environment.push_back ("PLENVOX_CLOCK_SHIFT_S=" + std::to_string (shiftSeconds));

        std::vector<std::string> all { PLENVOX_PRESET_SAVER };
        all.insert (all.end(), arguments.begin(), arguments.end());

        std::vector<char*> argv, envp;

        for (auto& a : all)
            argv.push_back (a.data());

        for (auto& e : environment)
            envp.push_back (e.data());

        argv.push_back (nullptr);
        envp.push_back (nullptr);

        const auto pid = ::fork();

        if (pid == 0)
        {
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }

        return pid;
    }

    int waitForExit (pid_t pid)
    {
        int status = 0;
        return ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    juce::StringArray readReport (const juce::File& report)
    {
        juce::StringArray lines;
        lines.addLines (report.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // Runs one command of the saver to its end with the clock shifted; its report lines.
    juce::StringArray runShifted (int shiftSeconds, const juce::String& command, const juce::File& file, bool noFlock,
                                  const std::vector<std::string>& more = {})
    {
        const auto report = file.getSiblingFile ("report-" + command);
        report.deleteFile();
        std::vector<std::string> arguments { command.toStdString(), file.getFullPathName().toStdString(),
                                             report.getFullPathName().toStdString(), noFlock ? "1" : "0" };
        arguments.insert (arguments.end(), more.begin(), more.end());
        const auto pid = startShiftedSaver (shiftSeconds, arguments);
        EXPECT_GT (pid, 0);
        waitForExit (pid);
        return readReport (report);
    }

    std::string nameOfShift (int shiftSeconds) { return shiftSeconds > 0 ? "ClockAhead" : "ClockBehind"; }
}

//==============================================================================
// The shift is real: the saver's wall clock and a file it stamps differ by the shift. Without
// this the other tests here would prove nothing.
class ClockShiftTest : public ::testing::TestWithParam<int>
{
protected:
    TemporaryFolder home;
};

TEST_P (ClockShiftTest, TheSaverSeesItsClockShifted)
{
    const auto lines = runShifted (GetParam(), "clock", home.get().getChildFile ("presets.xml"), false);
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");

    const auto machine = lines[0].upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    const auto files = lines[0].fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    EXPECT_NEAR ((double) (machine - files), (double) GetParam(), 3.0);
}

INSTANTIATE_TEST_SUITE_P (Presets, ClockShiftTest, ::testing::Values (shiftAheadSeconds, shiftBehindSeconds),
                          [] (const auto& testInfo) { return nameOfShift (testInfo.param); });

//==============================================================================
// Twelve processes with the shifted clock, eight Saves each, four times over, racing over the
// owner file (no flock()): inside the lock each creates a marker exclusively, which fails only
// while another holds the lock too. No overlap, no failed Save, and every Save reported done is in the file.
class ShiftedClockRaceTest : public ::testing::TestWithParam<int>
{
protected:
    TemporaryFolder home;
};

TEST_P (ShiftedClockRaceTest, NeverLetsTwoProcessesHoldTheLockAndKeepsEverySave)
{
    constexpr int trials = 4, processes = 12, savesEach = 8;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto marker = home.get().getChildFile ("held").getFullPathName().toStdString();
    int overlaps = 0, saved = 0, failed = 0, lost = 0;
    juce::String firstFailure;

    for (int trial = 0; trial < trials; ++trial)
    {
        ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));

        int gate[2] {};
        ASSERT_EQ (::pipe (gate), 0);
        ::fcntl (gate[1], F_SETFD, FD_CLOEXEC);

        std::vector<pid_t> children;
        std::vector<juce::File> reports;

        for (int i = 0; i < processes; ++i)
        {
            reports.push_back (home.get().getChildFile ("race" + juce::String (trial) + "_" + juce::String (i)));
            children.push_back (startShiftedSaver (GetParam(), { "race", file.getFullPathName().toStdString(),
                                                                 reports.back().getFullPathName().toStdString(), "1",
                                                                 std::to_string (gate[0]), marker,
                                                                 "p" + std::to_string (i), std::to_string (savesEach) }));
        }

        ::close (gate[0]);
        ::usleep (200 * 1000); // every saver started and waiting at the gate
        ::close (gate[1]);

        juce::StringArray statuses;

        for (const auto pid : children)
            statuses.add (juce::String (waitForExit (pid)));

        juce::XmlElement root { "none" };
        ASSERT_TRUE (reloadPresetFile (file, root));
        juce::StringArray inFile, missing, trouble;

        for (auto* preset : root.getChildIterator())
            inFile.add (preset->getStringAttribute ("presetName"));

        for (const auto& report : reports)
        {
            for (const auto& line : readReport (report))
            {
                if (line == "overlap")
                {
                    ++overlaps;
                    trouble.add (line);
                }
                else if (line.startsWith ("saved "))
                {
                    ++saved;

                    if (! inFile.contains (line.substring (6)))
                        missing.add (line.substring (6));
                }
                else
                {
                    ++failed;
                    trouble.add (line);
                }
            }
        }

        lost += missing.size();

        if ((! trouble.isEmpty() || ! missing.isEmpty()) && firstFailure.isEmpty())
            firstFailure = "trial " + juce::String (trial) + ": exit statuses " + statuses.joinIntoString (" ")
                         + "; reported done but missing: " + missing.joinIntoString (" ")
                         + "; first reports: " + trouble.joinIntoString (" | ").substring (0, 600);
    }

    std::cout << "[ measured ] clock " << (GetParam() > 0 ? "+" : "") << GetParam() << " s: " << trials << " trials of "
              << processes << " x " << savesEach << " Saves: " << overlaps << " overlaps, " << saved << " reported done, "
              << lost << " of them lost, " << failed << " failed" << std::endl;

    EXPECT_EQ (overlaps, 0) << "the first: " << firstFailure;
    EXPECT_EQ (lost, 0) << "the first: " << firstFailure;
    EXPECT_EQ (failed, 0) << "the first: " << firstFailure;
    EXPECT_EQ (saved, trials * processes * savesEach);
}

INSTANTIATE_TEST_SUITE_P (Presets, ShiftedClockRaceTest, ::testing::Values (shiftAheadSeconds, shiftBehindSeconds),
                          [] (const auto& testInfo) { return nameOfShift (testInfo.param); });

//==============================================================================
// What stands at a lock path or beside the file, aged on the files' clock, judged by a process
// whose own clock is shifted: older than the limit (40 s) it is recovered at once, younger
// (10 s) it is left alone, exactly as with the clocks agreeing.
namespace
{
    enum class Stale
    {
        ownerFileFromAnotherHost, // a live-looking owner elsewhere: judged by its age alone
        fifoAtTheLockFile,        // nothing the lock made, at the flock()ed lock file
        leftoverTemporaryFile     // a Save's temporary file, stopped mid-write
    };

    struct StaleCase
    {
        const char* name;
        Stale stale;
        int ageSeconds;
        bool recovered;
    };

    const StaleCase staleCases[] = {
        { "OwnerFileFromAnotherHost40sOld", Stale::ownerFileFromAnotherHost, 40, true },
        { "OwnerFileFromAnotherHost10sOld", Stale::ownerFileFromAnotherHost, 10, false },
        { "FifoAtTheLockFile40sOld", Stale::fifoAtTheLockFile, 40, true },
        { "FifoAtTheLockFile10sOld", Stale::fifoAtTheLockFile, 10, false },
        { "LeftoverTemporaryFile40sOld", Stale::leftoverTemporaryFile, 40, true },
        { "LeftoverTemporaryFile10sOld", Stale::leftoverTemporaryFile, 10, false },
    };

    struct ShiftedStaleCase
    {
        StaleCase entry;
        int shiftSeconds;
    };

    void PrintTo (const ShiftedStaleCase& c, std::ostream* os) { *os << c.entry.name << ", clock " << c.shiftSeconds << " s"; }
}

class ShiftedClockRecoveryTest : public ::testing::TestWithParam<ShiftedStaleCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (ShiftedClockRecoveryTest, GoesByTheAgeOnTheFilesClock)
{
    const auto& c = GetParam().entry;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto leftover = home.get().getChildFile (temporaryFilePrefix + "presets.xml-0123456789abcdef0123456789abcdef");
    ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));

    switch (c.stale)
    {
        case Stale::ownerFileFromAnotherHost:
        {
            const auto owner = PresetFileLock::getOwnerFileFor (file);
            writeBytes (owner, std::to_string (::getppid()) + " another-host.invalid 0123456789abcdef0123456789abcdef\n");
            setAgeOnTheFilesClock (owner, c.ageSeconds);
            break;
        }
        case Stale::fifoAtTheLockFile:
        {
            const auto lockFile = PresetFileLock::getLockFileFor (file);
            ASSERT_TRUE (lockFile.deleteFile());
            ASSERT_EQ (::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0644), 0);
            setAgeOnTheFilesClock (lockFile, c.ageSeconds);
            break;
        }
        case Stale::leftoverTemporaryFile:
            writeBytes (leftover, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n  <pre");
            setAgeOnTheFilesClock (leftover, c.ageSeconds);
            break;
    }

    if (c.stale == Stale::leftoverTemporaryFile)
    {
        const auto lines = runShifted (GetParam().shiftSeconds, "write", file, false);
        EXPECT_EQ (lines.joinIntoString ("\n"), "written");
        EXPECT_EQ (leftover.exists(), ! c.recovered);
        return;
    }

    const auto lines = runShifted (GetParam().shiftSeconds, "lock", file, c.stale == Stale::ownerFileFromAnotherHost, { "2000" });
    ASSERT_EQ (lines.size(), 1);

    if (c.recovered)
    {
        ASSERT_TRUE (lines[0].startsWith ("taken ")) << lines[0];
        EXPECT_LT (lines[0].substring (6).getIntValue(), 500) << "not at once";
    }
    else
    {
        EXPECT_TRUE (lines[0].startsWith ("refused ")) << lines[0];
    }
}

namespace
{
    std::vector<ShiftedStaleCase> everyShiftedStaleCase()
    {
        std::vector<ShiftedStaleCase> cases;

        for (const auto& entry : staleCases)
            for (const auto shift : { shiftAheadSeconds, shiftBehindSeconds })
                cases.push_back ({ entry, shift });

        return cases;
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, ShiftedClockRecoveryTest, ::testing::ValuesIn (everyShiftedStaleCase()),
    [] (const auto& testInfo) { return std::string (testInfo.param.entry.name) + "_" + nameOfShift (testInfo.param.shiftSeconds); });
}
