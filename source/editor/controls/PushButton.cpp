/*
 * Installs the button's own look-and-feel at construction and detaches it in the destructor.
 */
#include "editor/controls/PushButton.h"

PushButton::PushButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
    setLookAndFeel (&ownedLookAndFeel);
}

PushButton::~PushButton()
{
    setLookAndFeel (nullptr);
}
