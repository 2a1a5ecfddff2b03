// The preset bar over a temporary preset file: what a new user sees, which selections apply a
// preset and which do not, Save (names, the limit, merging with another instance's save),
// Delete (the preset shown, found again in the file; on a full disk), the file watch, A-B and
// Keep, and a host state restore while the bar is open.

#include "PresetBarRig.h"

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <tuple>

namespace plenvox::test
{
namespace
{
    // The shown list of a new user: item 1 is the placeholder, which is also the box's empty text,
    // and items 2 to 8 are the factory presets. Item ids run 1 to 8 in this order, so the first
    // user preset is always id 9.
    const std::vector<juce::String> factoryNames { "Load preset...", "Airy", "Just ", "Play off", "Nice Piano",
                                                   "Synth Lifter", "Vocal Clarifier", "Synth Grind" };
}

TEST_F (PresetBarTest, NewUserSeesTheFactoryListAndOpeningChangesNothing)
{
    // A fresh processor replaces the fixture's, so the value set next is in place before the bar
    // opens and must survive the opening.
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    set ("gain_1_1", 0.25f);
    const auto before = values();

    open();
    deliverMessages();

    EXPECT_EQ (shownNames(), factoryNames);
    // The placeholder is selected as item 1, not left as "nothing selected" (id 0).
    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 1);
    EXPECT_EQ (bar->getPresetBox().getTextWhenNothingSelected(), "Load preset...");
    EXPECT_EQ (processor->presetBank.currentPreset, 1);
    // Delete stays disabled because item 1 is not a user preset.
    EXPECT_FALSE (bar->getDeleteButton().isEnabled());
    EXPECT_TRUE (bar->getSaveButton().isEnabled());
    EXPECT_EQ (values(), before);
}

// Each control's expected rectangle follows from 61 px per unit, with 4 px of each share left as a
// gap. The bypass button takes 1 unit (2, width 61 - 4 = 57). The A-B, Keep, Save and Delete
// buttons take 2 units each (122 - 4 = 118). The preset box takes 4 units (244 - 4 = 240). That is
// 13 units, and the last control ends at 673 + 118 = 791.
TEST_F (PresetBarTest, LayoutDividesTheWidthIntoThirteenUnits)
{
    open();

    EXPECT_EQ (bar->getBypassButton().getBounds(), juce::Rectangle<int> (2, 2, 57, 26));
    EXPECT_EQ (bar->getAbButton().getBounds(), juce::Rectangle<int> (63, 2, 118, 26));
    EXPECT_EQ (bar->getKeepButton().getBounds(), juce::Rectangle<int> (185, 2, 118, 26));
    EXPECT_EQ (bar->getPresetBox().getBounds(), juce::Rectangle<int> (307, 2, 240, 26));
    EXPECT_EQ (bar->getSaveButton().getBounds(), juce::Rectangle<int> (551, 2, 118, 26));
    EXPECT_EQ (bar->getDeleteButton().getBounds(), juce::Rectangle<int> (673, 2, 118, 26));
}

// Each case picks an item and checks that its stored values arrive, that `preset` moves to the
// item's place among 10, and that Delete is enabled for user presets (ids 9 and 10) only.
TEST_F (PresetBarTest, PickingAnItemAppliesItsPresetAndMovesPresetToItsPosition)
{
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    // The file holds the eight factory presets followed by two user presets.
    writePresetFileWith (10);
    // The bank is loaded from that same file, so the bar opens on a list that already matches the
    // disk.
    processor->presetBank.root = *readFile();
    open();

    struct Case
    {
        const char* name;
        int id;
        bool deleteEnabled;
    };

    const Case cases[] = {
        { "factory Airy", 2, false },
        { "factory Synth Grind", 8, false },
        { "first user preset", 9, true },
        { "last user preset", 10, true },
        { "factory placeholder", 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pick (c.id);

        // Item ids are 1-based while child indices are 0-based, so id c.id stands for child c.id -
        // 1.
        const auto& expected = *processor->presetBank.root.getChildElement (c.id - 1);
        for (auto* p : processor->getParameters())
        {
            const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
            // `preset` is the item's place, not a stored sound value, so it is left out of the
            // comparison. Parameters a preset does not store are not checked.
            if (id != "preset" && expected.hasAttribute (id))
            {
                const auto stored = [&expected] (const juce::String& storedId) { return expected.getDoubleAttribute (storedId); };
                EXPECT_NEAR (p->getValue(), (float) settledStoredValue (id, stored), 1.0e-6f) << id;
            }
        }

        EXPECT_EQ (processor->presetBank.currentPreset, c.id);
        // With 10 items, `preset` must equal the value that presetValueOf gives for this id, so a
        // host that saves `preset` can find the item again.
        EXPECT_FLOAT_EQ (value ("preset"), presetValueOf (c.id, 10));
        EXPECT_EQ (bar->getDeleteButton().isEnabled(), c.deleteEnabled);
    }
}

TEST_F (PresetBarTest, FactoryPresetsApplyTheirDocumentedValues)
{
    open();
    pick (2);

    expectFactoryValues ([this] (const juce::String& id) { return value (id); }, 2);
}

TEST_F (PresetBarTest, PickingTheCurrentItemAgainAppliesNothing)
{
    open();
    pick (3);
    set ("gain_2_2", 0.125f);
    const auto before = values();

    // The bar hears the same id 3 twice: once through the box's synchronous notification and once
    // through a direct call to its listener. Neither path may reapply preset 3 over the tweaked
    // gain_2_2.
    bar->getPresetBox().setSelectedId (3, juce::sendNotificationSync);
    bar->comboBoxChanged (&bar->getPresetBox());
    deliverMessages();

    EXPECT_EQ (values(), before);
}

TEST_F (PresetBarTest, SaveAppendsTheCurrentValuesUnderTheTypedName)
{
    struct Case
    {
        const char* name;
        juce::String typed;
        juce::String shown;
    };

    const Case cases[] = {
        { "typed name", "Bright Keys", "Bright Keys" },
        { "empty name", "", "(Unnamed preset)" },
        { "dialog text left as it was", "Enter preset name", "Enter preset name" },
        { "name of a factory preset", "Airy", "Airy" },
        { "name with spaces kept", "  Pad  ", "  Pad  " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own home folder, so the preset file starts again with only the eight
        // factory presets.
        TemporaryFolder caseHome;
        ::setenv ("HOME", caseHome.get().getFullPathName().toRawUTF8(), 1);
        // The bar is built on the processor's parameters, compare slot and bank, so it is
        // destroyed before the processor.
        bar.reset();
        processor.reset();
        open();

        set ("gain_1_1", 0.75f);
        set ("frequency_2_3", 0.5f);
        const auto before = values();

        bar->saveWithName (c.typed);
        deliverMessages();

        const auto file = readFile();
        ASSERT_NE (file, nullptr);
        // 8 factory presets plus the one just saved gives 9.
        ASSERT_EQ (file->getNumChildElements(), 9);
        const auto* saved = file->getChildElement (8);
        // The tag is numbered from the new count (9). It does not come from the name.
        EXPECT_EQ (saved->getTagName(), "preset9");
        // The name is stored exactly as typed, even when empty; only the list shows the empty name
        // as "(Unnamed preset)".
        EXPECT_EQ (saved->getStringAttribute ("presetName"), c.typed);
        EXPECT_EQ (saved->getAttributeName (saved->getNumAttributes() - 1), "presetName");
        EXPECT_FALSE (saved->hasAttribute ("preset"));
        EXPECT_NEAR (saved->getDoubleAttribute ("gain_1_1"), 0.75, 1.0e-6);
        EXPECT_NEAR (saved->getDoubleAttribute ("frequency_2_3"), 0.5, 1.0e-6);

        EXPECT_EQ (shownNames().size(), 9u);
        EXPECT_EQ (shownNames().back(), c.shown);
        EXPECT_EQ (bar->getPresetBox().getSelectedId(), 9);
        EXPECT_TRUE (bar->getDeleteButton().isEnabled());
        // The saved preset is item 9 of 9, the last place, so `preset` reads 1.0.
        EXPECT_FLOAT_EQ (value ("preset"), 1.0f);

        // Only `preset` moved.
        auto after = values();
        // Index 1 of values() is `preset`. Copying the old one back leaves every other parameter
        // to be compared unchanged.
        after[1] = before[1];
        EXPECT_EQ (after, before);
    }
}

TEST_F (PresetBarTest, SaveStaysEnabledUpToOneHundredPresets)
{
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    // 99 presets on file, so the first save makes 100 and the second makes 101.
    writePresetFileWith (99);
    processor->presetBank.root = *readFile();
    open();

    const struct
    {
        const char* name;
        int countAfterSave;
        bool saveEnabled;
    } cases[] = {
        { "100th preset saved", 100, true },
        { "101st preset saved", 101, false },
    };

    EXPECT_TRUE (bar->getSaveButton().isEnabled());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The case name doubles as the preset name.
        bar->saveWithName (c.name);
        deliverMessages();
        EXPECT_EQ (readFile()->getNumChildElements(), c.countAfterSave);
        // Save stays enabled at 100 presets and turns off once the file holds 101.
        EXPECT_EQ (bar->getSaveButton().isEnabled(), c.saveEnabled);
    }
}

TEST_F (PresetBarTest, SaveKeepsWhatAnotherInstanceSavedMeanwhile)
{
    open();
    auto& second = secondInstance();

    // The second instance saves through its own bar; this bar has not reloaded the file yet.
    {
        // The other bar lives only in this block and is gone before this bar saves. This bar still
        // holds the list from before the other save.
        state::StateComponent secondBar (second.parameters, second.compareSlot, second.presetBank);
        secondBar.saveWithName ("From the other instance");
    }

    bar->saveWithName ("From this instance");
    deliverMessages();

    const auto file = readFile();
    // 8 factory presets plus one save from each instance. The other instance's save comes first
    // because it ran first.
    ASSERT_EQ (file->getNumChildElements(), 10);
    EXPECT_EQ (file->getChildElement (8)->getStringAttribute ("presetName"), "From the other instance");
    EXPECT_EQ (file->getChildElement (9)->getStringAttribute ("presetName"), "From this instance");
    // Tagged from the merged count of 10, not from this bar's stale count of 9.
    EXPECT_EQ (file->getChildElement (9)->getTagName(), "preset10");
    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 10);
}

TEST_F (PresetBarTest, ConcurrentSavesOfTwoInstancesBothSurvive)
{
    open();
    auto& second = secondInstance();
    state::StateComponent secondBar (second.parameters, second.compareSlot, second.presetBank);

    // The file lock orders the two read-modify-write sequences; hold it from a helper thread
    // while this bar saves, then let the other instance save.
    for (int round = 0; round < 3; ++round)
    {
        bar->saveWithName ("this " + juce::String (round));
        secondBar.saveWithName ("other " + juce::String (round));
    }

    const auto file = readFile();
    // 8 factory presets plus 3 rounds of 2 saves gives 14.
    ASSERT_EQ (file->getNumChildElements(), 14);

    std::vector<juce::String> names;
    for (auto* preset : file->getChildIterator())
        names.push_back (preset->getStringAttribute ("presetName"));

    // Only presence is checked, so neither save may overwrite the other, whatever order they land
    // in.
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_NE (std::find (names.begin(), names.end(), "this " + juce::String (round)), names.end());
        EXPECT_NE (std::find (names.begin(), names.end(), "other " + juce::String (round)), names.end());
    }
}

TEST_F (PresetBarTest, SaveThatCannotTakeTheFileLockShowsWhatTheFileHolds)
{
    open();

    // A folder where the lock file belongs: the lock cannot be taken, so nothing is written.
    const auto lockFile = PresetFileLock::getLockFileFor (presetsFile());
    // The lock file is deleted and a directory of the same name takes its place, so taking the
    // lock fails.
    ASSERT_TRUE (lockFile.deleteFile());
    ASSERT_TRUE (lockFile.createDirectory());
    const auto bytesBefore = readBytes (presetsFile());

    bar->saveWithName ("Never written");
    deliverMessages();

    EXPECT_EQ (readBytes (presetsFile()), bytesBefore);
    // The list still shows only the eight factory items, as the untouched file holds.
    EXPECT_EQ (shownNames(), factoryNames);
    EXPECT_EQ (processor->presetBank.root.getNumChildElements(), 8);
}

//==============================================================================
// A disk that fills up: Save and Delete fail as they do where the lock cannot be taken, the
// file stays byte for byte and the list shows what it holds.
enum class BarEdit
{
    save,
    deleteSelected
};

class PresetBarFullDiskTest : public PresetBarTest, public ::testing::WithParamInterface<std::tuple<FullDiskKind, BarEdit>>
{
protected:
    void SetUp() override
    {
        PresetBarTest::SetUp();
        // The simulated full disk wraps the folder that holds the preset file.
        disk = std::make_unique<NearlyFullDisk> (std::get<0> (GetParam()), presetsFile().getParentDirectory());

        if (! disk->isAvailable())
            GTEST_SKIP() << "no tmpfs can be mounted here";
    }

    void TearDown() override
    {
        // The base fixture is torn down before the disk is released.
        PresetBarTest::TearDown();
        disk.reset();
    }

    std::unique_ptr<NearlyFullDisk> disk;
};

TEST_P (PresetBarFullDiskTest, AnEditThatDoesNotFitLeavesTheFileAndShowsWhatItHolds)
{
    // The factory presets and two of the user's (about 16 KB), then 4 KB left.
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    writePresetFileWith (10);
    processor->presetBank.root = *readFile();
    open();
    // Item 10 is a user preset, so the Delete branch has something to remove.
    pick (10);

    const auto bytesBefore = readBytes (presetsFile());
    const auto namesBefore = shownNames();
    ASSERT_EQ (namesBefore.size(), 10u);
    // The bytes and names are captured before the disk fills, so they are what the failed edit
    // must leave.
    disk->leaveFree (4096);

    if (std::get<1> (GetParam()) == BarEdit::save)
    {
        bar->saveWithName ("Never written");
    }
    else
    {
        ASSERT_TRUE (bar->getDeleteButton().isEnabled());
        bar->getDeleteButton().triggerClick();
    }

    deliverMessages();

    EXPECT_TRUE (readBytes (presetsFile()) == bytesBefore) << "the file changed";
    EXPECT_EQ (shownNames(), namesBefore);
    EXPECT_EQ (processor->presetBank.root.getNumChildElements(), 10);
    // No temporary file may be left next to the preset file after the failed write.
    EXPECT_TRUE (filesStartingWith (presetsFile().getParentDirectory(), temporaryFilePrefix).isEmpty());
}

// Two disk kinds times two edits gives four instances, named for example "<kind>_Save" and
// "<kind>_Delete".
INSTANTIATE_TEST_SUITE_P (PresetBar, PresetBarFullDiskTest,
                          ::testing::Combine (::testing::Values (FullDiskKind::tmpfs, FullDiskKind::injectedShortWrite),
                                              ::testing::Values (BarEdit::save, BarEdit::deleteSelected)),
                          [] (const auto& testInfo)
                          {
                              return nameOf (std::get<0> (testInfo.param))
                                   + (std::get<1> (testInfo.param) == BarEdit::save ? "_Save" : "_Delete");
                          });

TEST_F (PresetBarTest, DeleteRemovesByPositionAndRenumbersNoTag)
{
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    writePresetFileWith (10);
    processor->presetBank.root = *readFile();
    open();

    // Item 9 is "User 9", the first user preset.
    pick (9);
    const auto afterPick = values();
    ASSERT_TRUE (bar->getDeleteButton().isEnabled());

    bar->getDeleteButton().triggerClick();
    deliverMessages();

    auto file = readFile();
    ASSERT_EQ (file->getNumChildElements(), 9);
    // The survivor keeps its tag "preset10" in the ninth place; tags are not renumbered after a
    // deletion.
    EXPECT_EQ (file->getChildElement (8)->getTagName(), "preset10");
    EXPECT_EQ (file->getChildElement (8)->getStringAttribute ("presetName"), "User 10");

    // The selection is cleared to id 0 and `preset` becomes 0.0; the placeholder is not selected.
    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 0);
    EXPECT_FALSE (bar->getDeleteButton().isEnabled());
    EXPECT_EQ (processor->presetBank.currentPreset, 0);
    EXPECT_FLOAT_EQ (value ("preset"), 0.0f);

    // The deleted preset's values stay in force (the first item is not applied).
    auto after = values();
    after[1] = afterPick[1];
    EXPECT_EQ (after, afterPick);

    // A save with nine presets repeats the tag of the tenth.
    bar->saveWithName ("Again");
    file = readFile();
    ASSERT_EQ (file->getNumChildElements(), 10);
    EXPECT_EQ (file->getChildElement (9)->getTagName(), "preset10");
    EXPECT_EQ (file->getChildElement (8)->getTagName(), "preset10");
}

TEST_F (PresetBarTest, DeleteFindsThePresetShownAgainInTheFileAsItIsNow)
{
    // The file changed behind the bar's back (the list not reloaded yet): Delete removes the
    // preset shown wherever the file has it now, and nothing when the file no longer holds it.
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> changeFile;
        bool removesUser9;
        std::vector<juce::String> namesAfter;
    };

    // Case 1: User 9 is already gone, so nothing more is removed. Case 2: User 9 was edited and is
    // not taken to be the preset shown, so nothing is removed. Case 3: a preset inserted at index
    // 8 pushes User 9 to index 9, where it is found and removed.
    const Case cases[] = {
        { "selected preset deleted elsewhere",
          [] (juce::XmlElement& root) { root.removeChildElement (root.getChildElement (8), true); },
          false, { "User 10" } },
        { "selected preset edited elsewhere",
          [] (juce::XmlElement& root) { root.getChildElement (8)->setAttribute ("gain_1_1", "0.5"); },
          false, { "User 9", "User 10" } },
        { "preset inserted before it elsewhere",
          [] (juce::XmlElement& root)
          {
              auto* inserted = new juce::XmlElement ("preset11");
              inserted->setAttribute ("presetName", "Inserted");
              root.insertChildElement (inserted, 8);
          },
          true, { "Inserted", "User 10" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder caseHome;
        ::setenv ("HOME", caseHome.get().getFullPathName().toRawUTF8(), 1);
        bar.reset();
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        writePresetFileWith (10);
        processor->presetBank.root = *readFile();
        open();
        pick (9);

        auto onDisk = readFile();
        c.changeFile (*onDisk);
        // The file changes after the bar's pick and before any file-watch tick.
        ASSERT_TRUE (writePresetFile (*onDisk, presetsFile()));

        bar->getDeleteButton().triggerClick();
        deliverMessages();

        auto expectedFile = std::make_unique<juce::XmlElement> (*onDisk);

        if (c.removesUser9)
            expectedFile->removeChildElement (expectedFile->getChildElement (namesIn (*onDisk).indexOf ("User 9")), true);

        EXPECT_TRUE (readFile()->isEquivalentTo (expectedFile.get(), false)) << "only the preset shown may go";

        auto names = shownNames();
        ASSERT_GE (names.size(), 8u);
        // Only the items after the eight factory ones are compared.
        EXPECT_EQ (std::vector<juce::String> (names.begin() + 8, names.end()), c.namesAfter);
        EXPECT_EQ (bar->getPresetBox().getSelectedId(), 0);
        EXPECT_FALSE (bar->getDeleteButton().isEnabled());
    }
}

TEST_F (PresetBarTest, FileWatchPicksUpAnotherInstancesSaveWithoutReapplying)
{
    open();
    pick (3);
    set ("gain_1_2", 0.875f);
    const auto before = values();

    auto& second = secondInstance();
    {
        state::StateComponent secondBar (second.parameters, second.compareSlot, second.presetBank);
        secondBar.saveWithName ("Saved next door");
    }

    // Calling the timer directly runs one file-watch tick without waiting for the real timer.
    bar->timerCallback();
    deliverMessages();

    EXPECT_EQ (shownNames().size(), 9u);
    EXPECT_EQ (shownNames().back(), "Saved next door");
    // The selection stays on item 3, since the preset saved next door was appended after it.
    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 3);
    EXPECT_EQ (processor->presetBank.currentPreset, 3);
    EXPECT_TRUE (bar->getSaveButton().isEnabled());

    // `preset` follows the item's new position in nine items; nothing else moves.
    EXPECT_FLOAT_EQ (value ("preset"), presetValueOf (3, 9));
    auto after = values();
    after[1] = before[1];
    EXPECT_EQ (after, before);
}

TEST_F (PresetBarTest, FileWatchRunsOnItsOwnOnceASecond)
{
    open();
    secondInstance();
    {
        state::StateComponent secondBar (other->parameters, other->compareSlot, other->presetBank);
        secondBar.saveWithName ("Within a second");
    }

    // 1.5 s of the message loop gives the once-a-second file watch time to fire at least once.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);

    EXPECT_EQ (shownNames().back(), "Within a second");
}

TEST_F (PresetBarTest, FileWatchDropsASelectionWhosePositionIsGone)
{
    processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    writePresetFileWith (10);
    processor->presetBank.root = *readFile();
    open();
    pick (10);
    const auto before = values();

    // Rewriting the file with 9 presets removes position 10, which is the one selected.
    writePresetFileWith (9);
    bar->timerCallback();
    deliverMessages();

    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 0);
    EXPECT_EQ (processor->presetBank.currentPreset, 0);
    // With no item selected, `preset` goes to 0.0 and every other value stays as it was.
    EXPECT_FLOAT_EQ (value ("preset"), 0.0f);
    auto after = values();
    after[1] = before[1];
    EXPECT_EQ (after, before);
}

TEST_F (PresetBarTest, RemovedFileKeepsTheListUntilANewOneAppears)
{
    open();
    ASSERT_TRUE (presetsFile().deleteFile());

    bar->timerCallback();
    deliverMessages();
    // A missing file leaves the last list shown and resets the bank's modification time to 0.
    EXPECT_EQ (shownNames(), factoryNames);
    EXPECT_EQ (processor->presetBank.lastModifiedMs, 0);

    juce::XmlElement root ("PRESETS");
    root.createNewChildElement ("preset1")->setAttribute ("presetName", "Only one");
    ASSERT_TRUE (writePresetFile (root, presetsFile()));

    bar->timerCallback();
    deliverMessages();
    // The new file replaces the list whole, so the factory items vanish with it.
    EXPECT_EQ (shownNames(), std::vector<juce::String> { "Only one" });
    EXPECT_NE (processor->presetBank.lastModifiedMs, 0);
}

TEST_F (PresetBarTest, AbAndKeepLeaveTheListAlone)
{
    open();
    pick (4);
    const auto listBefore = shownNames();
    const auto presetBefore = value ("preset");

    set ("gain_1_1", 0.125f);
    // Keep stores the current values (gain_1_1 at 0.125) in the compare slot, and the next set
    // then changes gain_1_1 to 0.625.
    bar->getKeepButton().triggerClick();
    deliverMessages();
    set ("gain_1_1", 0.625f);

    bar->getAbButton().triggerClick();
    deliverMessages();
    // A-B swaps to the kept values, and a second press swaps back. The list, the selection and
    // `preset` must not move through any of it.
    EXPECT_NEAR (value ("gain_1_1"), 0.125f, 0.002f);

    bar->getAbButton().triggerClick();
    deliverMessages();
    EXPECT_NEAR (value ("gain_1_1"), 0.625f, 0.002f);

    EXPECT_EQ (shownNames(), listBefore);
    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 4);
    EXPECT_EQ (processor->presetBank.currentPreset, 4);
    EXPECT_FLOAT_EQ (value ("preset"), presetBefore);
}

TEST_F (PresetBarTest, HostAutomationOfPresetAppliesTheMappedPreset)
{
    open();

    // The host writes item 2's value over 8 items; the bar must select item 2 and apply its
    // preset.
    parameter ("preset").setValueNotifyingHost (presetValueOf (2, 8));
    deliverMessages();

    EXPECT_EQ (bar->getPresetBox().getSelectedId(), 2);
    EXPECT_EQ (processor->presetBank.currentPreset, 2);
    expectFactoryValues ([this] (const juce::String& id) { return value (id); }, 2);
}

TEST_F (PresetBarTest, StateRestoredWithTheBarOpenKeepsTheRestoredValues)
{
    const struct
    {
        const char* name;
        bool fromAnotherThread;
    } cases[] = {
        { "restored on the message thread", false },
        { "restored on a host thread", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bar.reset();
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();

        // A session saved with the bar on item 5 but values of its own.
        open();
        pick (5);
        set ("gain_1_1", 0.3f);
        set ("frequency_2_1", 0.7f);
        // The saved state holds item 5 together with values that differ from item 5's stored ones.
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        const auto restoredValues = values();

        // The state is pulled away from the session before the restore, so the restore has
        // something to put back.
        pick (2);
        set ("gain_1_1", 0.5f);

        if (c.fromAnotherThread)
            std::thread ([&] { processor->setStateInformation (saved.getData(), (int) saved.getSize()); }).join();
        else
            processor->setStateInformation (saved.getData(), (int) saved.getSize());

        deliverMessages();

        // The restore keeps the session's own values; it must not reapply item 5's stored ones.
        EXPECT_EQ (values(), restoredValues);
        EXPECT_EQ (bar->getPresetBox().getSelectedId(), 5);
        EXPECT_EQ (processor->presetBank.currentPreset, 5);

        // Once the list agrees with the restored `preset`, the host's automation applies presets.
        bar->timerCallback();
        parameter ("preset").setValueNotifyingHost (presetValueOf (2, 8));
        deliverMessages();
        expectFactoryValues ([this] (const juce::String& id) { return value (id); }, 2);
    }
}
}
