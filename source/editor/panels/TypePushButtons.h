#pragma once

#include "editor/controls/ColourPalette.h"
#include "engine/BandRequestKind.h"
#include "processor/BandTypeSync.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class ZeziruverezUzAudioProcessor;

/** The six curve-type buttons of one band (LE, B, MB, MS, S, HE). The lit button is the type the
    band plays, as the processor decides it (`BandTypeSync`), whoever moved it: a host, a preset,
    the compare slot, a restore or a click here.

    A user's click (mouse, keyboard or accessibility, all of which go through the button's click
    callback) asks the band directly for the response of the clicked type at the band's frequency
    and gain, and makes the processor play that type, writing the band's buttons and type
    parameter as the user's change. Nothing else writes a parameter here: the buttons are bound to
    no parameter and form no radio group, so a host's move shown here is never written back.

    Threading contract: message thread only. The band is reached through the processor's
    `requestBandResponse`, which holds the engine lock for the request; no section or band is kept.
*/
class TypePushButtons : public juce::Component,
                        private juce::Button::Listener,
                        private BandTypeSync::Listener
{
public:
    /** sectionNumber 1 or 2; bandIndex 0 (high band, number 1) to 2 (low band, number 3). */
    TypePushButtons (ZeziruverezUzAudioProcessor& processor, int sectionNumber, int bandIndex);
    ~TypePushButtons() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The type word shown lit: one of LE, B, MB, MS, S, HE. */
    const juce::String& getCurrentType() const noexcept { return currentType; }

    static constexpr int numTypes = 6;
    static const std::array<const char*, numTypes> typeNames;

    // Children 0 to 5, in the order of the type parameter's choices.
    juce::DrawableButton buttonLE { "LE", juce::DrawableButton::ImageFitted }, buttonB { "B", juce::DrawableButton::ImageFitted },
                         buttonMB { "MB", juce::DrawableButton::ImageFitted }, buttonMS { "MS", juce::DrawableButton::ImageFitted },
                         buttonS { "S", juce::DrawableButton::ImageFitted }, buttonHE { "HE", juce::DrawableButton::ImageFitted };

private:
    void buttonClicked (juce::Button* button) override;
    void bandTypesChanged() override { showPlayedType(); }
    void showPlayedType();
    juce::String bandParameterId (const char* prefix) const;

    ZeziruverezUzAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    const int sectionNumber;
    const int bandIndex;
    const int bandSlot; // the band's place among the processor's six
    const juce::String bandNumberText;
    juce::String currentType { "LE" };

    const std::array<juce::DrawableButton*, numTypes> buttons { &buttonLE, &buttonB, &buttonMB, &buttonMS, &buttonS, &buttonHE };

    ColourPalette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypePushButtons)
};
