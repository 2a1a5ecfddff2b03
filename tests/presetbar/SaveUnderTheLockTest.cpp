// The preset bar's Save and Delete as the lock and the file are found: a plug-in folder removed
// while the editor is open is made again. Where a display can be reached, the alert that tells
// the user is checked as well.

#include "PresetBarRig.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

namespace plenvox::test
{
namespace
{
    // Puts the bar on screen, as the editor is, where a display can be reached: only a bar
    // that is showing tells the user why an edit failed.
    bool showOnScreen (state::StateComponent& bar)
    {
        if (! hasDisplay())
            return false;

        installHostLikeXErrorHandler();
        bar.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        bar.setVisible (true);

        for (int i = 0; i < 3; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        return bar.isShowing();
    }

    juce::String alertText (state::StateComponent& bar)
    {
        auto* alert = bar.getFailureAlert();
        return alert == nullptr ? juce::String ("(no alert)") : alert->getName() + ": " + alert->getDescription();
    }
}

//==============================================================================
// The folder that holds the preset file removed while the editor is open (by the user, or a
// clean-up): the next Save makes the folders again and writes the list it shows with the new
// preset; no restart needed.
TEST_F (PresetBarTest, SaveMakesARemovedPresetFolderAgain)
{
    open();
    const auto makersFolder = presetsFile().getParentDirectory().getParentDirectory();
    ASSERT_EQ (makersFolder.getFileName(), "Trevik");
    ASSERT_TRUE (makersFolder.deleteRecursively());
    const auto onScreen = showOnScreen (*bar);

    bar->saveWithName ("After the folder went");
    deliverMessages();

    const auto file = readFile();
    ASSERT_NE (file, nullptr) << alertText (*bar);
    ASSERT_EQ (file->getNumChildElements(), 9);
    EXPECT_EQ (file->getChildElement (8)->getStringAttribute ("presetName"), "After the folder went");
    EXPECT_EQ (shownNames().back(), "After the folder went");

    if (onScreen)
    {
        EXPECT_EQ (bar->getFailureAlert(), nullptr) << alertText (*bar);
    }
}
}
