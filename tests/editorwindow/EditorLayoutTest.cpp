// Where the editor puts everything: the window's children, the input column's fader at the
// column's sizes, the section panels' strips, a strip's rows for each combination of band flags
// that matters, and the type buttons, all against the fixed numbers the window is drawn to.

#include "EditorRig.h"
#include "../eq/CaseName.h"

using namespace plenvox::test;

namespace
{
using Rect = juce::Rectangle<int>;

// The window is checked at a fixed 800 by 518 that the host cannot resize, and each child is
// compared against the rectangle it is drawn to.
TEST (EditorWindow, IsFixedAtItsSizeAndPlacesItsChildren)
{
    EditorRig rig;
    rig.prepare (48000.0, 512);
    auto& editor = rig.openEditor();

    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 518);
    EXPECT_FALSE (editor.isResizable());

    // Each child is paired with its name so that a failing bounds check reports which child moved.
    const struct
    {
        const char* name;
        juce::Component& child;
        Rect bounds;
    } children[] {
        { "input column", editor.inputController, { 15, 30, 65, 480 } },
        { "section 1 panel", editor.filterGroup1, { 95, 45, 510, 450 } },
        { "section 2 panel", editor.filterGroup2, { 95, 45, 510, 450 } },
        { "preset bar", editor.stateComponent, { 0, 0, 800, 30 } },
        { "output column", editor.controller, { 610, 40, 180, 480 } },
    };

    for (const auto& c : children)
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.name;

    // The preset bar's strip across the top and the output column are theirs alone.
    for (auto* child : { static_cast<juce::Component*> (&editor.inputController), static_cast<juce::Component*> (&editor.filterGroup1),
                         static_cast<juce::Component*> (&editor.filterGroup2) })
    {
        // Both section panels get the same rectangle and may overlap each other. The loop only
        // forbids any of these three children from reaching into the preset bar's top 30 pixels or
        // the output column that starts at x 610.
        EXPECT_FALSE (child->getBounds().intersects (Rect (0, 0, 800, 30))) << child->getName();
        EXPECT_FALSE (child->getBounds().intersects (Rect (610, 40, 180, 480))) << child->getName();
    }
}

struct InputColumnCase
{
    std::string name;
    int height;
    Rect fader;
};

// Lets googletest print a case by its name instead of dumping its bytes.
void PrintTo (const InputColumnCase& c, std::ostream* os) { *os << c.name; }

class InputColumnLayout : public ::testing::TestWithParam<InputColumnCase> {};

// The fader keeps its 300 pixel height and is centred by integer halving, which truncates toward
// zero. 480 gives (480-300)/2 = 90. 298 gives -2/2 = -1. 299 gives -1/2 = 0, not -1.
TEST_P (InputColumnLayout, CentresTheFaderRoundingTowardZero)
{
    const auto& c = GetParam();
    EditorRig rig;
    InputControllerComponent column (rig.processor->parameters);
    // 65 by 488 is the size the column gives itself when constructed; setSize below then overrides
    // it with each case's height.
    EXPECT_EQ (column.getBounds(), Rect (0, 0, 65, 488)); // its own size before the editor places it

    column.setSize (65, c.height);
    EXPECT_EQ (column.inputSlider.getBounds(), c.fader);

    // The caption sits directly above the fader, as wide as the fader.
    EXPECT_EQ (column.inputLabel.getText(), "Input");
    // Even when the fader starts above the column (y -1), the label's bottom must follow it, so
    // the label is placed from the fader rather than clamped.
    EXPECT_EQ (column.inputLabel.getBottom(), c.fader.getY());
    EXPECT_EQ (column.inputLabel.getX(), c.fader.getX());
    EXPECT_EQ (column.inputLabel.getWidth(), c.fader.getWidth());
}

INSTANTIATE_TEST_SUITE_P (Heights, InputColumnLayout,
                          ::testing::Values (InputColumnCase { "inTheWindow", 480, { 0, 90, 65, 300 } },
                                             InputColumnCase { "ownSize", 488, { 0, 94, 65, 300 } },
                                             InputColumnCase { "twoShort", 298, { 0, -1, 65, 300 } },
                                             InputColumnCase { "oneShort", 299, { 0, 0, 65, 300 } }),
                          CaseName());

TEST (SectionPanel, PlacesTheLowBandLeftAndTheHighBandRight)
{
    EditorRig rig;
    rig.prepare (48000.0, 512);
    rig.openEditor();

    for (int section : { 1, 2 })
    {
        SCOPED_TRACE (section);
        // Band index 2 sits leftmost and index 0 rightmost. Strips are 150 wide with a 10 pixel
        // gap: 20, 180, 340, ending at 490 inside the 510 wide panel.
        EXPECT_EQ (rig.strip (section, 2).getBounds(), Rect (20, 20, 150, 460));
        EXPECT_EQ (rig.strip (section, 1).getBounds(), Rect (180, 20, 150, 460));
        EXPECT_EQ (rig.strip (section, 0).getBounds(), Rect (340, 20, 150, 460));
    }
}

// Each row rectangle is relative to the strip. The allRows cases pass {} for shown and rely on
// Rows' default values.
struct StripCase
{
    std::string name;
    int width, height;
    FilterComponent::Rows shown;
    // The shown rows' bounds; a hidden row's are not looked at.
    Rect frequency, type, gain, trim;
};

void PrintTo (const StripCase& c, std::ostream* os) { *os << c.name; }

class StripRows : public ::testing::TestWithParam<StripCase> {};

TEST_P (StripRows, StackAndCentreTheShownRows)
{
    const auto& c = GetParam();
    // layoutRows is called on the class with a width, a height and the flags, so the arithmetic is
    // tested without building a strip.
    const auto rows = FilterComponent::layoutRows (c.width, c.height, c.shown);

    // Only rows the flags show are compared, since StripCase leaves a hidden row's rectangle at
    // its default.
    if (c.shown.frequency) { EXPECT_EQ (rows.frequency, c.frequency); }
    if (c.shown.type)      { EXPECT_EQ (rows.type, c.type); }
    if (c.shown.gain)      { EXPECT_EQ (rows.gain, c.gain); }
    if (c.shown.trim)      { EXPECT_EQ (rows.trim, c.trim); }
}

// With every row shown, the stack runs from the frequency top to the trim bottom, 400 pixels. At
// 460 high it starts at (460-400)/2 = 30. At 399 it starts at -1/2 = 0, and at 397 at -3/2 = -1. A
// width of 140 shifts the 150 wide rows to x -5 and the 120 wide type row to x 10.
INSTANTIATE_TEST_SUITE_P (
    Flags, StripRows,
    ::testing::Values (
        StripCase { "allRowsInThePanel", 150, 460, {}, { 0, 30, 150, 120 }, { 15, 135, 120, 40 }, { 0, 190, 150, 120 }, { 0, 310, 150, 120 } },
        StripCase { "allRowsAtConstructionSize", 140, 580, {}, { -5, 90, 150, 120 }, { 10, 195, 120, 40 }, { -5, 250, 150, 120 }, { -5, 370, 150, 120 } },
        StripCase { "noTypeRow", 150, 460, { true, false, true, true }, { 0, 50, 150, 120 }, {}, { 0, 170, 150, 120 }, { 0, 290, 150, 120 } },
        StripCase { "noFrequencyRow", 150, 460, { false, true, true, true }, {}, { 15, 75, 120, 40 }, { 0, 130, 150, 120 }, { 0, 250, 150, 120 } },
        StripCase { "halfPixelRoundsToZero", 150, 399, {}, { 0, 0, 150, 120 }, { 15, 105, 120, 40 }, { 0, 160, 150, 120 }, { 0, 280, 150, 120 } },
        StripCase { "oneAndAHalfRoundsToMinusOne", 150, 397, {}, { 0, -1, 150, 120 }, { 15, 104, 120, 40 }, { 0, 159, 150, 120 }, { 0, 279, 150, 120 } }),
    CaseName());

TEST (BandStrip, ShowsEveryRowOfTheEmbeddedBankAtItsPlace)
{
    EditorRig rig;
    rig.prepare (48000.0, 512);
    rig.openEditor();
    auto& strip = rig.strip (1, 1);

    // These are the allRowsInThePanel rectangles, so a real strip in the opened editor matches the
    // pure layout at the panel's 150 by 460.
    EXPECT_EQ (strip.frequencyControl.getBounds(), Rect (0, 30, 150, 120));
    EXPECT_EQ (strip.typeButtons.getBounds(), Rect (15, 135, 120, 40));
    EXPECT_EQ (strip.gainControl.getBounds(), Rect (0, 190, 150, 120));
    EXPECT_EQ (strip.trimKnob.getBounds(), Rect (0, 310, 150, 120));

    // Every row of the embedded bank's band is expected to be shown; none is hidden by its flags.
    for (auto* row : std::initializer_list<juce::Component*> { &strip.frequencyControl, &strip.typeButtons, &strip.gainControl, &strip.trimKnob })
        EXPECT_TRUE (row->isVisible());
}

struct TypeButtonsCase
{
    std::string name;
    int width, height;
    Rect le, b, mb, ms, s, he;
};

void PrintTo (const TypeButtonsCase& c, std::ostream* os) { *os << c.name; }

class TypeButtonsLayout : public ::testing::TestWithParam<TypeButtonsCase> {};

// Four 30 wide buttons fill the top row. LE and HE sit below it at the two ends, starting at y 21,
// one pixel under the 20 high top row.
TEST_P (TypeButtonsLayout, PutsFourOnTopAndTheShelvesBelowAtTheEnds)
{
    const auto& c = GetParam();
    EditorRig rig;
    // The buttons start at 120 by 40 before being resized to each case's size.
    TypePushButtons buttons (*rig.processor, 1, 0);
    EXPECT_EQ (buttons.getBounds(), Rect (0, 0, 120, 40));

    buttons.setSize (c.width, c.height);
    EXPECT_EQ (buttons.buttonLE.getBounds(), c.le);
    EXPECT_EQ (buttons.buttonB.getBounds(), c.b);
    EXPECT_EQ (buttons.buttonMB.getBounds(), c.mb);
    EXPECT_EQ (buttons.buttonMS.getBounds(), c.ms);
    EXPECT_EQ (buttons.buttonS.getBounds(), c.s);
    EXPECT_EQ (buttons.buttonHE.getBounds(), c.he);
}

// 122 by 41 yields the same rectangles as 120 by 40, because the integer widths and heights
// truncate: 122/4 = 30 and 41/2 = 20.
INSTANTIATE_TEST_SUITE_P (
    Sizes, TypeButtonsLayout,
    ::testing::Values (
        TypeButtonsCase { "standard", 120, 40, { 0, 21, 30, 20 }, { 0, 0, 30, 20 }, { 30, 0, 30, 20 }, { 60, 0, 30, 20 }, { 90, 0, 30, 20 }, { 90, 21, 30, 20 } },
        TypeButtonsCase { "widthNotAMultipleOfFourOddHeight", 122, 41, { 0, 21, 30, 20 }, { 0, 0, 30, 20 }, { 30, 0, 30, 20 }, { 60, 0, 30, 20 }, { 90, 0, 30, 20 }, { 90, 21, 30, 20 } }),
    CaseName());
} // namespace
