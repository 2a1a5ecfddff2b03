// The output column's and the mode selector's artwork: every document reads with the
// framework's SVG reader, spans its viewBox, carries its letters as outlines, and has exactly
// the colour the buttons replace; the buttons then show their glyphs in the off and on colours.

#include "OutputRig.h"

#include "editor/controls/SvgDrawable.h"
#include "editor/panels/OutputArtwork.h"

using namespace plenvox::test;

namespace
{
// Matches by exact colour only, so anti-aliased edge pixels that blend with the black background
// are not counted in any colour.
int countPixels (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y) == colour ? 1 : 0;
    return count;
}

// Draws at four times the given size onto opaque black, with stretchToFit mapping the drawable's
// bounds onto the whole image; a 90 x 60 document becomes 360 x 240 pixels.
juce::Image render (const juce::Drawable& drawable, float width, float height)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * 4.0f), juce::roundToInt (height * 4.0f), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    drawable.drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    return image;
}

const juce::Colour white (0xffffffff);
// Because nothing else in a document is this colour, every probe pixel after recolouring must come
// from a replaced white one.
const juce::Colour probe (0xffff00ff); // a colour no document uses
const juce::Colour logoGreen (0xff7df97d);

// For each button document, a white-to-white copy is the reference and a white-to-probe copy is
// the recoloured one; the second argument is the colour replaced and the third its replacement.
TEST (OutputArtwork, ButtonDocumentsRecolourTheirWhiteGlyph)
{
    const struct
    {
        const char* name;
        juce::String svg;
        // The reset document is the only one that is not 60 high, so its expected height is listed
        // with it.
        float height;
    } documents[] = {
        { "L", OutputArtwork::leftButtonSvg(), 60.0f },   { "R", OutputArtwork::rightButtonSvg(), 60.0f },
        { "M", OutputArtwork::midButtonSvg(), 60.0f },    { "S", OutputArtwork::sideButtonSvg(), 60.0f },
        { "A", OutputArtwork::allButtonSvg(), 60.0f },    { "speaker", OutputArtwork::speakerSvg(), 60.0f },
        { "link", OutputArtwork::linkSvg(), 60.0f },      { "phase", OutputArtwork::phaseSvg(), 60.0f },
        { "reset", OutputArtwork::resetSvg(), 90.41f },
    };

    for (const auto& d : documents)
    {
        SCOPED_TRACE (d.name);
        // Letters must be drawn as paths, so no text element may appear in the source.
        EXPECT_FALSE (d.svg.contains ("<text")) << "letters must be outlines";

        const auto plain = createDrawableFromSvg (d.svg, white, white, 1.0f);
        const auto recoloured = createDrawableFromSvg (d.svg, white, probe, 1.0f);
        ASSERT_NE (plain, nullptr);
        ASSERT_NE (recoloured, nullptr);

        // The drawable's bounds must equal the document's own box, from the origin to 90 wide, so
        // that stretching fills the button exactly.
        const auto bounds = plain->getDrawableBounds();
        EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
        EXPECT_NEAR (bounds.getY(), 0.0f, 0.01f);
        EXPECT_NEAR (bounds.getWidth(), 90.0f, 0.01f);
        EXPECT_NEAR (bounds.getHeight(), d.height, 0.01f);

        // The glyph is a sizeable white area, and all of it takes the button's colour.
        const auto before = render (*plain, bounds.getWidth(), bounds.getHeight());
        const auto after = render (*recoloured, bounds.getWidth(), bounds.getHeight());
        const auto glyphPixels = countPixels (before, white);
        // At four times scale a 90 x 60 document has 86 400 pixels, and the glyph must cover more
        // than 1000 of them.
        EXPECT_GT (glyphPixels, 1000);
        // No white may survive, and the probe count must equal the white count, so the replacement
        // neither misses a glyph pixel nor spills onto anything else.
        EXPECT_EQ (countPixels (after, white), 0);
        EXPECT_EQ (countPixels (after, probe), glyphPixels);
    }
}

// The wordmark's green is the colour that is replaced, and its white parts stay as they are.
TEST (OutputArtwork, WordmarkHasOneGreenFillThatTheColumnReplaces)
{
    const auto svg = OutputArtwork::logoSvg();
    EXPECT_FALSE (svg.contains ("<text"));

    const auto plain = createDrawableFromSvg (svg, white, white, 1.0f);
    ASSERT_NE (plain, nullptr);
    EXPECT_EQ (plain->getDrawableBounds(), juce::Rectangle<float> (0.0f, 0.0f, 500.0f, 340.0f));

    const auto shown = createDrawableFromSvg (svg, logoGreen, juce::Colour (0xffa9b0b7), 1.0f);
    // 125 x 85 at four times scale gives 500 x 340 pixels, one pixel per unit of the 500 x 340
    // document.
    const auto original = render (*plain, 125.0f, 85.0f);
    const auto recoloured = render (*shown, 125.0f, 85.0f);

    const auto greenPixels = countPixels (original, logoGreen);
    EXPECT_GT (greenPixels, 2000);
    EXPECT_GT (countPixels (original, white), 500); // the white arc and rule
    EXPECT_EQ (countPixels (recoloured, logoGreen), 0);
    // Every pixel that was green is now the grey, one for one, and no green remains.
    EXPECT_EQ (countPixels (recoloured, juce::Colour (0xffa9b0b7)), greenPixels);

}

// Each toggle is drawn off and then on; the off picture must show the grey and none of its on
// colour, and the on picture the reverse.
TEST (OutputArtwork, TogglesShowTheirGlyphInTheirColours)
{
    const juce::Colour grey (0xffa9b0b7), green (0xff00ff00), orange (0xffffa500);

    OutputRig rig;
    // Both columns share one processor; the stereo column supplies the stereo toggles and the
    // selector, and the mono column supplies Solo and Phase.
    OutputRig::LooseColumn stereo (*rig.processor, juce::AudioChannelSet::stereo());
    OutputRig::LooseColumn mono (*rig.processor, juce::AudioChannelSet::mono());
    auto& selector = stereo.column.modeSelector;

    const struct
    {
        const char* name;
        juce::DrawableButton& button;
        juce::Colour onColour;
    } cases[] = {
        { "Phase L", stereo.column.phaseLButton, green }, { "Phase R", stereo.column.phaseRButton, orange },
        { "Link", stereo.column.linkButton, green },      { "Solo", mono.column.soloButton, green },
        { "Phase", mono.column.phaseButton, green },      { "Left", selector.getLeftButton(), green },
        { "Right", selector.getRightButton(), orange },   { "Mid", selector.getMidButton(), green },
        { "Side", selector.getSideButton(), orange },     { "All", selector.getAllButton(), green },
        { "Solo CH1", selector.getSolo1Button(), green }, { "Solo CH2", selector.getSolo2Button(), orange },
        { "Link LR", selector.getLinkButton(), green },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A snapshot needs a non-empty area, and 180 x 120 leaves enough room for more than 100
        // pixels of the glyph.
        c.button.setBounds (0, 0, 180, 120);

        for (const bool on : { false, true })
        {
            // With dontSendNotification no button listener is called, so only the drawing changes
            // between the two snapshots.
            c.button.setToggleState (on, juce::dontSendNotification);
            const auto picture = c.button.createComponentSnapshot (c.button.getLocalBounds());
            const auto lit = on ? c.onColour : grey;
            const auto unlit = on ? grey : c.onColour;
            EXPECT_GT (countPixels (picture, lit), 100) << (on ? "on" : "off");
            EXPECT_EQ (countPixels (picture, unlit), 0) << (on ? "on" : "off");
        }
    }
}
}
