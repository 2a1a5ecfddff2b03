#pragma once

#include "editor/controls/ColourPalette.h"
#include "engine/BandRequestKind.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class ZeziruverezUzAudioProcessor;

/** The six curve-type buttons of one band (LE, B, MB, MS, S, HE), one radio group, each bound to
    its `button_T_S_B` parameter. A selection asks the band for the response of the selected type
    at the band's frequency and gain and writes the band's `type_S_B` choice parameter, which the
    band strip's requests and the processor read as the band's type.

    A selection reaches `buttonClicked` from a user's click (mouse, keyboard or accessibility, all
    of which go through the button's click callback) and from the attachments when a button
    parameter changes elsewhere (preset, compare, automation, restore). The first asks the band
    directly and writes the type parameter; the second only shows the selection: the processor
    plays it already and brings the type parameter in line itself (`BandTypeSync`), so the panel
    never writes back a type that a host may have left meanwhile. A button going off selects
    nothing.

    Building the panel writes no parameter: the processor keeps each band's buttons and type
    parameter naming one type (`BandTypeSync`), so the panel finds them agreeing and only shows
    them.

    Threading contract: message thread only. The band is reached through the processor's
    `requestBandResponse`, which holds the engine lock for the request; no section or band is kept.
*/
class TypePushButtons : public juce::Component,
                        private juce::Button::Listener
{
public:
    /** sectionNumber 1 or 2; bandIndex 0 (high band, number 1) to 2 (low band, number 3). */
    TypePushButtons (ZeziruverezUzAudioProcessor& processor, int sectionNumber, int bandIndex);
    ~TypePushButtons() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The type word of the selection: one of LE, B, MB, MS, S, HE. */
    const juce::String& getCurrentType() const noexcept { return currentType; }

    static constexpr int radioGroupId = 1002;
    static constexpr int numTypes = 6;
    static const std::array<const char*, numTypes> typeNames;

    /** A drawable button that knows when the user, rather than its attachment, makes it click:
        every user path (mouse, the keyboard's Return, an accessibility press, `triggerClick`) runs
        through one of the three callbacks below. */
    class TypeButton : public juce::DrawableButton
    {
    public:
        TypeButton (const juce::String& typeName, int& userClickDepth);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void handleCommandMessage (int commandId) override;

    private:
        int& userClicks;
    };

private:
    int userClickDepth = 0; // above 0 while a user's click runs through one of the buttons

public:
    // Children 0 to 5, in the order of the type parameter's choices.
    TypeButton buttonLE { "LE", userClickDepth }, buttonB { "B", userClickDepth }, buttonMB { "MB", userClickDepth },
               buttonMS { "MS", userClickDepth }, buttonS { "S", userClickDepth }, buttonHE { "HE", userClickDepth };

private:
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void buttonClicked (juce::Button* button) override;
    void select (int typeIndex);
    juce::String bandParameterId (const char* prefix) const;

    ZeziruverezUzAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    const int sectionNumber;
    const int bandIndex;
    const juce::String bandNumberText;
    juce::String currentType { "LE" };
    bool constructing = true;

    const std::array<TypeButton*, numTypes> buttons { &buttonLE, &buttonB, &buttonMB, &buttonMS, &buttonS, &buttonHE };

    // Declared after the buttons: each attachment goes before the button it binds.
    std::array<std::unique_ptr<ButtonAttachment>, numTypes> attachments;

    ColourPalette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypePushButtons)
};
