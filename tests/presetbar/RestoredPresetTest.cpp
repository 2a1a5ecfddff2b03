// A session saved with the bar showing a preset, and reopened after another instance changed the
// shared list: the bar shows the preset that the session showed, wherever the list has it now,
// or none when it cannot be told apart - never the preset that happens to stand where the
// restored `preset` value points - and Delete removes only the preset shown. Reopening applies
// nothing and writes no parameter.

#include "PresetBarRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace plenvox::test
{
namespace
{
    /** The presets' names as the preset file holds them now. */
    std::vector<juce::String> namesInFile (const juce::File& file)
    {
        std::vector<juce::String> names;

        if (const auto document = juce::XmlDocument::parse (file))
            for (const auto* preset : document->getChildIterator())
                names.push_back (preset->getStringAttribute ("presetName"));

        return names;
    }

    enum class Reopen
    {
        restoreThenOpenEditor,   // a host reopening a session: the state first, the editor later
        restoreIntoOpenEditor,   // the host recalls the state while the editor shows
        restoreFromHostThread,   // the same, the state restored on a host's thread
        hostThreadTimerFirst,    // the same, the file watch ticking before the list hears of it
        presetAlreadyThere       // recalled while `preset` already holds the session's value
    };
}

TEST_F (PresetBarTest, RestoredSessionShowsThePresetItWasSavedWith)
{
    // The file at the session's save: the factory eight, then the user's presets (one with a
    // name that the state's XML has to escape).
    const std::vector<juce::String> userPresets { "Bright", juce::String::fromUTF8 ("W\xc3\xa4rme \"A\" & <B>"), "Twin", "Solo", "Twin" };

    struct Case
    {
        const char* name;
        int shownId;                               // the user's pick before the session is saved
        OtherBarEdit meanwhile;                    // another instance's change
        Reopen reopen;
        int expectedId;                            // 0: nothing shown
    };

    const auto saveOne = saveNamed ("Another's");
    const Case cases[] = {
        { "factory preset, one saved since", 8, saveOne, Reopen::restoreThenOpenEditor, 8 },
        { "user preset, one saved since", 10, saveOne, Reopen::restoreThenOpenEditor, 10 },
        { "user preset moved up by a deletion before it", 12, deleteAt (10), Reopen::restoreThenOpenEditor, 11 },
        { "user preset deleted since", 10, deleteAt (10), Reopen::restoreThenOpenEditor, 0 },
        { "its name twice elsewhere, its place gone", 13, deleteAt (12), Reopen::restoreThenOpenEditor, 0 },
        { "recalled into the open editor", 10, saveOne, Reopen::restoreIntoOpenEditor, 10 },
        { "recalled into the open editor from a host thread", 10, saveOne, Reopen::restoreFromHostThread, 10 },
        { "recalled from a host thread, moved up", 12, deleteAt (10), Reopen::restoreFromHostThread, 11 },
        { "recalled from a host thread, the file watch first", 10, saveOne, Reopen::hostThreadTimerFirst, 10 },
        { "recalled while `preset` already points to another preset", 10, saveOne, Reopen::presetAlreadyThere, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startOver();

        // The session: the user picks a preset in the list, tweaks a value, the host saves.
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();

        for (const auto& name : userPresets)
        {
            open();
            bar->saveWithName (name);
        }

        open();
        pick (c.shownId);
        const auto shownName = shownNames().at ((size_t) c.shownId - 1);
        set ("gain_1_1", 0.3f);
        juce::MemoryBlock session;
        processor->getStateInformation (session);
        const auto sessionValues = values();
        const auto sessionPreset = value ("preset");
        bar.reset();
        processor.reset();

        // Meanwhile another instance changes the shared list.
        {
            state::StateComponent otherBar (secondInstance().parameters, secondInstance().compareSlot, secondInstance().presetBank);
            c.meanwhile (otherBar);
            deliverMessages();
        }

        const auto namesBefore = namesInFile (presetsFile());

        // The session reopens in a new instance.
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        const auto restore = [&] { processor->setStateInformation (session.getData(), (int) session.getSize()); };

        switch (c.reopen)
        {
            case Reopen::restoreThenOpenEditor: restore(); open(); break;
            case Reopen::restoreIntoOpenEditor: open(); restore(); break;
            case Reopen::restoreFromHostThread: open(); std::thread (restore).join(); break;
            case Reopen::hostThreadTimerFirst:  open(); std::thread (restore).join(); bar->timerCallback(); break;
            case Reopen::presetAlreadyThere:
                set ("preset", sessionPreset);
                open();
                ASSERT_NE (bar->getPresetBox().getSelectedId(), c.shownId);
                restore();
                break;
        }

        deliverMessages();
        bar->timerCallback();
        deliverMessages();

        EXPECT_EQ (bar->getPresetBox().getSelectedId(), c.expectedId);
        EXPECT_EQ (processor->presetBank.currentPreset, c.expectedId);

        if (c.expectedId > 0)
        {
            EXPECT_EQ (bar->getPresetBox().getText(), shownName);
        }

        EXPECT_EQ (bar->getDeleteButton().isEnabled(), c.expectedId >= 9);
        EXPECT_EQ (values(), sessionValues);

        // The session saved again names the same preset.
        {
            juce::MemoryBlock again;
            processor->getStateInformation (again);
            const auto restoredAgain = std::make_unique<ZeziruverezUzAudioProcessor>();
            restoredAgain->setStateInformation (again.getData(), (int) again.getSize());
            state::StateComponent anotherBar (restoredAgain->parameters, restoredAgain->compareSlot, restoredAgain->presetBank);
            EXPECT_EQ (anotherBar.getPresetBox().getSelectedId(), c.expectedId);
        }

        // Delete removes the preset shown and no other.
        if (bar->getDeleteButton().isEnabled())
        {
            bar->getDeleteButton().triggerClick();
            deliverMessages();

            auto expected = namesBefore;
            expected.erase (expected.begin() + (c.expectedId - 1));
            EXPECT_EQ (namesInFile (presetsFile()), expected);
        }

        EXPECT_EQ (namesInFile (presetsFile()).size() + (c.expectedId >= 9 ? 1u : 0u), namesBefore.size());
    }
}

TEST_F (PresetBarTest, RestoredStateThatNamesNoPresetShowsNone)
{
    // States saved before they named presets, and states saved before any bar showed a preset,
    // hold only `preset`: a place in a list whose length then is unknown.
    const struct
    {
        const char* name;
        bool stripNames;
    } cases[] = {
        { "saved before states named presets", true },
        { "saved with `preset` moved by the host alone", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bar.reset();
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();

        if (c.stripNames)
        {
            open();
            pick (5);
            bar.reset();
        }
        else
        {
            set ("preset", presetValueOf (5, 8));
        }

        juce::MemoryBlock session;
        processor->getStateInformation (session);

        if (c.stripNames)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize());
            ASSERT_NE (xml, nullptr);
            ASSERT_TRUE (xml->hasAttribute ("presetName"));
            xml->removeAttribute ("presetName");
            xml->removeAttribute ("presetPosition");
            juce::AudioProcessor::copyXmlToBinary (*xml, session);
        }

        const auto sessionValues = values();
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        processor->setStateInformation (session.getData(), (int) session.getSize());
        open();
        deliverMessages();

        EXPECT_EQ (bar->getPresetBox().getSelectedId(), 0);
        EXPECT_EQ (processor->presetBank.currentPreset, 0);
        EXPECT_FALSE (bar->getDeleteButton().isEnabled());
        EXPECT_EQ (values(), sessionValues);
    }
}
}
