// The real save dialog on a (virtual) display: it opens without a modal loop, only OK or Return
// saves, and every other way of closing it - Cancel, Escape, a dismissal from outside, the
// editor closing while it is open - saves nothing and leaves nothing behind.

#include "PresetBarRig.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include <gtest/gtest.h>

namespace plenvox::test
{
TEST_F (PresetBarTest, SaveDialogSavesOnlyThroughOk)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();

    installHostLikeXErrorHandler();

    enum class Close { okButton, returnKey, cancelButton, escapeKey, dismissedFromOutside, editorClosed };

    struct Case
    {
        const char* name;
        Close close;
        bool saves;
    };

    const Case cases[] = {
        { "OK button", Close::okButton, true },
        { "Return key", Close::returnKey, true },
        { "Cancel button", Close::cancelButton, false },
        { "Escape key", Close::escapeKey, false },
        { "dismissed from outside", Close::dismissedFromOutside, false },
        { "editor closed while open", Close::editorClosed, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bar.reset();
        processor.reset();
        ASSERT_TRUE (presetsFile().deleteFile() || ! presetsFile().exists());
        open();

        bar->getSaveButton().triggerClick();
        deliverMessages();

        auto* dialog = bar->getSaveDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->isCurrentlyModal());
        EXPECT_EQ (dialog->getName(), "Save preset...");
        EXPECT_EQ (dialog->getTextEditorContents ("presetEditorID"), "Enter preset name");
        ASSERT_NE (findButton (*dialog, "OK"), nullptr);
        ASSERT_NE (findButton (*dialog, "Cancel"), nullptr);

        dialog->getTextEditor ("presetEditorID")->setText ("Typed in the dialog");
        auto& asComponent = static_cast<juce::Component&> (*dialog);

        switch (c.close)
        {
            case Close::okButton:             findButton (*dialog, "OK")->triggerClick(); break;
            case Close::returnKey:            asComponent.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); break;
            case Close::cancelButton:         findButton (*dialog, "Cancel")->triggerClick(); break;
            case Close::escapeKey:            asComponent.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case Close::dismissedFromOutside: dialog->exitModalState (0); break;
            case Close::editorClosed:         bar.reset(); break;
        }
        deliverMessages();

        if (bar != nullptr)
        {
            EXPECT_EQ (bar->getSaveDialog(), nullptr);
        }

        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

        const auto file = readFile();
        ASSERT_NE (file, nullptr);
        EXPECT_EQ (file->getNumChildElements(), c.saves ? 9 : 8);

        if (c.saves)
        {
            EXPECT_EQ (file->getChildElement (8)->getStringAttribute ("presetName"), "Typed in the dialog");
        }
    }
}

// The dialog takes names of up to 256 characters: typing or pasting more keeps the first 256,
// and OK saves exactly those.
TEST_F (PresetBarTest, SaveDialogTakesNamesOfUpTo256Characters)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();

    installHostLikeXErrorHandler();
    open();

    bar->getSaveButton().triggerClick();
    deliverMessages();

    auto* dialog = bar->getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    auto* editor = dialog->getTextEditor ("presetEditorID");
    ASSERT_NE (editor, nullptr);

    // As a paste arrives: over the selected text, at once.
    editor->selectAll();
    editor->insertTextAtCaret (juce::String::repeatedString ("p", 300));
    EXPECT_EQ (editor->getText().length(), maxPresetNameLength);

    findButton (*dialog, "OK")->triggerClick();
    deliverMessages();

    const auto file = readFile();
    ASSERT_NE (file, nullptr);
    ASSERT_EQ (file->getNumChildElements(), 9);
    EXPECT_EQ (file->getChildElement (8)->getStringAttribute ("presetName"), juce::String::repeatedString ("p", maxPresetNameLength));
}
}
