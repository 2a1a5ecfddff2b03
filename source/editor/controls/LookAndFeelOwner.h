#pragma once

/** Holds a control's own look-and-feel in a base class listed before the framework's component
    base, so that it is built before and destroyed after that base. juce::Slider destroys its
    value pop-up (which draws with the slider's look-and-feel) inside its own destructor, after
    every member of the derived class is gone; a look-and-feel held here is still alive then.
*/
template <typename LookAndFeelType>
class LookAndFeelOwner
{
protected:
    LookAndFeelOwner() = default;
    ~LookAndFeelOwner() = default;

    LookAndFeelType ownedLookAndFeel;
};
