// The preset held as current by what it is, not where it stood: after the list changed it is
// found where it stands now - its old place when that still holds it, else the one preset with
// its name and values - and not at all when it is gone, edited, or has moved among presets alike
// in everything. Loading the held preset again applies nothing, unless asked to.

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace plenvox::test
{
namespace
{
    // The list: the factory eight, then "A", "B", "C" with values of their own.
    void addUserPreset (juce::XmlElement& root, const juce::String& name, const juce::String& gain)
    {
        // The tag counts the children already there, so after the eight factory presets A gets
        // preset9, B preset10 and C preset11; finding B never relies on its tag.
        auto* preset = root.createNewChildElement ("preset" + juce::String (root.getNumChildElements() + 1));
        preset->setAttribute ("gain_1_1", gain);
        preset->setAttribute ("frequency_1_1", "0.5");
        preset->setAttribute ("presetName", name);
    }

    // Returns the first child with that name, or nullptr; the cases dereference the result
    // unchecked, so every name they look up must be in the list.
    juce::XmlElement* childNamed (juce::XmlElement& root, const juce::String& name)
    {
        for (auto* preset : root.getChildIterator())
            if (preset->getStringAttribute ("presetName") == name)
                return preset;

        return nullptr;
    }

    // Positions are 1-based: eight factory presets, then A at 9 and B at 10, read with
    // getChildElement (positionOfB - 1).
    constexpr int positionOfB = 10;
}

TEST (HeldPresetTest, IsFoundByItsNameAndValuesWhereverTheListHasItNow)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> change;
        int expected; // where B is found; 0: nowhere; PresetBank::ambiguousPreset
    };

    const auto copyOfBAt = [] (int index)
    {
        // The copy has B's name and values; index 11 appends it after C, leaving B at 10, while
        // index 8 puts it before A, so B moves to 11 behind a twin at 9.
        return [index] (juce::XmlElement& root) { root.insertChildElement (new juce::XmlElement (*childNamed (root, "B")), index); };
    };

    // Expected places traced from 10: deleting A moves B up to 9, inserting D at index 8 moves it
    // down to 11, and deleting C or appending D leaves it where it was.
    const Case cases[] = {
        { "unchanged", [] (juce::XmlElement&) {}, 10 },
        { "a preset above deleted", [] (juce::XmlElement& root) { root.removeChildElement (childNamed (root, "A"), true); }, 9 },
        { "a preset below deleted", [] (juce::XmlElement& root) { root.removeChildElement (childNamed (root, "C"), true); }, 10 },
        { "a preset saved after it", [] (juce::XmlElement& root) { addUserPreset (root, "D", "0.9"); }, 10 },
        { "a preset inserted above",
          [] (juce::XmlElement& root)
          {
              auto* inserted = new juce::XmlElement ("preset12");
              inserted->setAttribute ("presetName", "D");
              root.insertChildElement (inserted, 8);
          },
          11 },
        { "deleted", [] (juce::XmlElement& root) { root.removeChildElement (childNamed (root, "B"), true); }, 0 },
        { "a value edited", [] (juce::XmlElement& root) { childNamed (root, "B")->setAttribute ("gain_1_1", "0.41"); }, 0 },
        { "a value added", [] (juce::XmlElement& root) { childNamed (root, "B")->setAttribute ("gain_2_2", "0.1"); }, 0 },
        { "renamed", [] (juce::XmlElement& root) { childNamed (root, "B")->setAttribute ("presetName", "B2"); }, 0 },
        { "another tag, attributes in another order",
          [] (juce::XmlElement& root)
          {
              auto* b = childNamed (root, "B");
              // Only the tag and the attribute order change: gain_1_1 is removed and set again to
              // the same value, so it ends last; the name and every value stay.
              b->setTagName ("preset99");
              b->removeAttribute ("gain_1_1");
              b->setAttribute ("gain_1_1", "0.4");
          },
          10 },
        { "a copy of it saved after it, its place kept", copyOfBAt (11), 10 },
        { "a copy of it above, so it moved", copyOfBAt (8), PresetBank::ambiguousPreset },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder home;
        PresetTestProcessor processor (home.get());
        auto& bank = processor.presetBank;
        addUserPreset (bank.root, "A", "0.2");
        addUserPreset (bank.root, "B", "0.4");
        addUserPreset (bank.root, "C", "0.6");
        ASSERT_EQ (bank.root.getChildElement (positionOfB - 1)->getStringAttribute ("presetName"), "B");
        bank.holdPreset (positionOfB);

        // A changed copy is searched while the bank's root still holds the original list.
        juce::XmlElement changed (bank.root);
        c.change (changed);
        EXPECT_EQ (bank.findHeldPreset (changed), c.expected);

        // The list reloaded: the bank holds B where it is found, or nothing.
        bank.root = changed;
        const auto found = bank.findHeldPresetAfterReload();
        // jmax turns any negative expected value into 0, the position held when B is not found.
        EXPECT_EQ (found, juce::jmax (0, c.expected));
        EXPECT_EQ (bank.currentPreset, found);
        EXPECT_EQ (bank.findHeldPreset (bank.root), found) << "held as what it is, not as where it stood";

        if (found > 0)
        {
            // A found position must name B in the reloaded list.
            EXPECT_EQ (bank.root.getChildElement (found - 1)->getStringAttribute ("presetName"), "B");
        }
    }
}

// The three cases share one processor and list; each starts with loadPreset (9) and ends by
// undoing what it did.
TEST (HeldPresetTest, LoadingTheHeldPresetAgainAppliesNothingUnlessAsked)
{
    TemporaryFolder home;
    PresetTestProcessor processor (home.get());
    auto& bank = processor.presetBank;
    // A stands at position 9, element 8, with gain 0.2.
    addUserPreset (bank.root, "A", "0.2");
    ParameterChangeRecorder recorder (processor);

    const struct
    {
        const char* name;
        std::function<void()> between;
        bool applyAgain; // applyPreset rather than loadPreset
        bool applies;
    } cases[] = {
        { "the same preset, still in its place", [] {}, false, false },
        { "the same preset, asked to apply again", [] {}, true, true },
        { "another preset now in its place", [&bank] { bank.root.getChildElement (8)->setAttribute ("gain_1_1", "0.3"); }, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (bank.loadPreset (9));
        // Moves gain away from A's value, so a load that applies shows as one announcement and the
        // value back at the preset's.
        processor.set ("gain_1_1", 0.9f);
        c.between();
        // Only the second load of 9 is counted.
        recorder.clear();

        ASSERT_TRUE (c.applyAgain ? bank.applyPreset (9) : bank.loadPreset (9));
        EXPECT_EQ (recorder.count ("gain_1_1"), c.applies ? 1 : 0);
        // The expected value is the preset's stored gain, 0.2 or 0.3 in the third case, when it
        // applies, else the edited 0.9.
        EXPECT_FLOAT_EQ (processor.value ("gain_1_1"), c.applies ? (float) bank.root.getChildElement (8)->getDoubleAttribute ("gain_1_1") : 0.9f);
        EXPECT_EQ (bank.currentPreset, 9);

        // Position 0 held and gain back to 0.2, so the next case starts from the same list; the
        // 0.3 edit of the third case is undone here.
        bank.holdPreset (0);
        bank.root.getChildElement (8)->setAttribute ("gain_1_1", "0.2");
    }
}
}
