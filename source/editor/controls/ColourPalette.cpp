/*
 * Fills the palette's 35 colours in index order; the trailing notes name the panel parts that read
 * each entry. Entries are found only by position, so inserting or removing one shifts every later
 * index that a panel asks for. Several indices hold the same colour, which keeps each panel's
 * number pointing at its own entry.
 */
#include "editor/controls/ColourPalette.h"

ColourPalette::ColourPalette()
    : colours {
          juce::Colour (0xff6b6b6b),      //  0 grey: type buttons off
          juce::Colour (0xff00ff00),      //  1 green: type buttons on
          juce::Colour (0xff00ff00),      //  2
          juce::Colours::darkgreen,       //  3
          juce::Colours::orange,          //  4
          juce::Colour (0xff766356),      //  5
          juce::Colour (0xffa9b0b7),      //  6 light grey: section panels
          juce::Colours::darkgreen,       //  7
          juce::Colours::orange,          //  8
          juce::Colour (0xff766356),      //  9
          juce::Colour (0xff00ff00),      // 10 mode selector and output column
          juce::Colour (0xffa9b0b7),      // 11
          juce::Colours::orange,          // 12
          juce::Colour (0xffa9b0b7),      // 13
          juce::Colour (0xff00ff00),      // 14
          juce::Colour (0xffa9b0b7),      // 15
          juce::Colour (0xff00ff00),      // 16
          juce::Colour (0xffa9b0b7),      // 17
          juce::Colours::orange,          // 18
          juce::Colour (0xffa9b0b7),      // 19
          juce::Colour (0xff00ff00),      // 20 output column
          juce::Colour (0xffa9b0b7),      // 21
          juce::Colours::orange,          // 22
          juce::Colour (0xffa9b0b7),      // 23
          juce::Colour (0xffa9b0b7),      // 24 fader tracks
          juce::Colour (0xffa9b0b7),      // 25
          juce::Colours::black,           // 26 knob bodies
          juce::Colours::black,           // 27
          juce::Colours::black,           // 28
          juce::Colour (0xff00ff00),      // 29 frequency labels
          juce::Colours::white,           // 30 gain labels
          juce::Colours::white,           // 31
          juce::Colours::transparentBlack, // 32 knob ticks (not drawn)
          juce::Colours::transparentBlack, // 33
          juce::Colours::transparentBlack, // 34
      }
{
}

juce::Colour ColourPalette::operator[] (int index) const noexcept
{
    // In a debug build, an out-of-range index stops here.
    jassert (juce::isPositiveAndBelow (index, numColours));
    // The index is clamped into the table, so a release build never reads outside it: 40 reads
    // entry 34 and -3 reads entry 0.
    return colours[(size_t) juce::jlimit (0, numColours - 1, index)];
}
