#include "helpers/HasDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenvox::test
{
bool hasDisplay()
{
    // The framework lists displays only once it has opened a connection to the X server; with
    // DISPLAY unset or naming no server the list stays empty.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
}
