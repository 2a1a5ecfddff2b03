// A preset file that cannot be read at start-up (cut short, emptied, not XML, a document of
// another kind than the preset list) or that holds no presets: the list says what it found, and
// a Save through the real dialog keeps the unreadable file aside, starts the new file with the
// factory presets and puts the new preset after them, where Delete can remove it again.

#include "PresetBarRig.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include <gtest/gtest.h>

#include <functional>

namespace plenvox::test
{
namespace
{
    /** The headings that the list's drop-down shows above its items. */
    std::vector<juce::String> headings (juce::ComboBox& box)
    {
        std::vector<juce::String> texts;

        for (juce::PopupMenu::MenuItemIterator item (*box.getRootMenu()); item.next();)
            if (item.getItem().isSectionHeader)
                texts.push_back (item.getItem().text);

        return texts;
    }

    /** The presets' names as a file's document holds them. */
    std::vector<juce::String> namesIn (const juce::XmlElement* document)
    {
        std::vector<juce::String> names;

        if (document != nullptr)
            for (const auto* preset : document->getChildIterator())
                names.push_back (preset->getStringAttribute ("presetName"));

        return names;
    }

    /** The factory names as documented, then `more`. */
    std::vector<juce::String> factoryNamesAnd (std::vector<juce::String> more)
    {
        std::vector<juce::String> names;

        for (const auto& preset : documentedFactoryPresets())
            names.push_back (preset.valueOf ("presetName"));

        names.insert (names.end(), more.begin(), more.end());
        return names;
    }
}

TEST_F (PresetBarTest, UnreadableFileIsNamedInTheListAndSaveStartsAgainWithTheFactoryPresets)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();

    installHostLikeXErrorHandler();

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock (const juce::MemoryBlock& factoryFile)> damage;
        bool unreadable, keptAside;
    };

    const Case cases[] = {
        { "cut in half", [] (const juce::MemoryBlock& f) { return juce::MemoryBlock (f.getData(), f.getSize() / 2); }, true, true },
        { "emptied", [] (const juce::MemoryBlock&) { return juce::MemoryBlock(); }, true, false },
        { "not XML", [] (const juce::MemoryBlock&) { return juce::MemoryBlock ("no presets here", 15); }, true, true },
        { "a document of another kind", [] (const juce::MemoryBlock&) {
              const std::string config = "<!-- my notes --><CONFIG><window w=\"3\"/><item a=\"1\">text</item></CONFIG>";
              return juce::MemoryBlock (config.data(), config.size()); }, true, true },
        { "a document without presets", [] (const juce::MemoryBlock&) { return juce::MemoryBlock ("<PRESETS/>", 10); }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bar.reset();
        processor.reset();
        ASSERT_TRUE (presetsFile().getParentDirectory().deleteRecursively());

        // The factory file as a first start writes it, then damaged before the next start.
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        processor.reset();
        juce::MemoryBlock factoryFile;
        ASSERT_TRUE (presetsFile().loadFileAsData (factoryFile));
        const auto damaged = c.damage (factoryFile);
        {
            // Written in place, so that an empty file stays a file.
            juce::FileOutputStream out (presetsFile());
            ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
            ASSERT_TRUE (damaged.isEmpty() || out.write (damaged.getData(), damaged.getSize()));
        }
        ASSERT_EQ (presetsFile().getSize(), (juce::int64) damaged.getSize());

        open();
        deliverMessages();

        EXPECT_TRUE (shownNames().empty());
        EXPECT_EQ (headings (bar->getPresetBox()), c.unreadable ? std::vector<juce::String> { "Preset file unreadable" }
                                                               : std::vector<juce::String>());
        EXPECT_EQ (bar->getPresetBox().getTextWhenNothingSelected(), juce::String (c.unreadable ? "Preset file unreadable" : "Load preset..."));
        EXPECT_FALSE (bar->getDeleteButton().isEnabled());
        ASSERT_TRUE (bar->getSaveButton().isEnabled());

        // Save through the dialog, as the user does.
        bar->getSaveButton().triggerClick();
        deliverMessages();
        auto* dialog = bar->getSaveDialog();
        ASSERT_NE (dialog, nullptr);
        dialog->getTextEditor ("presetEditorID")->setText ("Mine");
        findButton (*dialog, "OK")->triggerClick();
        deliverMessages();

        const auto file = readFile();
        EXPECT_EQ (namesIn (file.get()), factoryNamesAnd ({ "Mine" }));
        EXPECT_EQ (shownNames(), factoryNamesAnd ({ "Mine" }));
        EXPECT_EQ (bar->getPresetBox().getSelectedId(), 9);
        EXPECT_FLOAT_EQ (value ("preset"), 1.0f);
        EXPECT_TRUE (bar->getDeleteButton().isEnabled());

        // The damaged file, byte for byte, beside the new one, and the list says where.
        const auto aside = presetsFile().getSiblingFile ("presets_unreadable.xml");
        EXPECT_EQ (aside.existsAsFile(), c.keptAside);

        if (c.keptAside)
        {
            juce::MemoryBlock kept;
            EXPECT_TRUE (aside.loadFileAsData (kept));
            EXPECT_EQ (kept, damaged);
        }

        const auto expectedHeadings = c.keptAside ? std::vector<juce::String> { "Unreadable preset file kept as " + aside.getFullPathName() }
                                                  : std::vector<juce::String>();
        EXPECT_EQ (headings (bar->getPresetBox()), expectedHeadings);

        // The file watch reads the new file back: the list stays as it is.
        bar->timerCallback();
        deliverMessages();
        EXPECT_EQ (shownNames(), factoryNamesAnd ({ "Mine" }));
        EXPECT_EQ (headings (bar->getPresetBox()), expectedHeadings);

        // The new preset is the user's own: Delete removes it and leaves the factory presets.
        bar->getDeleteButton().triggerClick();
        deliverMessages();

        const auto afterDelete = readFile();
        EXPECT_EQ (namesIn (afterDelete.get()), factoryNamesAnd ({}));
        EXPECT_EQ (shownNames(), factoryNamesAnd ({}));
    }
}

TEST_F (PresetBarTest, FileDamagedUnderAnOpenListKeepsTheListAndSaysSo)
{
    // The list read before the damage stays; Save appends to it and keeps the damaged file aside.
    open();
    ASSERT_TRUE (presetsFile().replaceWithText ("<PRESETS><preset1 presetName=\"cut"));

    bar->timerCallback();
    deliverMessages();

    EXPECT_EQ (shownNames(), factoryNamesAnd ({}));
    EXPECT_EQ (headings (bar->getPresetBox()), std::vector<juce::String> { "Preset file unreadable" });

    bar->saveWithName ("After the damage");
    deliverMessages();

    const auto aside = presetsFile().getSiblingFile ("presets_unreadable.xml");
    EXPECT_EQ (aside.loadFileAsString(), "<PRESETS><preset1 presetName=\"cut");
    EXPECT_EQ (namesIn (readFile().get()), factoryNamesAnd ({ "After the damage" }));
    EXPECT_EQ (headings (bar->getPresetBox()), std::vector<juce::String> { "Unreadable preset file kept as " + aside.getFullPathName() });
}
}
