#include "editor/panels/StateComponent.h"

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <utility>

namespace state
{
namespace
{
    const juce::Colour barText { 0xffa9b0b7 };
    constexpr int firstDeletableId = 9; // positions 1 to 8 hold the factory presets
    constexpr int watchIntervalMs = 1000;
    constexpr const char* nothingSelectedText = "Load preset...";
    constexpr const char* fileUnreadableText = "Preset file unreadable";
}

StateComponent::StateComponent (juce::AudioProcessorValueTreeState& parametersToUse,
                                CompareSlot& compareSlotToUse,
                                PresetBank& presetBankToUse)
    : parameters (parametersToUse),
      compareSlot (compareSlotToUse),
      presetBank (presetBankToUse),
      seenStateRestores (presetBankToUse.getStateRestoreCount())
{
    startTimer (watchIntervalMs);

    addAndMakeVisible (bypassButton);
    bypassButton.setLookAndFeel (&bypassLookAndFeel);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "bypass", bypassButton);

    addAndMakeVisible (abButton);
    addAndMakeVisible (keepButton);
    abButton.addListener (this);
    keepButton.addListener (this);

    addAndMakeVisible (presetBox);
    presetBox.setTextWhenNothingSelected (nothingSelectedText);
    presetBox.setLookAndFeel (&stateLookAndFeel);
    refreshPresetList();

    // Selects the item that `preset` points to. The bar does not listen yet: opening the editor
    // applies nothing, it only takes the shown item as the current preset.
    if (auto* presetParameter = parameters.getParameter ("preset"))
        presetParameter->addListener (&presetReportCloses);

    presetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "preset", presetBox);
    bracketPresetReports();
    presetBank.holdPreset (presetBox.getSelectedId());
    presetBox.addListener (this);

    addAndMakeVisible (saveButton);
    saveButton.addListener (this);
    updateSaveEnabled();

    addAndMakeVisible (deleteButton);
    deleteButton.addListener (this);
    applyDeleteRule();

    // After a host state restore, the preset that the state named, not the item its `preset`
    // value points to now.
    showRestoredPreset (false);

    bypassButton.setColour (juce::ToggleButton::textColourId, barText);

    for (auto* button : { &abButton, &keepButton, &saveButton, &deleteButton })
    {
        button->setColour (juce::TextButton::textColourOffId, barText);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    }

    presetBox.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
}

StateComponent::~StateComponent()
{
    // The combo box and the dialog must not refer to the look-and-feel when it goes. A dialog
    // still open is dismissed with the bar: its callback finds the bar gone and saves nothing.
    presetBox.setLookAndFeel (nullptr);
    bypassButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    for (auto* window : { &saveDialog, &failureAlert })
    {
        if (*window != nullptr)
        {
            (*window)->setLookAndFeel (nullptr);
            window->reset();
        }
    }

    stopTimer();

    if (auto* presetParameter = parameters.getParameter ("preset"))
    {
        presetParameter->removeListener (&presetReportOpens);
        presetParameter->removeListener (&presetReportCloses);
    }
}

void StateComponent::bracketPresetReports()
{
    // Newer than the attachment, so that it hears each report first.
    if (auto* presetParameter = parameters.getParameter ("preset"))
    {
        presetParameter->removeListener (&presetReportOpens);
        presetParameter->addListener (&presetReportOpens);
    }
}

void StateComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void StateComponent::resized()
{
    // 13 equal units: Bypass 1, A-B 2, Keep 2, list 4, Save 2, Delete 2; each child inset by 2.
    const auto unit = getWidth() / 13;
    const auto height = getHeight();
    auto x = 0;

    const std::pair<juce::Component*, int> slices[] = {
        { &bypassButton, 1 }, { &abButton, 2 }, { &keepButton, 2 },
        { &presetBox, 4 },    { &saveButton, 2 }, { &deleteButton, 2 },
    };

    for (const auto& [child, units] : slices)
    {
        const auto width = units * unit;
        child->setBounds (x + 2, 2, juce::jmax (0, width - 4), juce::jmax (0, height - 4));
        x += width;
    }
}

void StateComponent::buttonClicked (juce::Button* button)
{
    if (button == &abButton)
        compareSlot.swap();
    else if (button == &keepButton)
        compareSlot.keep();
    else if (button == &saveButton)
        openSaveDialog();
    else if (button == &deleteButton)
        deleteSelectedPreset();
}

bool StateComponent::selectionFollowsPresetParameter() const
{
    // The attachment maps `preset` to the item at round (value x (N - 1)). The bar hears of a
    // selection before the attachment does (listeners run newest first), so while the user's
    // pick is being reported `preset` still maps to the previous item; when the attachment
    // itself moved the selection, `preset` already maps to it.
    const auto numItems = presetBox.getNumItems();
    const auto* presetParameter = parameters.getParameter ("preset");

    if (numItems == 0 || presetParameter == nullptr)
        return false;

    const auto mapped = juce::roundToInt (presetParameter->getValue() * (float) (numItems - 1));
    return mapped == presetBox.getSelectedItemIndex();
}

bool StateComponent::presetHoldsRestoredValue() const
{
    // The parameter's own value: the tree's copy of it may not have caught up while the
    // parameter reports a restore.
    const auto* presetParameter = parameters.getParameter ("preset");
    return presetParameter != nullptr
        && juce::roundToInt (presetParameter->convertFrom0to1 (presetParameter->getValue())) == presetBank.getRestoredPresetValue();
}

void StateComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &presetBox || ignoreSelectionChanges)
        return;

    const auto id = presetBox.getSelectedId();
    auto restores = presetBank.getStateRestoreCount();

    // A report of the restore itself: `preset` holds the value that the restore set. Another
    // value is a move of the host's made since, to be applied like any other.
    auto restored = restores != seenStateRestores && selectionFollowsPresetParameter() && presetHoldsRestoredValue();

    if (! restored)
    {
        // A host's move of `preset` on this thread is reported from inside the parameter's
        // listener call. A restore that another thread has under way by now sets `preset` too,
        // and cannot while that call lasts: the move gives way to the restore, and is applied
        // once that is in. A user's pick waits for it and is applied after it.
        const auto otherArrival = presetReportDepth > 0 ? PresetValueRule::OtherArrival::giveWay
                                                        : PresetValueRule::OtherArrival::wait;

        if (! presetBank.loadPreset (id, otherArrival))
        {
            deferHostMove();
            return;
        }

        presetBank.forgetRestoredPreset();
    }

    if (restored)
    {
        // `preset` moved because the host restored a saved state: the restored values are the
        // ones to keep, so the item is only taken as the current preset.
        seenStateRestores = restores;
        presetBank.holdPreset (id);
    }

    // A selection cleared from elsewhere: keep the attachment from selecting the first item
    // again and having it applied.
    if (id == 0)
        showNoSelection();

    updateSaveEnabled();
    applyDeleteRule();

    // This is the attachment reporting the restore: no other report of it is pending.
    if (restored)
        showRestoredPreset (false);
}

void StateComponent::deferHostMove()
{
    // Until the move is applied the list shows what is loaded; `preset` keeps the host's value.
    presetSetsBeforeDeferredMove = presetSetsElsewhere.load();
    restoresBeforeDeferredMove = presetBank.getStateRestoreCount();
    presetBox.setSelectedId (presetBank.currentPreset, juce::dontSendNotification);
    applyDeleteRule();

    if (std::exchange (hostMoveDeferred, true))
        return;

    juce::Component::SafePointer<StateComponent> bar (this);
    juce::MessageManager::callAsync ([bar]
    {
        if (bar != nullptr)
            bar->applyDeferredHostMove();
    });
}

void StateComponent::applyDeferredHostMove()
{
    hostMoveDeferred = false;

    // Set since on another thread (the restore, after the move; automation): that report of
    // `preset` stands for itself. Nor is it applied over a restore begun after it: the restore
    // under way at the move ends with the next mark, a later one begins with the mark after.
    const auto marksSince = presetBank.getStateRestoreCount() - restoresBeforeDeferredMove;
    const auto laterRestoreBegan = marksSince >= (PresetBank::isStateRestoreRunning (restoresBeforeDeferredMove) ? 2u : 1u);

    if (presetSetsElsewhere.load() != presetSetsBeforeDeferredMove || laterRestoreBegan)
        return;

    const auto* presetParameter = parameters.getParameter ("preset");
    const auto numItems = presetBox.getNumItems();

    if (presetParameter == nullptr || numItems == 0)
        return;

    // The preset that `preset` points to now: the host's last move on this thread, which came
    // after the restore had set `preset`. Applied again even if it is the one held before the
    // restore, whose values the restore replaced. Waiting for the restore is safe here, on the
    // message loop, outside any listener call.
    const auto id = presetBox.getItemId (juce::roundToInt (presetParameter->getValue() * (float) (numItems - 1)));
    presetBank.applyPreset (id, PresetValueRule::OtherArrival::wait);
    presetBank.forgetRestoredPreset();
    presetBox.setSelectedId (id, juce::dontSendNotification);
    updateSaveEnabled();
    applyDeleteRule();
}

void StateComponent::timerCallback()
{
    // A restore that left `preset` where it was reaches the list not at all, and one from a host
    // thread reaches it on a later message: the bar shows the restored preset now, and drops
    // what the attachment would still report of the restore, so that later moves of `preset`
    // are the host's automation.
    const auto restores = presetBank.getStateRestoreCount();

    if (! PresetBank::isStateRestoreRunning (restores) && restores != seenStateRestores)
        showRestoredPreset (true);

    const auto stamp = PresetFileStamp::read (presetBank.presetsFile);

    if (stamp == presetBank.lastSeenStamp)
        return;

    // The stamp is taken before the read, so that a write landing in between is read at the
    // next tick rather than missed.
    reloadPresetFile (presetBank.presetsFile, presetBank.root);
    presetBank.markFileAsSeen (stamp);
    afterListChange();
}

void StateComponent::refreshPresetList()
{
    presetBox.clear (juce::sendNotificationAsync);

    // What became of an unreadable file heads the list; headings take no id and no position.
    const auto unreadable = presetBank.isFileUnreadable();
    const auto keptAside = presetBank.getUnreadableFileKeptAside();

    if (unreadable)
        presetBox.addSectionHeading (fileUnreadableText);

    if (keptAside != juce::File())
        presetBox.addSectionHeading ("Unreadable preset file kept as " + keptAside.getFullPathName());

    presetBox.setTextWhenNothingSelected (unreadable && presetBank.root.getNumChildElements() == 0 ? fileUnreadableText
                                                                                                  : nothingSelectedText);

    auto id = 1;

    for (const auto* preset : presetBank.root.getChildIterator())
    {
        const auto name = preset->getStringAttribute ("presetName");
        presetBox.addItem (name.isEmpty() ? juce::String ("(Unnamed preset)") : name, id++);
    }
}

void StateComponent::updateSaveEnabled()
{
    const auto limit = parameters.getParameterRange ("preset").end;
    saveButton.setEnabled ((float) presetBank.root.getNumChildElements() <= limit);
}

void StateComponent::applyDeleteRule()
{
    // Delete removes the current preset: only while that is the one shown.
    const auto id = presetBox.getSelectedId();
    deleteButton.setEnabled (id >= firstDeletableId && id == presetBank.currentPreset);

    // Every change of the list or its selection ends here: a host state saved from now on names
    // the preset shown.
    presetBank.setShownPreset ({ id, id > 0 ? presetBox.getItemText (presetBox.getSelectedItemIndex()) : juce::String() });
}

void StateComponent::showRestoredPreset (bool dropPendingReports)
{
    const auto restores = presetBank.getStateRestoreCount();

    if (! PresetBank::isStateRestoreRunning (restores))
        seenStateRestores = restores;

    if (dropPendingReports)
    {
        // A new attachment has nothing of the restore left to report; it selects the item that
        // `preset` points to, which is not taken as a pick.
        const juce::ScopedValueSetter<bool> ignore (ignoreSelectionChanges, true);
        presetAttachment.reset();
        presetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "preset", presetBox);
        bracketPresetReports();
        presetBank.holdPreset (presetBox.getSelectedId());
    }

    // The parameter's own value: the tree's copy of it may not have caught up while the
    // parameter reports a restore.
    const auto* presetParameter = parameters.getParameter ("preset");
    const auto presetValue = presetParameter != nullptr ? juce::roundToInt (presetParameter->convertFrom0to1 (presetParameter->getValue())) : 0;
    const auto restored = presetBank.getRestoredPreset (presetValue);

    if (! restored.has_value())
    {
        updateSaveEnabled();
        applyDeleteRule();
        return;
    }

    // Shown without a report: `preset` keeps its restored value, nothing is applied.
    const auto id = findRestoredPreset (*restored);
    presetBox.setSelectedId (id, juce::dontSendNotification);
    presetBank.holdPreset (id);
    updateSaveEnabled();
    applyDeleteRule();
}

int StateComponent::findRestoredPreset (const PresetBank::ShownPreset& restored) const
{
    // Where the state had it, if it still stands there; else the one preset of that name; none
    // when the name is not in the list, or in it more than once.
    if (restored.position <= 0)
        return 0;

    if (restored.position <= presetBox.getNumItems() && presetBox.getItemText (restored.position - 1) == restored.name)
        return restored.position;

    auto found = 0;

    for (int index = 0; index < presetBox.getNumItems(); ++index)
    {
        if (presetBox.getItemText (index) == restored.name)
        {
            if (found != 0)
                return 0;

            found = presetBox.getItemId (index);
        }
    }

    return found;
}

void StateComponent::afterListChange()
{
    // The preset held as current, wherever the list has it now; none when it is gone or cannot
    // be told apart. The attachment makes `preset` point to the item selected.
    presetBank.forgetRestoredPreset();
    refreshPresetList();

    if (const auto id = presetBank.findHeldPresetAfterReload(); id > 0)
        presetBox.setSelectedId (id, juce::sendNotificationAsync);
    else
        showNoSelection();

    updateSaveEnabled();
    applyDeleteRule();
}

void StateComponent::showNoSelection()
{
    // With nothing selected the attachment writes `preset` = 0, and a write of 0 makes it select
    // the first item again - which would then be applied as a preset. So the bar writes the 0
    // itself, ignores the attachment's reselection, and clears the selection once more.
    presetBank.forgetRestoredPreset();
    presetBank.holdPreset (0);
    presetBox.setSelectedId (0, juce::dontSendNotification);

    if (auto* presetParameter = parameters.getParameter ("preset"))
    {
        const juce::ScopedValueSetter<bool> ignore (ignoreSelectionChanges, true);

        if (presetParameter->getValue() != 0.0f)
        {
            presetParameter->beginChangeGesture();
            presetParameter->setValueNotifyingHost (0.0f);
            presetParameter->endChangeGesture();
        }
    }

    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void StateComponent::openSaveDialog()
{
    if (saveDialog != nullptr)
    {
        saveDialog->toFront (true);
        return;
    }

    saveDialog = std::make_unique<juce::AlertWindow> ("Save preset...", juce::String(), juce::MessageBoxIconType::NoIcon, nullptr);
    saveDialog->setLookAndFeel (&stateLookAndFeel);
    saveDialog->setColour (juce::AlertWindow::backgroundColourId, juce::Colours::black);
    saveDialog->addTextEditor ("presetEditorID", "Enter preset name", juce::String(), false);

    if (auto* nameEditor = saveDialog->getTextEditor ("presetEditorID"))
        nameEditor->setInputRestrictions (maxPresetNameLength);

    saveDialog->addButton ("OK", saveConfirmed, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", saveCancelled, juce::KeyPress (juce::KeyPress::escapeKey));

    // No modal loop: the result arrives through the callback, which must find the bar alive.
    juce::Component::SafePointer<StateComponent> bar (this);
    saveDialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create ([bar] (int result)
                                 {
                                     if (bar != nullptr)
                                         bar->finishSaveDialog (result);
                                 }),
                                 false);
}

void StateComponent::finishSaveDialog (int result)
{
    if (saveDialog == nullptr)
        return;

    const auto name = saveDialog->getTextEditorContents ("presetEditorID");
    saveDialog->setLookAndFeel (nullptr);
    saveDialog.reset();

    if (result == saveConfirmed)
        saveWithName (name);
}

void StateComponent::saveWithName (const juce::String& name)
{
    auto& root = presetBank.root;
    const auto& file = presetBank.presetsFile;
    const juce::XmlElement before (root);
    auto result = juce::Result::ok();

    if (name.length() > maxPresetNameLength)
    {
        result = juce::Result::fail ("The preset name is too long (" + juce::String (name.length()) + " characters; at most "
                                     + juce::String (maxPresetNameLength) + ").");
    }
    else
    {
        // Reload, append and write as one step against every other instance's Save and Delete.
        // The wait for another instance's lock is short: the window never freezes.
        const PresetFileLock lock (file, PresetFileLock::messageThreadTimeoutMs);

        if (lock.isLocked())
        {
            reloadPresetFile (file, root);
            presetBank.prepareListForSave();
            const auto count = root.getNumChildElements();

            // The limit holds for the list as the file has it now: another instance may have
            // filled it since this one's list was read.
            if ((float) count > parameters.getParameterRange ("preset").end)
            {
                result = juce::Result::fail ("The preset list is full: it holds " + juce::String (count)
                                             + " presets. Delete one to save another.");
            }
            else
            {
                auto* preset = root.createNewChildElement ("preset" + juce::String (count + 1));
                storeParametersInPreset (presetBank.processor, *preset);
                preset->setAttribute ("presetName", name);

                result = writePresetFile (root, file);

                // Held as the file has it now, read back under the lock, so that later reloads
                // find it by what they read.
                if (result.wasOk())
                {
                    reloadPresetFile (file, root);
                    presetBank.holdPreset (count + 1);
                }
            }
        }
        else
        {
            result = juce::Result::fail (lock.getFailureReason());
        }
    }

    if (result.failed())
    {
        // Not written, so not shown: the list goes back to what the file holds.
        root = before;
        reloadPresetFile (file, root);
    }

    afterListChange();

    if (result.failed())
        showFailure ("Preset not saved", result.getErrorMessage());
}

void StateComponent::deleteSelectedPreset()
{
    auto& root = presetBank.root;
    const auto& file = presetBank.presetsFile;
    const auto name = presetBox.getText();
    auto removed = false;
    auto result = juce::Result::ok();

    {
        const PresetFileLock lock (file, PresetFileLock::messageThreadTimeoutMs);

        if (lock.isLocked())
        {
            // Another instance may have changed the file since the list was filled: the preset
            // shown is found again in the file as it is now, by its name and values. A file that
            // cannot be read is taken to hold what the bar shows.
            juce::XmlElement current (root);
            reloadPresetFile (file, current);
            const auto position = presetBank.findHeldPreset (current);

            if (position == PresetBank::ambiguousPreset)
                result = juce::Result::fail ("The preset file now holds \"" + name + "\" more than once, alike in every value, "
                                             "so the one shown cannot be told apart. Nothing was deleted.");
            else if (position == 0)
                result = juce::Result::fail ("\"" + name + "\" is no longer in the preset file: another instance deleted or "
                                             "changed it. Nothing was deleted.");
            else if (position < firstDeletableId)
                result = juce::Result::fail ("\"" + name + "\" now stands among the factory presets, which cannot be deleted. "
                                             "Nothing was deleted.");
            else
            {
                current.removeChildElement (current.getChildElement (position - 1), true);
                result = writePresetFile (current, file);
                removed = result.wasOk();

                if (removed)
                    root = current;
            }
        }
        else
        {
            result = juce::Result::fail (lock.getFailureReason());
        }
    }

    if (removed)
    {
        // The parameters keep the deleted preset's values; nothing is selected.
        showNoSelection();
        refreshPresetList();
        updateSaveEnabled();
        applyDeleteRule();
    }
    else
    {
        // Nothing deleted: the list shows what the file holds, the preset shown still selected
        // wherever it stands.
        reloadPresetFile (file, root);
        afterListChange();
    }

    if (result.failed())
        showFailure ("Preset not deleted", result.getErrorMessage());
}

void StateComponent::showFailure (const juce::String& title, const juce::String& reason)
{
    // An alert belongs to an editor on screen: a bar that is not (closed meanwhile, or a rig
    // off the desktop) has nobody to tell.
    if (! isShowing())
        return;

    if (failureAlert != nullptr)
    {
        failureAlert->setLookAndFeel (nullptr);
        failureAlert.reset();
    }

    // In the save dialog's style: the bar's look-and-feel on black.
    failureAlert = std::make_unique<juce::AlertWindow> (title, reason, juce::MessageBoxIconType::NoIcon, this);
    failureAlert->setLookAndFeel (&stateLookAndFeel);
    failureAlert->setColour (juce::AlertWindow::backgroundColourId, juce::Colours::black);
    failureAlert->setColour (juce::AlertWindow::textColourId, barText);
    failureAlert->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));

    // What a screen reader reads out, besides the title.
    failureAlert->setDescription (reason);

    // No modal loop, as for the save dialog: OK (or Return, or Escape) closes it.
    // The callback closes its own alert only: one that replaced it meanwhile stays.
    juce::Component::SafePointer<StateComponent> bar (this);
    failureAlert->enterModalState (true,
                                   juce::ModalCallbackFunction::create ([bar, alert = failureAlert.get()] (int)
                                   {
                                       if (bar != nullptr && bar->failureAlert.get() == alert)
                                       {
                                           bar->failureAlert->setLookAndFeel (nullptr);
                                           bar->failureAlert.reset();
                                       }
                                   }),
                                   false);
}
}
