// The processing-mode selector and the rule that shows and titles the section panels: a table
// of modes, link states and actions (clicks and host changes) against the panel shown and its
// title, and the editor opened with several modes on or in the mono arrangement.

#include "OutputRig.h"

#include <functional>

using namespace plenvox::test;

namespace
{
/** Two stand-in panels, both shown and untitled to begin with. */
struct Panels
{
    // Both panels start visible with empty titles, so any hidden panel or set title in a test
    // comes from the mode rule.
    Panels()
    {
        group1.setVisible (true);
        group2.setVisible (true);
    }

    juce::GroupComponent group1, group2;
};

enum class Shown { group1, group2 };

struct RuleCase
{
    const char* name;
    const char* mode; // L, R, M, S, A or "" before the action
    bool link;
    // Runs after the rig is set up and the selector built, and gets both so it can click a button
    // or change a parameter as the host would.
    std::function<void (OutputRig&, MSLRComponent&)> action;
    Shown shown;
    const char* shownTitle;
    const char* hiddenTitle;
};

// triggerClick delivers the click through a posted message, so the message loop has to run before
// anything is checked.
void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages (10);
}

TEST (ModeRule, ShowsAndTitlesThePanelOfTheMode)
{
    // "Left to Right" shows that switching panels can leave a title on the panel that was hidden.
    // "All" stays on group1 whatever the link state.
    const RuleCase cases[] = {
        { "Link clicked off with Left", "L", true, [] (OutputRig&, MSLRComponent& s) { click (s.getLinkButton()); },
          Shown::group1, "Left Only", "" },
        { "Link clicked off and on with Left", "L", true,
          [] (OutputRig&, MSLRComponent& s) { click (s.getLinkButton()); click (s.getLinkButton()); },
          Shown::group1, "Left Linked", "" },
        { "Left to Right with Link on", "L", true, [] (OutputRig&, MSLRComponent& s) { click (s.getRightButton()); },
          Shown::group2, "Right Linked", "Left Linked" },
        { "Mid to Sides with Link off", "M", false, [] (OutputRig&, MSLRComponent& s) { click (s.getSideButton()); },
          Shown::group2, "Sides Only", "Mid Only" },
        { "Right to All", "R", true, [] (OutputRig&, MSLRComponent& s) { click (s.getAllButton()); },
          Shown::group1, "All", "Right Linked" },
        { "All with Link toggled", "A", true, [] (OutputRig&, MSLRComponent& s) { click (s.getLinkButton()); },
          Shown::group1, "All", "" },
        { "the selected Left clicked again", "L", false, [] (OutputRig&, MSLRComponent& s) { click (s.getLeftButton()); },
          Shown::group1, "Left Only", "" },
        { "solo buttons change nothing", "S", true,
          [] (OutputRig&, MSLRComponent& s) { click (s.getSolo1Button()); click (s.getSolo2Button()); },
          Shown::group1, "", "" },
        // Mid comes before Right in the routing order: Mid still plays, and nothing changes.
        { "host turns Right on over Mid, Link off", "M", false, [] (OutputRig& r, MSLRComponent&) { r.set ("process_R", 1.0f); },
          Shown::group1, "", "" },
        { "host turns Mid off with Right on too, Link off", "M", false,
          [] (OutputRig& r, MSLRComponent&) { r.set ("process_R", 1.0f); r.set ("process_M", 0.0f); },
          Shown::group2, "Right Only", "" },
        { "host turns Link on with Mid", "M", false, [] (OutputRig& r, MSLRComponent&) { r.set ("link_MSLR", 1.0f); },
          Shown::group1, "Mid Linked", "" },
        { "no mode on: Link changes nothing", "", true, [] (OutputRig&, MSLRComponent& s) { click (s.getLinkButton()); },
          Shown::group1, "", "" },
        { "host selects Sides from nothing", "", false, [] (OutputRig& r, MSLRComponent&) { r.set ("process_S", 1.0f); },
          Shown::group2, "Sides Only", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRig rig;
        rig.setMode (c.mode, c.link);
        Panels panels;
        // Built after setMode so the selector starts from that mode and link state. Its panels are
        // the two plain components above, not the editor's.
        MSLRComponent selector (rig.processor->parameters, panels.group1, panels.group2);

        // Both panels start visible and untitled, so the table shows what the rule changed.
        c.action (rig, selector);
        // Lets anything the action posted, such as a host parameter change, be handled before the
        // panels are checked.
        pumpMessages (10);

        // Picks the expected panel, and the other one, from the table entry.
        auto& shown = c.shown == Shown::group1 ? panels.group1 : panels.group2;
        auto& hidden = c.shown == Shown::group1 ? panels.group2 : panels.group1;
        EXPECT_TRUE (shown.isVisible());
        EXPECT_EQ (shown.getText(), c.shownTitle);
        EXPECT_EQ (hidden.getText(), c.hiddenTitle);

        // Wherever the rule ran, the other panel is hidden; where it did not, both stay shown.
        EXPECT_EQ (hidden.isVisible(), juce::String (c.shownTitle).isEmpty());
    }
}

// Starting from All with Link on, clicking Right must turn process_R on and process_A off, in the
// parameters and on the buttons alike.
TEST (ModeRule, ClicksWriteTheParameters)
{
    OutputRig rig;
    rig.setMode ("A", true);
    Panels panels;
    MSLRComponent selector (rig.processor->parameters, panels.group1, panels.group2);

    click (selector.getRightButton());

    EXPECT_EQ (rig.raw ("process_R"), 1.0f);
    EXPECT_EQ (rig.raw ("process_A"), 0.0f);
    EXPECT_TRUE (selector.getRightButton().getToggleState());
    EXPECT_FALSE (selector.getAllButton().getToggleState());

    // Each solo is clicked once, and the test expects its parameter to end at 0.
    click (selector.getSolo1Button());
    click (selector.getSolo2Button());
    EXPECT_EQ (rig.raw ("solo_1"), 0.0f);
    EXPECT_EQ (rig.raw ("solo_2"), 0.0f);
}

TEST (ModeSelectorOpening, FreshParametersLightAllLinkAndBothSolosAndWriteNothing)
{
    OutputRig rig;
    // A snapshot of every parameter, so opening the editor can be shown to write nothing.
    const auto before = rig.allValues();

    auto& editor = rig.openWith (juce::AudioChannelSet::stereo());
    auto& s = editor.controller.modeSelector;

    const struct
    {
        const char* name;
        juce::Button& button;
        bool lit;
    } buttons[] = {
        { "Left", s.getLeftButton(), false }, { "Right", s.getRightButton(), false }, { "Mid", s.getMidButton(), false },
        { "Side", s.getSideButton(), false }, { "All", s.getAllButton(), true },      { "Solo CH1", s.getSolo1Button(), true },
        { "Solo CH2", s.getSolo2Button(), true }, { "Link LR", s.getLinkButton(), true },
    };

    for (const auto& b : buttons)
    {
        // Each button must be named as listed as well as lit as listed, since the later test finds
        // the lit mode button by its name.
        EXPECT_EQ (b.button.getToggleState(), b.lit) << b.name;
        EXPECT_EQ (b.button.getName(), b.name);
    }

    const auto after = rig.allValues();
    EXPECT_EQ (after, before);

    // With All playing, group1 is shown with the title "All" and group2 is hidden.
    EXPECT_TRUE (editor.filterGroup1.isVisible());
    EXPECT_FALSE (editor.filterGroup2.isVisible());
    EXPECT_EQ (editor.filterGroup1.getText(), "All");
}

TEST (ModeSelectorOpening, SeveralModesOnShowTheModeThatPlaysAndWriteNothing)
{
    // The mode that plays is the first switch on in the order Mid, Sides, Left, Right, All; in
    // the mono arrangement both panels keep the title "Mono" at opening.
    const struct
    {
        const char* name;
        juce::AudioChannelSet channels;
        std::vector<const char*> on;
        bool link;
        const char* lit;           // the one mode button lit, "" for none
        Shown shown;
        const char* title;
    } cases[] = {
        { "Right and All, stereo", juce::AudioChannelSet::stereo(), { "process_R", "process_A" }, true, "Right", Shown::group2, "Right Linked" },
        { "Left and Mid, stereo", juce::AudioChannelSet::stereo(), { "process_L", "process_M" }, true, "Mid", Shown::group1, "Mid Linked" },
        { "Left and Sides, stereo, Link off", juce::AudioChannelSet::stereo(), { "process_L", "process_S" }, false, "Side", Shown::group2, "Sides Only" },
        { "every mode, stereo", juce::AudioChannelSet::stereo(), { "process_L", "process_R", "process_M", "process_S", "process_A" }, false, "Mid", Shown::group1, "Mid Only" },
        { "no mode, stereo", juce::AudioChannelSet::stereo(), {}, true, "", Shown::group2, "" },
        { "Right and All, mono", juce::AudioChannelSet::mono(), { "process_R", "process_A" }, true, "Right", Shown::group2, "Mono" },
        { "Left and Sides, mono", juce::AudioChannelSet::mono(), { "process_L", "process_S" }, true, "Side", Shown::group2, "Mono" },
        { "only All, mono: the mono title stays", juce::AudioChannelSet::mono(), { "process_A" }, true, "All", Shown::group1, "Mono" },
        { "only Right, mono", juce::AudioChannelSet::mono(), { "process_R" }, true, "Right", Shown::group2, "Mono" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputRig rig;
        // All is on in fresh parameters, so it is switched off first. That way the table's list is
        // exactly the set of modes on.
        rig.set ("process_A", 0.0f);
        rig.set ("link_MSLR", c.link ? 1.0f : 0.0f);
        for (const auto* id : c.on)
            rig.set (id, 1.0f);

        const auto before = rig.allValues();
        auto& editor = rig.openWith (c.channels);
        pumpMessages (10);
        // Opening with several modes on must not switch any of them off.
        EXPECT_EQ (rig.allValues(), before);

        auto& s = editor.controller.modeSelector;

        // Only the button of the mode that plays is lit. With no mode on, "" matches no button
        // name, so none is lit.
        for (auto* button : { &s.getLeftButton(), &s.getRightButton(), &s.getMidButton(), &s.getSideButton(), &s.getAllButton() })
            EXPECT_EQ (button->getToggleState(), button->getName() == c.lit) << button->getName();

        // "no mode, stereo" expects group2 shown and untitled, with group1 hidden.
        auto& shown = c.shown == Shown::group1 ? editor.filterGroup1 : editor.filterGroup2;
        auto& hidden = c.shown == Shown::group1 ? editor.filterGroup2 : editor.filterGroup1;
        EXPECT_TRUE (shown.isVisible());
        EXPECT_FALSE (hidden.isVisible());
        EXPECT_EQ (shown.getText(), c.title);
    }
}
}
