#pragma once

// One run of the Standalone application, driven as a user drives it: started with a home folder
// of the test's own, its window found by its title on the current X display, clicked with
// xdotool, looked at with ImageMagick's import, and ended by a signal or by its close button.
// Threading: used from one thread (the test's); it waits by polling and pumps no messages.

#include <juce_graphics/juce_graphics.h>

#include <optional>

#include <sys/types.h>

namespace plenvox::test
{
class StandaloneSession
{
public:
    /** Starts the application with HOME set to `home`, its output going to a log in that folder. */
    StandaloneSession (const juce::File& application, const juce::File& home);

    /** Kills the application if it still runs. */
    ~StandaloneSession();

    /** Waits until the application's window is on the display at the editor's size at least and
        the editor is painted in it: the given area of the editor shows more than black. */
    bool waitForEditor (juce::Rectangle<int> paintedAreaInEditor);

    /** Clicks the middle of an area of the editor and waits until the area looks different,
        i.e. until the application has taken the click. */
    bool clickAndWaitForChange (juce::Rectangle<int> areaInEditor);

    /** Clicks the close button of the window's title bar. */
    bool clickCloseButton();

    bool sendSignal (int signalNumber);

    /** Waits for the application to end; its exit status, or nothing when it ended by a signal or
        did not end in time (getProblem() tells which). */
    std::optional<int> waitForExit();

    /** What went wrong last, with the application's log. */
    juce::String getProblem() const;

    /** Whether xdotool and ImageMagick's import, which drive and look at the window, can run. */
    static bool toolsAreInstalled();

    static constexpr int editorWidth = 800, editorHeight = 518;

private:
    std::optional<juce::MemoryBlock> capture (juce::Rectangle<int> areaInEditor);
    bool fail (const juce::String& what);

    juce::File home, log;
    pid_t pid = -1;
    bool reaped = false;
    juce::String window, problem;
    int windowWidth = 0, windowHeight = 0;
    juce::Point<int> editorOrigin;
};
} // namespace plenvox::test
