// Saves presets as the preset bar does, for the clock tests, which run it with its clock shifted
// (see ClockShift.c). Every outcome is appended to a report file, one line each:
//
//   PlenvoxPresetSaver race FILE REPORT NO_FLOCK GATE_FD MARKER NAME SAVES
//       waits until GATE_FD reaches its end, then makes SAVES Saves (lock, reload, append NAME-n,
//       write). Inside the lock it creates MARKER exclusively: "overlap" when it already exists
//       (another process holds the lock too). Reports "saved NAME-n" or "failed NAME-n: why".
//   PlenvoxPresetSaver lock FILE REPORT NO_FLOCK TIMEOUT_MS
//       takes the lock: "taken MS" or "refused MS: why", MS the time it took.
//   PlenvoxPresetSaver write FILE REPORT NO_FLOCK
//       writes a list of one preset: "written" or "failed: why".
//   PlenvoxPresetSaver clock FILE REPORT NO_FLOCK
//       "MACHINE FILES": this process's wall clock and a new file's stamp, in seconds.
//
// NO_FLOCK 1 makes flock() fail, as on a file system without it (the owner file is used).

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>

namespace
{
    int flockWithoutLocks (int, int)
    {
        errno = ENOLCK;
        return -1;
    }

    struct Report
    {
        explicit Report (const char* path) : out (path, std::ios::app) {}

        void line (const juce::String& text) { out << text << "\n" << std::flush; }

        std::ofstream out;
    };

    int race (const juce::File& file, Report& report, int gate, const char* marker, const juce::String& name, int saves)
    {
        char nothing = 0;

        while (::read (gate, &nothing, 1) > 0) {}

        for (int n = 0; n < saves; ++n)
        {
            const auto presetName = name + "-" + juce::String (n);
            const PresetFileLock lock (file);

            if (! lock.isLocked())
            {
                report.line ("failed " + presetName + ": " + lock.getFailureReason());
                continue;
            }

            const auto descriptor = ::open (marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (descriptor < 0)
                report.line ("overlap");
            else
                ::close (descriptor);

            juce::XmlElement root { "PRESETS" };
            reloadPresetFile (file, root);
            auto* preset = root.createNewChildElement ("preset" + juce::String (root.getNumChildElements() + 1));
            preset->setAttribute ("gain", 0.5);
            preset->setAttribute ("presetName", presetName);
            ::usleep (500);

            const auto result = writePresetFile (root, file);
            report.line (result.wasOk() ? "saved " + presetName : "failed " + presetName + ": " + result.getErrorMessage());

            if (descriptor >= 0)
                ::unlink (marker);
        }

        return 0;
    }

    int takeLock (const juce::File& file, Report& report, int timeoutMs)
    {
        const auto start = std::chrono::steady_clock::now();
        const PresetFileLock lock (file, timeoutMs);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
        report.line (lock.isLocked() ? "taken " + juce::String (ms) : "refused " + juce::String (ms) + ": " + lock.getFailureReason());
        return lock.isLocked() ? 0 : 1;
    }

    int writeOnce (const juce::File& file, Report& report)
    {
        juce::XmlElement root { "PRESETS" };
        root.createNewChildElement ("preset1")->setAttribute ("presetName", "written");
        const auto result = writePresetFile (root, file);
        report.line (result.wasOk() ? juce::String ("written") : "failed: " + result.getErrorMessage());
        return result.wasOk() ? 0 : 1;
    }

    int compareClocks (const juce::File& file, Report& report)
    {
        const auto stamp = file.getSiblingFile ("clock-check");
        const auto descriptor = ::open (stamp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        struct stat info {};
        const auto stamped = descriptor >= 0 && ::fstat (descriptor, &info) == 0;

        if (descriptor >= 0)
            ::close (descriptor);

        stamp.deleteFile();
        report.line (juce::String ((juce::int64) std::time (nullptr)) + " " + juce::String ((juce::int64) info.st_mtime));
        return stamped ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
        return 2;

    const juce::String command (argv[1]);
    const juce::File file (juce::String::fromUTF8 (argv[2]));
    Report report (argv[3]);

    if (juce::String (argv[4]) == "1")
        PresetFileLock::replaceLockFunction (flockWithoutLocks);

    if (command == "race" && argc == 9)
        return race (file, report, std::atoi (argv[5]), argv[6], juce::String::fromUTF8 (argv[7]), std::atoi (argv[8]));

    if (command == "lock" && argc == 6)
        return takeLock (file, report, std::atoi (argv[5]));

    if (command == "write")
        return writeOnce (file, report);

    if (command == "clock")
        return compareClocks (file, report);

    return 2;
}
