#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The 35 fixed colours that the editor's panels share, numbered 0 to 34. The entries have no
    names of their own: every panel reads the entry it needs by number. Each panel keeps a copy
    as a member; the values never change after construction, so copies are plain values.

    Message thread, like every editor object; a palette holds no shared state.
*/
class ColourPalette
{
public:
    static constexpr int numColours = 35;

    ColourPalette();

    /** Entry `index`, 0 to 34. An index outside the table is a programming error: it asserts
        and reads the nearest entry, so a release build never reads outside the table. */
    juce::Colour operator[] (int index) const noexcept;

private:
    std::array<juce::Colour, numColours> colours;
};
