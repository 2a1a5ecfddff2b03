// The A/B compare slot: empty after construction, Keep stores, A-B trades the current settings
// with the stored ones, and neither touches the `preset` parameter or the preset list.

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

namespace plenvox::test
{
namespace
{
    // Each test gets a fresh temporary folder and a processor built on it, so no slot contents or
    // preset file carry over from another test.
    class CompareSlotTest : public ::testing::Test
    {
    protected:
        // Two calls with different bases give two distinct settings: base 0.8 sets gain_1_1 to 0.8
        // and frequency_2_3 to 0.4, while bypass is 1 either way.
        void editSome (float base)
        {
            processor.set ("gain_1_1", base);
            processor.set ("frequency_2_3", base * 0.5f);
            processor.set ("bypass", 1.0f);
        }

        TemporaryFolder home;
        PresetTestProcessor processor { home.get() };
        // Declared after processor, so it binds to the slot of an already constructed processor;
        // the tests read the slot's state through it.
        CompareSlot& slot = processor.compareSlot;
    };
}

TEST_F (CompareSlotTest, StartsEmptyAndTheFirstSwapChangesNothingButFillsIt)
{
    EXPECT_EQ (slot.state.getNumAttributes(), 0);

    editSome (0.8f);
    const auto before = processor.snapshot();
    ParameterChangeRecorder recorder (processor);

    slot.swap();

    EXPECT_EQ (processor.snapshot(), before);
    EXPECT_EQ (recorder.total(), 84); // every parameter but `preset` re-set and announced
    // The empty slot was filled with the settings the swap left in place, the same 84 values.
    EXPECT_EQ (slot.state.getNumAttributes(), 84);
    EXPECT_EQ ((float) slot.state.getDoubleAttribute ("gain_1_1"), 0.8f);
}

TEST_F (CompareSlotTest, KeepEditSwapTradesTheTwoSettings)
{
    editSome (0.8f);
    const auto kept = processor.snapshot();
    slot.keep();

    editSome (0.2f);
    const auto edited = processor.snapshot();
    ASSERT_NE (kept, edited);

    slot.swap();
    EXPECT_EQ (processor.snapshot(), kept);

    // A second swap gets the edited settings back, since the first one left them in the slot.
    slot.swap();
    EXPECT_EQ (processor.snapshot(), edited);
}

TEST_F (CompareSlotTest, KeepChangesNoParameterAndNotifiesNobody)
{
    editSome (0.6f);
    const auto before = processor.snapshot();
    ParameterChangeRecorder recorder (processor);

    slot.keep();

    EXPECT_EQ (processor.snapshot(), before);
    EXPECT_EQ (recorder.total(), 0);
    EXPECT_EQ (slot.state.getNumAttributes(), 84);
    EXPECT_FALSE (slot.state.hasAttribute ("preset"));
    EXPECT_FALSE (slot.state.hasAttribute ("presetName"));
}

TEST_F (CompareSlotTest, NeitherActionTouchesThePresetParameterOrList)
{
    // A nonzero preset value and a held preset 3 give both actions something to disturb.
    processor.set ("preset", 0.05f);
    processor.presetBank.loadPreset (3);
    const auto presetValue = processor.value ("preset");
    const auto list = processor.presetBank.root.toString();

    slot.keep();
    editSome (0.3f);
    slot.swap();

    EXPECT_EQ (processor.value ("preset"), presetValue);
    EXPECT_EQ (processor.presetBank.currentPreset, 3);
    EXPECT_EQ (processor.presetBank.root.toString(), list);
}

TEST_F (CompareSlotTest, SurvivesPresetLoadsAndANewProcessorStartsEmpty)
{
    editSome (0.9f);
    slot.keep();
    const auto stored = slot.state.toString();

    processor.presetBank.loadPreset (5);
    EXPECT_EQ (slot.state.toString(), stored);

    // A processor on the same folder starts with an empty slot, so the kept settings do not reach
    // a new processor through the folder.
    PresetTestProcessor another (home.get());
    EXPECT_EQ (another.compareSlot.state.getNumAttributes(), 0);
}
}
