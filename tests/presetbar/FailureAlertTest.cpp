// A Save or Delete that fails says why, on a (virtual) display: a short alert in the save
// dialog's style over the open editor, with the reason (the lock held by another instance past
// its timeout, something else where the lock belongs, a full disk); the file stays as it was and
// the list shows what it holds; OK closes the alert.

#include "PresetBarRig.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include "editor/panels/StateLookAndFeel.h"
#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

namespace plenvox::test
{
namespace
{
    // Holds the preset file's flock() from another open file description, as another instance
    // of the plug-in would, for as long as it lives.
    struct LockHeldElsewhere
    {
        explicit LockHeldElsewhere (const juce::File& presetsFile)
            : descriptor (::open (PresetFileLock::getLockFileFor (presetsFile).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
        {
            EXPECT_EQ (::flock (descriptor, LOCK_EX), 0);
        }

        ~LockHeldElsewhere() { ::close (descriptor); }

        int descriptor;
    };
}

TEST_F (PresetBarTest, AFailedSaveOrDeleteShowsWhy)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();
    installHostLikeXErrorHandler();

    enum class Edit { save, deleteSelected };

    struct Case
    {
        const char* name;
        Edit edit;
        // Makes the edit fail; what it returns lives until the edit is done.
        std::function<std::shared_ptr<void> (const juce::File& presetsFile)> makeItFail;
        const char* title;
        const char* reason;
    };

    const auto fullDisk = [] (const juce::File& presetsFile) -> std::shared_ptr<void>
    {
        auto disk = std::make_shared<NearlyFullDisk> (FullDiskKind::injectedShortWrite, presetsFile.getParentDirectory());
        disk->leaveFree (0);
        return disk;
    };

    const auto folderAtTheLock = [] (const juce::File& presetsFile) -> std::shared_ptr<void>
    {
        const auto lockFile = PresetFileLock::getLockFileFor (presetsFile);
        EXPECT_TRUE (lockFile.deleteFile());
        EXPECT_TRUE (lockFile.createDirectory().wasOk());
        return std::shared_ptr<void> (nullptr, [lockFile] (void*) { lockFile.deleteRecursively(); });
    };

    const auto lockHeld = [] (const juce::File& presetsFile) -> std::shared_ptr<void>
    {
        return std::make_shared<LockHeldElsewhere> (presetsFile);
    };

    const Case cases[] = {
        { "Save on a full disk", Edit::save, fullDisk, "Preset not saved", "The disk is full." },
        { "Delete on a full disk", Edit::deleteSelected, fullDisk, "Preset not deleted", "The disk is full." },
        { "Save with a folder where the lock belongs", Edit::save, folderAtTheLock, "Preset not saved", "stands where the preset file's lock belongs" },
        { "Save with the lock held elsewhere past its timeout", Edit::save, lockHeld, "Preset not saved", "The preset file is busy" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bar.reset();
        processor.reset();
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        writePresetFileWith (10);
        processor->presetBank.root = *readFile();
        open();
        pick (10);

        // On screen, as the editor is: the alert belongs to a bar that is showing.
        bar->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        bar->setVisible (true);
        deliverMessages();
        ASSERT_NE (bar->getPeer(), nullptr);
        ASSERT_TRUE (bar->isShowing());

        const auto bytesBefore = readBytes (presetsFile());
        const auto namesBefore = shownNames();

        {
            const auto failing = c.makeItFail (presetsFile());

            if (c.edit == Edit::save)
                bar->saveWithName ("Never written");
            else
                bar->getDeleteButton().triggerClick(); // a click is delivered as a message

            deliverMessages();
        }

        auto* alert = bar->getFailureAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_NE (alert->getPeer(), nullptr);
        EXPECT_TRUE (alert->isCurrentlyModal());
        EXPECT_EQ (alert->getName(), c.title);
        EXPECT_TRUE (alert->getDescription().contains (c.reason)) << alert->getDescription();
        EXPECT_NE (dynamic_cast<state::StateLookAndFeel*> (&alert->getLookAndFeel()), nullptr);
        EXPECT_EQ (alert->findColour (juce::AlertWindow::backgroundColourId), juce::Colours::black);

        EXPECT_TRUE (readBytes (presetsFile()) == bytesBefore) << "the file changed";
        EXPECT_EQ (shownNames(), namesBefore);

        auto* ok = findButton (*alert, "OK");
        ASSERT_NE (ok, nullptr);
        ok->triggerClick();
        deliverMessages();
        EXPECT_EQ (bar->getFailureAlert(), nullptr);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

// A Save that succeeds shows nothing.
TEST_F (PresetBarTest, ASuccessfulSaveShowsNoAlert)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();
    installHostLikeXErrorHandler();

    open();
    bar->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    bar->setVisible (true);
    deliverMessages();

    bar->saveWithName ("Kept");
    deliverMessages();

    EXPECT_EQ (bar->getFailureAlert(), nullptr);
    EXPECT_EQ (shownNames().back(), "Kept");
}
}
