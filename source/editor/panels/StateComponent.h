#pragma once

#include "editor/panels/CompactToggleLookAndFeel.h"
#include "editor/panels/StateLookAndFeel.h"
#include "presets/CompareSlot.h"
#include "presets/PresetBank.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace state
{
/** The preset bar across the top of the editor: "Bypass", the compare slot's "A-B" and "Keep",
    the preset list bound to the `preset` parameter, "Save preset" and "Delete preset", and a
    one-second watch of the shared preset file.

    The list's item ids are preset positions (1 = first child of the bank's root), and `preset`
    is a place in the list; but the preset shown as loaded is held by its name and values
    (PresetBank::holdPreset): after every reload the list shows it wherever it stands now, or
    none (Delete disabled) when it is gone or cannot be told apart from another. Opening the
    bar applies nothing; a preset is applied when the user picks it, or when the host moves
    `preset` - but never when `preset` only moved because the host restored a saved state, so a
    session reopened with the editor showing keeps exactly the values it was saved with. After
    such a restore the bar shows the preset that the state named (see PresetBank::ShownPreset),
    wherever the list has it by then, or none when it cannot be told apart: never the preset that
    happens to stand where the restored `preset` value points now.

    Save and Delete edit the file shared by every instance under the preset file's lock: Save
    re-reads it, checks the preset limit on the list it read, appends and shows the new preset;
    Delete re-reads it and removes the preset shown, found again by its name and values, and
    nothing when it is gone or cannot be told apart. A Delete that removes nothing keeps the
    selection where the preset still stands. Neither waits long for the lock
    (PresetFileLock::messageThreadTimeoutMs): while another instance holds it, the edit fails as
    busy and the user tries again. The save dialog is asynchronous (no modal
    loop inside a host) and takes names of up to `maxPresetNameLength` characters; only its OK
    button (or Return) saves, and it dies with the bar. A Save or Delete that fails (the file
    busy, the list full, a name too long, a folder that cannot be written, a full disk...) says
    why in a short alert in the same style, also without a modal loop; the list then shows what
    the file holds.

    Threading: message thread only. The preset bank and the compare slot are the processor's and
    outlive the bar; parameter changes reach the audio thread through the tree's atomics. A
    host's move of `preset` on the message thread reaches the bar inside the parameter's listener
    call: a preset it applies there gives way to a host state restore that another thread has
    under way (which sets `preset` too, so waiting for it could wait for ever). Such a move is
    posted to the message loop and applied there once the restore is in, unless the restore set
    `preset` after it or a later restore began; until then the list shows what is loaded. The count of
    `preset`'s sets on other threads is the one member touched off the message thread (atomic).
*/
class StateComponent : public juce::Component,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener,
                       public juce::Timer
{
public:
    StateComponent (juce::AudioProcessorValueTreeState& parameters, CompareSlot& compareSlot, PresetBank& presetBank);
    ~StateComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void timerCallback() override;

    /** Refills the list from the bank's presets: id = position, text = name. Headings above
        the items say when the preset file cannot be read, and where a write kept such a file
        aside; with an unreadable file and no presets the empty list says so too. */
    void refreshPresetList();

    /** Save is enabled while the bank holds no more presets than the top of `preset`'s range. */
    void updateSaveEnabled();

    /** What the save dialog's OK does with the name typed: merges a new preset holding the
        current values into the file, under the file's lock, and selects it. */
    void saveWithName (const juce::String& name);

    /** The save dialog while it is open, else nullptr. */
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.get(); }

    /** The alert telling why the last Save or Delete failed, while it is open, else nullptr. */
    juce::AlertWindow* getFailureAlert() const noexcept { return failureAlert.get(); }

    juce::ToggleButton& getBypassButton() noexcept { return bypassButton; }
    juce::TextButton& getAbButton() noexcept { return abButton; }
    juce::TextButton& getKeepButton() noexcept { return keepButton; }
    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }

    /** The dialog's result codes. Anything else (the framework ends a dismissed modal state
        with 0) saves nothing. */
    enum SaveDialogResult
    {
        saveConfirmed = 1,
        saveCancelled = 2
    };

private:
    void openSaveDialog();
    void finishSaveDialog (int result);
    void deleteSelectedPreset();
    void applyDeleteRule();
    void afterListChange();
    void showNoSelection();
    void showFailure (const juce::String& title, const juce::String& reason);
    bool selectionFollowsPresetParameter() const;
    bool presetHoldsRestoredValue() const;
    void bracketPresetReports();
    void deferHostMove();
    void applyDeferredHostMove();

    /** Shows the preset that the last host state restore named, while `preset` holds the value
        restored with it: where that state had it, or the one preset of its name, or none.
        `dropPendingReports` renews the attachment, so that no report of the restore that it
        still had to deliver arrives later as a move of the host's. */
    void showRestoredPreset (bool dropPendingReports);
    int findRestoredPreset (const PresetBank::ShownPreset& restored) const;

    juce::AudioProcessorValueTreeState& parameters;
    CompareSlot& compareSlot;
    PresetBank& presetBank;

    CompactToggleLookAndFeel bypassLookAndFeel; // outlives the toggle that draws with it
    juce::ToggleButton bypassButton { "Bypass" };
    juce::TextButton abButton { "A-B" };
    juce::TextButton keepButton { "Keep" };
    juce::ComboBox presetBox;
    juce::TextButton saveButton { "Save preset" };
    juce::TextButton deleteButton { "Delete preset" };
    StateLookAndFeel stateLookAndFeel;

    // Use stateLookAndFeel, so they are declared after it (and destroyed before it).
    std::unique_ptr<juce::AlertWindow> saveDialog;
    std::unique_ptr<juce::AlertWindow> failureAlert;

    // The bank's count of host state restores when the bar last accounted for one.
    juce::uint32 seenStateRestores = 0;

    // Set while the bar writes `preset` itself, so that the attachment's echo is not a pick.
    bool ignoreSelectionChanges = false;

    // Brackets each report of a move of `preset` on the message thread: a parameter calls its
    // newest listener first, so `presetReportOpens`, registered after the attachment, hears the
    // move before it, and `presetReportCloses`, registered before it, last. In between, the bar
    // runs inside the parameter's listener call, which holds the parameter's listener lock.
    // `presetReportCloses`, which stays registered, also counts the sets of `preset` on other
    // threads (a restore, automation; any thread, hence atomic).
    struct PresetReportBracket : public juce::AudioProcessorParameter::Listener
    {
        PresetReportBracket (int& depthToChange, int stepToTake, std::atomic<juce::uint32>* setsToCount = nullptr)
            : depth (depthToChange), step (stepToTake), setsElsewhere (setsToCount)
        {
        }

        void parameterValueChanged (int, float) override
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
                depth += step;
            else if (setsElsewhere != nullptr)
                setsElsewhere->fetch_add (1);
        }

        void parameterGestureChanged (int, bool) override {}

        int& depth;
        const int step;
        std::atomic<juce::uint32>* const setsElsewhere;
    };

    int presetReportDepth = 0;
    std::atomic<juce::uint32> presetSetsElsewhere { 0 };
    PresetReportBracket presetReportOpens { presetReportDepth, 1 },
                        presetReportCloses { presetReportDepth, -1, &presetSetsElsewhere };

    // A host's move of `preset` that gave way to a restore, posted to be applied once that is
    // in; the counts of sets elsewhere and of the bank's restore marks when it was made.
    bool hostMoveDeferred = false;
    juce::uint32 presetSetsBeforeDeferredMove = 0, restoresBeforeDeferredMove = 0;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> presetAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateComponent)
};
}
