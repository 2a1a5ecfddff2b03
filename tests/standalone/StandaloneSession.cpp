/*
 * Drives one run of the Standalone application from a test: the constructor spawns it with a home
 * folder of its own and one log for stdout and stderr, and the other members poll it through
 * xdotool and ImageMagick's import, run as bounded child processes. waitForEditor has to succeed
 * first, since it finds the window and works out editorOrigin, which the click and capture calls
 * all add to editor coordinates. The pid and the reaped flag are shared, so the child is collected
 * once and the destructor kills it only while it still runs. Each failing step stores its reason
 * through fail, and getProblem reports it.
 */
#include "StandaloneSession.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace plenvox::test
{
namespace
{
// Polling bounds: generous, for a machine busy with other builds; the waits end as soon as
// what they wait for is there.
constexpr int pollMs = 100;
// At 100 ms a poll, these allow 30 s for the window, 10 s for a clicked area to change and 15 s
// for the exit.
constexpr int windowPolls = 300;
constexpr int changePolls = 100;
constexpr int exitPolls = 150;

// The framework's title bar: 26 pixels high above the content, the close button at its right
// end, 1.2 times as wide as the bar is high.
constexpr int titleBarHeight = 26;
// 1.2 times the 26-pixel bar is 31.2, kept as 31.
constexpr int closeButtonWidth = 31;

/** Runs a tool (bounded in time by `timeout`) and gives its standard output, or nothing when it
    could not start or failed. */
std::optional<juce::String> runTool (juce::StringArray arguments)
{
    // Inserting at index 0 twice gives "timeout 5 <tool> …", so each tool is ended after 5
    // seconds; timeout then exits non-zero and the tool counts as failed.
    arguments.insert (0, "5");
    arguments.insert (0, "timeout");
    juce::ChildProcess tool;

    if (! tool.start (arguments, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    auto output = tool.readAllProcessOutput();
    // The output is read until the tool closes it; only an exit code of 0 gives the output back.
    tool.waitForProcessToFinish (10000);
    return tool.getExitCode() == 0 ? std::optional<juce::String> (output) : std::nullopt;
}

// Every 8-bit grey sample at most 32 counts as black, so a nearly black, unpainted area still
// counts as unpainted; an empty block counts as black.
bool isBlack (const juce::MemoryBlock& grey)
{
    for (size_t i = 0; i < grey.getSize(); ++i)
        if (static_cast<juce::uint8> (grey[i]) > 32)
            return false;

    return true;
}
} // namespace

StandaloneSession::StandaloneSession (const juce::File& application, const juce::File& homeToUse)
    : home (homeToUse), log (homeToUse.getChildFile ("standalone.log"))
{
    std::vector<std::string> environment;

    // Any inherited HOME entry is dropped and exactly one is appended, so the application writes
    // its settings under the test's folder.
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! juce::String (*variable).startsWith ("HOME="))
            environment.emplace_back (*variable);

    environment.push_back ("HOME=" + home.getFullPathName().toStdString());

    // The pointers are taken only after the vector of strings is complete, so no later growth can
    // move the strings they point into.
    std::vector<char*> environmentPointers;
    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());
    environmentPointers.push_back (nullptr);

    auto path = application.getFullPathName().toStdString();
    char* arguments[] = { path.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The log is truncated for each run; stderr is duplicated onto the same descriptor, so both
    // streams end up in the file that getProblem reads.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    // The quit signals have their default actions and none is blocked, as when started from a
    // terminal, even if this test runs with one of them ignored (under nohup, in the background).
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t signals;
    sigemptyset (&signals);
    // The attributes keep their own copy of the still-empty set as the mask, so adding the quit
    // signals afterwards changes only the set given their default actions.
    posix_spawnattr_setsigmask (&attributes, &signals);
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&signals, signalNumber);
    posix_spawnattr_setsigdefault (&attributes, &signals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    if (posix_spawn (&pid, path.c_str(), &actions, &attributes, arguments, environmentPointers.data()) != 0)
    {
        // reaped is set so the destructor never calls kill with -1, which would signal every
        // process the user may signal.
        pid = -1;
        reaped = true;
        fail ("could not start " + application.getFullPathName());
    }

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
}

StandaloneSession::~StandaloneSession()
{
    if (! reaped)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

bool StandaloneSession::toolsAreInstalled()
{
    return runTool ({ "xdotool", "version" }).has_value() && runTool ({ "import", "-version" }).has_value();
}

bool StandaloneSession::waitForEditor (juce::Rectangle<int> paintedAreaInEditor)
{
    if (pid < 0)
        return false;

    // The sleep sits in the increment, so the first check is immediate and every failed poll waits
    // 100 ms.
    for (int poll = 0; poll < windowPolls; ++poll, juce::Thread::sleep (pollMs))
    {
        // With WNOHANG, waitpid returns the pid only once the child has ended, and this also reaps
        // it.
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            reaped = true;
            return fail ("the application ended before showing its editor");
        }

        if (window.isEmpty())
        {
            // Several windows of this process may carry the title; each is measured in turn.
            const auto found = runTool ({ "xdotool", "search", "--pid", juce::String (pid), "--name", "^Plenvox$" });

            for (const auto& id : juce::StringArray::fromLines (found.value_or (juce::String())))
            {
                const auto geometry = runTool ({ "xdotool", "getwindowgeometry", "--shell", id.trim() });
                const auto lines = juce::StringArray::fromLines (geometry.value_or (juce::String()));
                const auto valueOf = [&lines] (const char* key)
                {
                    for (const auto& line : lines)
                        if (line.startsWith (juce::String (key) + "="))
                            return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
                    return 0;
                };

                // Smaller windows are skipped; the first one at least the editor's size is kept.
                if (valueOf ("WIDTH") >= editorWidth && valueOf ("HEIGHT") >= editorHeight)
                {
                    window = id.trim();
                    windowWidth = valueOf ("WIDTH");
                    windowHeight = valueOf ("HEIGHT");
                    // The editor sits at the bottom, centred, with as much border below as on
                    // each side.
                    const auto border = (windowWidth - editorWidth) / 2;
                    editorOrigin = { border, windowHeight - editorHeight - border };
                    break;
                }
            }
        }

        // A found window is captured on every later poll until the area shows more than black.
        if (window.isNotEmpty())
            if (const auto grey = capture (paintedAreaInEditor); grey.has_value() && ! isBlack (*grey))
                return true;
    }

    return fail (window.isEmpty() ? "no window named Plenvox of the editor's size appeared"
                                  : "the editor was not painted in window " + window);
}

bool StandaloneSession::clickAndWaitForChange (juce::Rectangle<int> areaInEditor)
{
    const auto before = capture (areaInEditor);

    if (! before.has_value())
        return fail ("could not capture the editor before the click");

    // bypassSwitch { 2, 2, 57, 26 } has its centre at (30, 15); with the origin (10, 26) the click
    // lands at (40, 41) within the window.
    const auto centre = editorOrigin + areaInEditor.getCentre();

    if (! runTool ({ "xdotool", "mousemove", "--window", window, juce::String (centre.x), juce::String (centre.y),
                     "click", "1" }))
        return fail ("xdotool could not click");

    for (int poll = 0; poll < changePolls; ++poll, juce::Thread::sleep (pollMs))
        if (const auto after = capture (areaInEditor); after.has_value() && *after != *before)
            return true;

    return fail ("the clicked area " + areaInEditor.toString() + " of the editor did not change");
}

bool StandaloneSession::clickCloseButton()
{
    // The side border is taken as the title bar's inset too: for width 820 and border 10 the click
    // is at (795, 23).
    const auto border = editorOrigin.x;
    const auto x = windowWidth - border - closeButtonWidth / 2;
    const auto y = border + titleBarHeight / 2;

    if (! runTool ({ "xdotool", "mousemove", "--window", window, juce::String (x), juce::String (y), "click", "1" }))
        return fail ("xdotool could not click the close button");

    return true;
}

bool StandaloneSession::sendSignal (int signalNumber)
{
    // Once the child is reaped, its pid may belong to another process, so no signal is sent.
    if (pid < 0 || reaped || ::kill (pid, signalNumber) != 0)
        return fail ("could not send signal " + juce::String (signalNumber));

    return true;
}

std::optional<int> StandaloneSession::waitForExit()
{
    if (pid < 0 || reaped)
        return std::nullopt;

    for (int poll = 0; poll < exitPolls; ++poll, juce::Thread::sleep (pollMs))
    {
        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) != pid)
            continue;

        reaped = true;

        // A normal exit gives its status; an end by a signal is recorded as the problem instead.
        if (WIFEXITED (status))
            return WEXITSTATUS (status);

        fail ("the application was ended by signal " + juce::String (WTERMSIG (status)));
        return std::nullopt;
    }

    fail ("the application did not end in time");
    return std::nullopt;
}

juce::String StandaloneSession::getProblem() const
{
    return problem + "\n--- application output ---\n" + log.loadFileAsString();
}

std::optional<juce::MemoryBlock> StandaloneSession::capture (juce::Rectangle<int> areaInEditor)
{
    // editorOrigin turns editor coordinates into the window's, which import crops by.
    const auto area = areaInEditor + editorOrigin;
    const auto file = home.getChildFile ("capture.grey");
    // Deleting first keeps a capture left by an earlier call from being read as this one.
    file.deleteFile();

    // Bounded (runTool): the capture holds the X server, and every other client of the display
    // waits.
    if (! runTool ({ "import", "-window", window, "-crop",
                     juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                         + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                     "+repage", "-depth", "8", "gray:" + file.getFullPathName() }))
        return std::nullopt;

    juce::MemoryBlock grey;

    // Raw 8-bit grey is one byte a pixel, so a full capture of 57 × 26 is 1482 bytes; a capture of
    // any other size is refused.
    if (! file.loadFileAsData (grey) || grey.getSize() != (size_t) area.getWidth() * (size_t) area.getHeight())
        return std::nullopt;

    return grey;
}

bool StandaloneSession::fail (const juce::String& what)
{
    // Returning false lets callers write "return fail (…)".
    problem = what;
    return false;
}
} // namespace plenvox::test
