// The Standalone application keeps the plug-in's state however it is ended: by its close button
// or by a signal that asks a program to end (Ctrl-C, a logout, its terminal closing). A user
// switches Bypass on in the window, the application is ended, and the state it saved has Bypass
// on; a second run starts from that state, the user switches Bypass off, and the state saved at
// its end has it off. The second run also catches a quit that saves nothing: the state loaded at
// start would still say "on".

#include "StandaloneSession.h"
#include "helpers/HasDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

namespace plenvox::test
{
namespace
{
// The bypass switch, first in the bar along the editor's top: 1 of 13 equal units of its 800
// pixels, 30 high, inset by 2.
const juce::Rectangle<int> bypassSwitch { 2, 2, 57, 26 };

/** The value of a parameter in the plug-in state that the application saved in the settings
    file of `home` (key "filterState": the framework's base-64 of the state, which is the
    parameters' XML in the framework's binary envelope); nothing when there is none. */
std::optional<double> savedParameterValue (const juce::File& home, const juce::String& id)
{
    const auto settings = juce::parseXML (home.getChildFile (".config/Plenvox.settings"));

    if (settings == nullptr)
        return std::nullopt;

    const auto* entry = settings->getChildByAttribute ("name", "filterState");
    juce::MemoryBlock state;

    if (entry == nullptr || ! state.fromBase64Encoding (entry->getStringAttribute ("val")))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    const auto* parameter = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;

    if (parameter == nullptr || ! parameter->hasAttribute ("value"))
        return std::nullopt;

    return parameter->getDoubleAttribute ("value");
}

struct QuitCase
{
    const char* name;
    int signalNumber; // 0: the window's close button
};

void PrintTo (const QuitCase& quitCase, std::ostream* stream)
{
    *stream << quitCase.name;
}

class StandaloneQuit : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P (StandaloneQuit, KeepsTheBypassSwitchedInTheWindowOverARestart)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (StandaloneSession::toolsAreInstalled()) << "xdotool or ImageMagick's import is missing (tools/install-dependencies.sh)";

    const auto& quit = GetParam();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (quit.name);
    ASSERT_TRUE (home.createDirectory());

    // Bypass starts off: the first run switches it on, the second (from the saved state) off.
    for (const auto expected : { 1.0, 0.0 })
    {
        SCOPED_TRACE (expected == 1.0 ? "first run, Bypass switched on" : "second run, Bypass switched off");
        StandaloneSession session (juce::File (PLENVOX_STANDALONE_APP), home);

        ASSERT_TRUE (session.waitForEditor (bypassSwitch)) << session.getProblem();
        ASSERT_TRUE (session.clickAndWaitForChange (bypassSwitch)) << session.getProblem();

        if (quit.signalNumber == 0)
            ASSERT_TRUE (session.clickCloseButton()) << session.getProblem();
        else
            ASSERT_TRUE (session.sendSignal (quit.signalNumber)) << session.getProblem();

        ASSERT_EQ (session.waitForExit(), std::optional<int> (0)) << session.getProblem();
        ASSERT_EQ (savedParameterValue (home, "bypass"), std::optional<double> (expected))
            << "saved settings:\n" << home.getChildFile (".config/Plenvox.settings").loadFileAsString();
    }

    home.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Standalone, StandaloneQuit,
                          ::testing::Values (QuitCase { "CloseButton", 0 },
                                             QuitCase { "Interrupt", SIGINT },
                                             QuitCase { "Terminate", SIGTERM },
                                             QuitCase { "HangUp", SIGHUP }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace plenvox::test
