/*
 * Gives the preset bar its colour scheme: the constructor overrides a fixed set of colour ids on
 * top of the framework's default look, and every drawing method stays the framework's.
 */
#include "editor/panels/StateLookAndFeel.h"

namespace state
{
StateLookAndFeel::StateLookAndFeel()
{
    // One table entry: a framework colour id and the ARGB value to set for it.
    struct IdAndColour
    {
        int colourId;
        juce::uint32 argb;
    };

    // Set in this order; the base class has already filled in its default scheme.
    static constexpr IdAndColour barColours[] = {
        { juce::TextButton::buttonOnColourId,     0xff000000 },
        { juce::TextButton::buttonColourId,       0xff000000 },
        { juce::TextButton::textColourOnId,       0xffffffff },
        { juce::TextButton::textColourOffId,      0xffffffff },
        { juce::TextEditor::highlightColourId,    0xff555555 },
        { juce::TextEditor::backgroundColourId,   0xff000000 },
        { juce::ComboBox::textColourId,           0xffa9b0b7 },
        { juce::ComboBox::backgroundColourId,     0xff000000 },
        { juce::ComboBox::buttonColourId,         0xff000000 },
        { juce::PopupMenu::backgroundColourId,    0xff000000 },
        { juce::PopupMenu::textColourId,          0xffa9b0b7 },
    };

    // Applied in table order, so if an id were listed twice its later entry would win.
    for (const auto& setting : barColours)
        setColour (setting.colourId, juce::Colour (setting.argb));
}
}
