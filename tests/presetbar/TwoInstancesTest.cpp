// Two instances sharing the preset file, each with its real preset bar: the other instance
// deletes a preset above, below or at the one this bar shows (picked, or shown by a restored
// session), or saves one, and this bar reloads
// the list - or its user clicks Delete before it does. The list shows the preset that was loaded
// wherever it stands now, or none when it is gone or cannot be told apart; a host state saved
// then names only the preset shown; Delete removes that preset and no other, or nothing, and
// says why.

#include "PresetBarRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace plenvox::test
{
namespace
{
    // The user's presets after the factory eight: distinct values, each saved by a bar.
    const struct
    {
        const char* name;
        float gain;
    } userPresets[] = { { "A", 0.2f }, { "B", 0.4f }, { "C", 0.6f } };

    constexpr int positionOfB = 10;

    OtherBarEdit both (OtherBarEdit first, OtherBarEdit second)
    {
        return [first, second] (state::StateComponent& otherBar)
        {
            first (otherBar);
            second (otherBar);
        };
    }
}

TEST_F (PresetBarTest, AnotherInstancesEditNeverMakesTheListShowOrDeleteAnotherPreset)
{
    struct Case
    {
        const char* name;
        OtherBarEdit edit;
        bool reloadFirst;       // this bar's file watch ticks before the user clicks Delete
        int shownAfterReload;   // where the list shows B then; 0: nothing shown
        bool deletesB;          // Delete removes B; otherwise nothing, and the alert says so
        bool restored = false;  // B shown by a restored session rather than picked
    };

    // The other instance saves an exact copy of B (same name, same values): then neither is
    // known to be the one loaded once B no longer stands where it stood.
    const auto copyOfB = both ([] (state::StateComponent& otherBar)
                               {
                                   otherBar.getPresetBox().setSelectedId (positionOfB, juce::sendNotificationSync);
                                   deliverMessages();
                               },
                               saveNamed ("B"));

    const Case cases[] = {
        { "deletes the preset above, reloaded", deleteAt (9), true, 9, true },
        { "deletes the preset above, Delete before the reload", deleteAt (9), false, 0, true },
        { "deletes the preset below, reloaded", deleteAt (11), true, 10, true },
        { "deletes the preset below, Delete before the reload", deleteAt (11), false, 0, true },
        { "deletes the preset shown, reloaded", deleteAt (10), true, 0, false },
        { "deletes the preset shown, Delete before the reload", deleteAt (10), false, 0, false },
        { "saves a preset, reloaded", saveNamed ("D"), true, 10, true },
        { "saves a preset, Delete before the reload", saveNamed ("D"), false, 0, true },
        { "saves a copy of it, reloaded", copyOfB, true, 10, true },
        { "saves a copy of it and deletes the one above, reloaded", both (copyOfB, deleteAt (9)), true, 0, false },
        { "saves a copy of it and deletes the one above, Delete before the reload", both (copyOfB, deleteAt (9)), false, 0, false },
        { "deletes the preset above a restored session's, reloaded", deleteAt (9), true, 9, true, true },
        { "deletes the preset below a restored session's, reloaded", deleteAt (11), true, 10, true, true },
        { "deletes a restored session's preset, Delete before the reload", deleteAt (10), false, 0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startOver();

        // This instance saves A, B and C, then loads B.
        open();

        for (const auto& preset : userPresets)
        {
            set ("gain_1_1", preset.gain);
            bar->saveWithName (preset.name);
        }

        pick (positionOfB);

        if (c.restored)
        {
            // A session saved showing B, reopened over another preset.
            juce::MemoryBlock session;
            processor->getStateInformation (session);
            pick (positionOfB + 1);
            processor->setStateInformation (session.getData(), (int) session.getSize());
            deliverMessages();
        }

        ASSERT_EQ (bar->getPresetBox().getText(), "B");
        const auto loaded = values();
        const auto onScreen = showOnScreen (*bar);

        // The other instance edits the shared file through its own bar.
        {
            state::StateComponent otherBar (secondInstance().parameters, secondInstance().compareSlot, secondInstance().presetBank);
            c.edit (otherBar);
            deliverMessages();
        }

        const auto namesBefore = namesIn (*readFile());

        if (c.reloadFirst)
        {
            bar->timerCallback();
            deliverMessages();

            const auto shownId = bar->getPresetBox().getSelectedId();
            EXPECT_EQ (shownId, c.shownAfterReload);
            EXPECT_EQ (processor->presetBank.currentPreset, c.shownAfterReload);
            EXPECT_EQ (bar->getPresetBox().getText(), c.shownAfterReload > 0 ? "B" : "");
            EXPECT_EQ (bar->getDeleteButton().isEnabled(), c.shownAfterReload > 0);
            EXPECT_EQ (presetNamedByState (*processor), c.shownAfterReload > 0 ? "B" : "");

            if (c.shownAfterReload > 0)
            {
                EXPECT_EQ (namesBefore[c.shownAfterReload - 1], "B");
            }
        }

        // Reloading applies nothing: B's values stay.
        auto now = values();
        now[1] = loaded[1];
        EXPECT_EQ (now, loaded);

        if (bar->getDeleteButton().isEnabled())
        {
            bar->getDeleteButton().triggerClick();
            deliverMessages();
        }

        auto expected = namesBefore;

        // One B fewer; with two alike, which one went leaves the same list.
        if (c.deletesB)
            expected.remove (expected.indexOf ("B"));

        EXPECT_EQ (namesIn (*readFile()), expected) << "only B may go, and only when it is known to be B";

        if (onScreen && ! c.deletesB && ! c.reloadFirst)
        {
            EXPECT_TRUE (alertText (*bar).startsWith ("Preset not deleted")) << alertText (*bar);
            EXPECT_TRUE (alertText (*bar).contains ("Nothing was deleted")) << alertText (*bar);
        }

        if (onScreen && c.deletesB)
        {
            EXPECT_EQ (bar->getFailureAlert(), nullptr) << alertText (*bar);
        }

        closeAlert (*bar);
    }
}
}
