// Several processes, each an instance with its real preset bar over one shared preset file, save,
// pick, delete and reload at random at the same time. Every Save and Delete is counted against
// the file at the end: each preset saved is there, or some instance's user asked to delete it;
// nothing else is gone and nothing else is there. Every selection is checked against what that
// instance loaded: after each step the list shows the preset last loaded wherever it stands, or
// nothing once it is gone, with its values in force; Delete is enabled only then.

#include "PresetBarRig.h"

#include "helpers/ProgramCopies.h"
#include "helpers/SeededRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace plenvox::test
{
namespace
{
    constexpr int rounds = 3;
    constexpr int processes = 4;
    constexpr int stepsPerProcess = 80;
    constexpr int numFactoryPresets = 8;
    constexpr const char* oneInstanceTest = "PresetBarRaceTest.OneInstanceOfTheRace";

    // How the parent hands a copy of this program its place in the race.
    constexpr const char* homeVariable = "PLENVOX_PRESET_RACE_HOME";
    constexpr const char* indexVariable = "PLENVOX_PRESET_RACE_INDEX";
    constexpr const char* seedVariable = "PLENVOX_PRESET_RACE_SEED";

    juce::File logOf (const juce::File& home, int index)
    {
        return home.getChildFile ("race-" + juce::String (index) + ".log");
    }

    // The entries of the copies' logs that start with `kind` ("saved ", "deleting ").
    std::multiset<juce::String> entries (const juce::File& home, const juce::String& kind)
    {
        std::multiset<juce::String> found;

        for (int index = 0; index < processes; ++index)
        {
            juce::StringArray lines;
            lines.addLines (logOf (home, index).loadFileAsString());

            for (const auto& line : lines)
                if (line.startsWith (kind))
                    found.insert (line.substring (kind.length()));
        }

        return found;
    }
}

class PresetBarRaceTest : public PresetBarTest
{
protected:
    /** After each step: the list shows the preset that this instance loaded last, wherever the
        list has it, or nothing when it is gone; its values are in force unless the user has
        edited them since (a Save that failed leaves its edit, as it would for a person). */
    void expectShowsWhatWasLoaded (const juce::String& loaded, bool edited, int step)
    {
        const auto names = namesIn (processor->presetBank.root);
        const auto expected = loaded.isEmpty() ? 0 : names.indexOf (loaded) + 1;
        ASSERT_EQ (names.indexOf (loaded, false, expected), -1) << "names are unique in the race";

        EXPECT_EQ (bar->getPresetBox().getSelectedId(), expected) << "step " << step << ", loaded \"" << loaded << "\"";
        EXPECT_EQ (bar->getDeleteButton().isEnabled(), expected > numFactoryPresets) << "step " << step;

        if (expected > 0)
        {
            const auto* preset = processor->presetBank.root.getChildElement (expected - 1);

            if (! edited && preset->hasAttribute ("gain_1_1"))
            {
                EXPECT_NEAR (value ("gain_1_1"), preset->getDoubleAttribute ("gain_1_1"), 1.0e-6) << "step " << step;
            }
        }
    }
};

// One instance of the race; run only as a copy started by the test below.
TEST_F (PresetBarRaceTest, OneInstanceOfTheRace)
{
    const auto sharedHome = juce::SystemStats::getEnvironmentVariable (homeVariable, {});

    if (sharedHome.isEmpty())
        GTEST_SKIP() << "runs as one of the processes that the race starts";

    const auto index = juce::SystemStats::getEnvironmentVariable (indexVariable, "0").getIntValue();
    ::setenv ("HOME", sharedHome.toRawUTF8(), 1);
    juce::FileOutputStream log (logOf (juce::File (sharedHome), index));
    ASSERT_TRUE (log.openedOk());

    open();
    SeededRandom random ((std::uint64_t) juce::SystemStats::getEnvironmentVariable (seedVariable, "1").getLargeIntValue());
    juce::String loaded = bar->getPresetBox().getText();
    auto edited = false;

    for (int step = 0; step < stepsPerProcess; ++step)
    {
        const auto action = random.nextInt (0, 9);

        if (action < 3)
        {
            // Save: shown at once when it went through; otherwise the file was busy or full.
            const auto name = "p" + juce::String (index) + "-" + juce::String (step);
            set ("gain_1_1", (float) random.nextDouble());
            bar->saveWithName (name);

            // A Save that did not go through (the file busy for longer than the bar waits, as
            // often happens with four processes under a sanitizer) leaves the edit in force.
            edited = bar->getPresetBox().getText() != name;

            if (! edited)
            {
                loaded = name;
                log << "saved " << name << "\n";
                log.flush();
            }
        }
        else if (action < 5)
        {
            // Picking the preset shown again applies nothing, so an edit stays in force; any
            // other pick applies the picked preset.
            pick (random.nextInt (1, bar->getPresetBox().getNumItems()));
            const auto picked = bar->getPresetBox().getText();
            edited = edited && picked == loaded;
            loaded = picked;
        }
        else if (action < 7)
        {
            if (bar->getDeleteButton().isEnabled())
            {
                // Logged before the click: the parent counts a preset as rightly gone only when
                // some instance's user asked for it.
                log << "deleting " << bar->getPresetBox().getText() << "\n";
                log.flush();
                bar->getDeleteButton().triggerClick();
            }
        }
        else
        {
            bar->timerCallback();
        }

        deliverMessages();
        expectShowsWhatWasLoaded (loaded, edited, step);

        if (HasFatalFailure())
            return;
    }
}

TEST_F (PresetBarRaceTest, SeveralProcessesLoseNoEditAndShowOnlyWhatTheyLoaded)
{
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        // Each round over a new shared folder, with the factory file in it.
        const auto sharedHome = home.get().getChildFile ("round-" + juce::String (round));
        ASSERT_TRUE (sharedHome.createDirectory());
        ::setenv ("HOME", sharedHome.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        processor.reset();
        const auto factoryNames = namesIn (*readFile());
        ASSERT_EQ (factoryNames.size(), numFactoryPresets);

        std::vector<std::vector<std::string>> environments;

        for (int index = 0; index < processes; ++index)
            environments.push_back ({ std::string (homeVariable) + "=" + sharedHome.getFullPathName().toStdString(),
                                      std::string (indexVariable) + "=" + std::to_string (index),
                                      std::string (seedVariable) + "=" + std::to_string (round * processes + index + 1) });

        const auto statuses = runProgramCopies (oneInstanceTest, environments, std::chrono::minutes (5));

        for (size_t i = 0; i < statuses.size(); ++i)
            EXPECT_EQ (statuses[i], 0) << "instance " << i << ": " << describeCopyExit (statuses[i]);

        const auto saved = entries (sharedHome, "saved ");
        const auto deleting = entries (sharedHome, "deleting ");
        const auto names = namesIn (*readFile());
        ASSERT_GE (names.size(), numFactoryPresets);

        // The factory presets stay where they were.
        for (int i = 0; i < numFactoryPresets; ++i)
            EXPECT_EQ (names[i], factoryNames[i]);

        // Every preset in the file was saved once by some instance, and stands there once.
        for (int i = numFactoryPresets; i < names.size(); ++i)
        {
            EXPECT_EQ (saved.count (names[i]), 1u) << names[i] << " is in the file but no instance saved it";
            EXPECT_EQ (names.indexOf (names[i]), i) << names[i] << " stands in the file twice";
        }

        // Every preset saved is there, unless some instance's user asked to delete it.
        auto gone = 0;

        for (const auto& name : saved)
        {
            if (! names.contains (name))
            {
                ++gone;
                EXPECT_GE (deleting.count (name), 1u) << name << " is gone though nobody deleted it";
            }
        }

        EXPECT_EQ (names.size() - numFactoryPresets, (int) saved.size() - gone);
        EXPECT_GT (saved.size(), 0u) << "no Save went through: the race raced nothing";
        EXPECT_GT (gone, 0) << "no Delete went through: the race raced nothing";
    }
}
}
