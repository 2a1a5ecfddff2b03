// The preset bar's Save and Delete as the lock and the file are found: a plug-in folder removed
// while the editor is open is made again; the preset limit holds for the list as the file has it
// under the lock, not as this instance last read it; a name longer than any the dialog takes is
// refused; and another process holding the lock never freezes the window - the bar waits no
// longer than its short timeout and says the file is busy. Where a display can be reached, the
// alert that tells the user is checked as well.

#include "PresetBarRig.h"

#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace plenvox::test
{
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

//==============================================================================
// Two instances at the limit, each showing 100 presets, save one after the other: the first
// takes the list to 101, the most the bar lets a user build; the second finds 101 in the file
// under the lock and saves nothing, saying the list is full.
TEST_F (PresetBarTest, TheLimitHoldsForTheListAsTheFileHasIt)
{
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    writePresetFileWith (100);
    processor->presetBank.root = *readFile();
    open();

    auto& second = secondInstance();
    second.presetBank.root = *readFile();
    state::StateComponent secondBar (second.parameters, second.compareSlot, second.presetBank);
    secondBar.setBounds (0, 0, 800, 30);
    ASSERT_TRUE (bar->getSaveButton().isEnabled());
    ASSERT_TRUE (secondBar.getSaveButton().isEnabled());
    const auto onScreen = showOnScreen (secondBar);

    bar->saveWithName ("The 101st");
    secondBar.saveWithName ("One too many");
    deliverMessages();

    const auto file = readFile();
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (file->getNumChildElements(), 101);
    EXPECT_EQ (namesIn (*file)[100], "The 101st");
    EXPECT_FALSE (namesIn (*file).contains ("One too many"));

    // The second instance shows what the file holds, and Save is off there too.
    EXPECT_EQ (second.presetBank.root.getNumChildElements(), 101);
    EXPECT_FALSE (secondBar.getSaveButton().isEnabled());

    if (onScreen)
    {
        EXPECT_TRUE (alertText (secondBar).startsWith ("Preset not saved")) << alertText (secondBar);
        EXPECT_TRUE (alertText (secondBar).contains ("full")) << alertText (secondBar);
    }
}

//==============================================================================
// A name longer than the dialog takes (a name reaches saveWithName only through the dialog,
// which stops at 256 characters; this is the same call with a longer one): nothing is saved,
// the file stays, and the reason says the name is too long.
TEST_F (PresetBarTest, ANameTooLongIsRefused)
{
    open();
    const auto onScreen = showOnScreen (*bar);
    const auto bytesBefore = readBytes (presetsFile());

    for (const auto length : { maxPresetNameLength + 1, 4 << 20 })
    {
        SCOPED_TRACE (length);
        bar->saveWithName (juce::String::repeatedString ("n", length));
        deliverMessages();

        EXPECT_TRUE (readBytes (presetsFile()) == bytesBefore) << "the file changed";
        EXPECT_EQ (shownNames().size(), 8u);

        if (onScreen)
        {
            EXPECT_TRUE (alertText (*bar).startsWith ("Preset not saved")) << alertText (*bar);
            EXPECT_TRUE (alertText (*bar).contains ("name is too long")) << alertText (*bar);
            closeAlert (*bar);
        }
    }

    // The longest name the dialog takes is saved.
    const auto longest = juce::String::repeatedString ("n", maxPresetNameLength);
    bar->saveWithName (longest);
    deliverMessages();
    EXPECT_EQ (readFile()->getChildElement (8)->getStringAttribute ("presetName"), longest);
}

//==============================================================================
// Another process holds the preset file's lock (another instance in the middle of a Save, or
// stopped there): Save and Delete wait for it no longer than the bar's short timeout, so the
// window never freezes, and the alert says the file is busy. Counted, not timed: every try of a
// lock held elsewhere is followed by a sleep of the lock's poll interval, so a wait of at most
// 0.2 s makes at most 0.2 s / interval tries (the lock's default timeout of 5 s made about a
// thousand). A busy Delete keeps the selection. Once the other process lets go, the same edit goes
// through, once.
namespace
{
    std::atomic<int> tries { 0 };

    int countedFlock (int descriptor, int operation)
    {
        ++tries;
        return ::flock (descriptor, operation);
    }
}

TEST_F (PresetBarTest, ALockHeldElsewhereMakesTheEditBusyWithoutFreezingTheWindow)
{
    constexpr int boundMs = 200;
    constexpr int mostTries = boundMs / PresetFileLock::pollIntervalMs + 1;

    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    writePresetFileWith (10);
    processor->presetBank.root = *readFile();
    open();
    pick (10);
    const auto onScreen = showOnScreen (*bar);
    const auto lockFile = PresetFileLock::getLockFileFor (presetsFile());

    const struct
    {
        const char* name;
        bool save;
        const char* title;
    } edits[] = {
        { "Save", true, "Preset not saved" },
        { "Delete", false, "Preset not deleted" },
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        const auto bytesBefore = readBytes (presetsFile());

        {
            LockHolder holder (presetsFile());
            ASSERT_TRUE (holder.held);

            const auto previous = PresetFileLock::replaceLockFunction (countedFlock);
            tries = 0;

            if (edit.save)
                bar->saveWithName ("Saved when free");
            else
                bar->getDeleteButton().triggerClick(); // delivered as a message

            deliverMessages();
            PresetFileLock::replaceLockFunction (previous);

            EXPECT_GE (tries.load(), 1);
            EXPECT_LE (tries.load(), mostTries) << "the bar waited for the lock well beyond " << boundMs << " ms";
            EXPECT_TRUE (readBytes (presetsFile()) == bytesBefore) << "the file changed";

            if (onScreen)
            {
                EXPECT_TRUE (alertText (*bar).startsWith (edit.title)) << alertText (*bar);
                EXPECT_TRUE (alertText (*bar).contains ("busy")) << alertText (*bar);
                EXPECT_TRUE (alertText (*bar).contains (lockFile.getFullPathName())) << alertText (*bar);
                closeAlert (*bar);
            }
        }

        // Free again: the user tries once more, and the edit is made once.
        if (edit.save)
        {
            bar->saveWithName ("Saved when free");
            deliverMessages();
            const auto names = namesIn (*readFile());
            EXPECT_EQ (names.size(), 11);
            EXPECT_EQ (names.indexOf ("Saved when free"), 10);
            pick (10);
        }
        else
        {
            // Nothing was deleted, so the preset stays selected and Delete stays on: the user
            // only clicks again.
            EXPECT_EQ (bar->getPresetBox().getSelectedId(), 10);
            EXPECT_EQ (bar->getPresetBox().getText(), "User 10");
            EXPECT_EQ (processor->presetBank.currentPreset, 10);
            ASSERT_TRUE (bar->getDeleteButton().isEnabled());
            bar->getDeleteButton().triggerClick();
            deliverMessages();
            const auto names = namesIn (*readFile());
            EXPECT_EQ (names.size(), 10);
            EXPECT_FALSE (names.contains ("User 10"));
        }
    }
}
}
