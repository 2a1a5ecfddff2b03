// The colour palette's 35 entries, the SVG drawing helper (parsing, recolouring, scale, refusal
// of broken documents) and the controls' own artwork documents.

#include "ControlRendering.h"

#include "editor/controls/ColourPalette.h"
#include "editor/controls/ControlArtwork.h"
#include "editor/controls/SvgDrawable.h"

#include <gtest/gtest.h>

namespace
{
    // The palette as the editor's panels read it, written out independently of the code.
    constexpr juce::uint32 expectedPalette[ColourPalette::numColours] = {
        0xff6b6b6b, 0xff00ff00, 0xff00ff00, 0xff006400, 0xffffa500, 0xff766356, 0xffa9b0b7,
        0xff006400, 0xffffa500, 0xff766356, 0xff00ff00, 0xffa9b0b7, 0xffffa500, 0xffa9b0b7,
        0xff00ff00, 0xffa9b0b7, 0xff00ff00, 0xffa9b0b7, 0xffffa500, 0xffa9b0b7, 0xff00ff00,
        0xffa9b0b7, 0xffffa500, 0xffa9b0b7, 0xffa9b0b7, 0xffa9b0b7, 0xff000000, 0xff000000,
        0xff000000, 0xff00ff00, 0xffffffff, 0xffffffff, 0x00000000, 0x00000000, 0x00000000,
    };

    // Wraps a fragment in an SVG root with the given viewBox, 20 x 20 by default.
    juce::String svg (const juce::String& body, const juce::String& viewBox = "0 0 20 20")
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + viewBox + "\">" + body + "</svg>";
    }

    juce::Image render (juce::Drawable& drawable, int width, int height)
    {
        // Draws at opacity 1 over opaque black into an image of the requested size, so any pixel
        // the drawing leaves untouched reads black.
        return controltest::drawOnBlack (width, height, [&] (juce::Graphics& g) { drawable.draw (g, 1.0f); });
    }

    const juce::Colour red { 0xffff0000 };
    const juce::Colour blue { 0xff0000ff };
}

TEST (ColourPalette, EveryEntryHoldsItsColour)
{
    const ColourPalette palette;

    for (int i = 0; i < ColourPalette::numColours; ++i)
    {
        SCOPED_TRACE ("entry " + std::to_string (i));
        // The whole ARGB value is compared, so alpha counts too. Entries 32 to 34 expect all four
        // channels zero.
        EXPECT_EQ (palette[i].getARGB(), expectedPalette[i]);
    }
}

TEST (ColourPalette, TwoPalettesAndACopyHoldTheSameValues)
{
    const ColourPalette first, second;
    // A copy must keep every entry, as well as two palettes built independently.
    const ColourPalette copy = first;

    for (int i = 0; i < ColourPalette::numColours; ++i)
    {
        SCOPED_TRACE ("entry " + std::to_string (i));
        EXPECT_EQ (first[i], second[i]);
        EXPECT_EQ (first[i], copy[i]);
    }

    for (int i : { 32, 33, 34 })
        EXPECT_EQ (first[i].getAlpha(), 0) << "entry " << i << " is fully transparent";
}

TEST (CreateDrawableFromSvg, TextThatIsNoSvgDocumentGivesNoDrawing)
{
    const struct
    {
        const char* name;
        juce::String text;
    } cases[] = {
        { "empty text", "" },
        { "not XML", "this is not markup" },
        { "unclosed root", "<svg viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"5\"/>" },
        { "root is not svg", "<html><rect width=\"5\" height=\"5\"/></html>" },
        { "only a declaration", "<?xml version=\"1.0\"?>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each document is asked to swap opaque black for red at scale 1; a null drawing is the
        // only accepted result.
        EXPECT_EQ (createDrawableFromSvg (c.text, juce::Colours::black, red, 1.0f), nullptr);
    }
}

TEST (CreateDrawableFromSvg, ReplacesOnlyTheExactSolidColour)
{
    // Left half: opaque black (replaced). Right half: black at half opacity (not replaced:
    // its alpha differs), drawn over white so that a replacement would show.
    const auto text = svg ("<rect x=\"0\" y=\"0\" width=\"10\" height=\"20\" fill=\"#000000\"/>"
                           "<rect x=\"10\" y=\"0\" width=\"10\" height=\"20\" fill=\"#ffffff\"/>"
                           "<rect x=\"10\" y=\"0\" width=\"10\" height=\"20\" fill=\"#000000\" fill-opacity=\"0.5\"/>");
    // Only the exact ARGB value of the colour to find is replaced, so a fill with the same RGB but
    // a different opacity keeps its colour.
    auto drawable = createDrawableFromSvg (text, juce::Colours::black, red, 1.0f);
    ASSERT_NE (drawable, nullptr);

    const auto image = render (*drawable, 20, 20);
    EXPECT_EQ (image.getPixelAt (5, 10), red) << "opaque black became the new colour";

    const auto halfBlackOverWhite = image.getPixelAt (15, 10);
    // Half-opaque black over white gives about 128. Red equal to blue shows the pixel stayed grey
    // rather than picking up red.
    EXPECT_NEAR (halfBlackOverWhite.getRed(), 128, 2) << "translucent black kept its colour";
    EXPECT_EQ (halfBlackOverWhite.getRed(), halfBlackOverWhite.getBlue());
}

TEST (CreateDrawableFromSvg, DocumentsOwnColoursStayWhenNothingMatches)
{
    const auto text = svg ("<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000ff\"/>");

    const struct
    {
        const char* name;
        juce::Colour find, put;
    } cases[] = {
        { "colour not in the document", juce::Colours::black, red },
        { "colour replaced by itself", blue, blue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both a colour absent from the document and a blue-for-blue swap must leave the blue fill
        // untouched.
        auto drawable = createDrawableFromSvg (text, c.find, c.put, 1.0f);
        ASSERT_NE (drawable, nullptr);
        EXPECT_EQ (render (*drawable, 20, 20).getPixelAt (10, 10), blue);
    }
}

TEST (CreateDrawableFromSvg, GradientStopsKeepTheirColours)
{
    const auto text = svg ("<defs><linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"20\" y2=\"0\">"
                           "<stop offset=\"0\" stop-color=\"#000000\"/><stop offset=\"1\" stop-color=\"#000000\"/>"
                           "</linearGradient></defs>"
                           "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#ffffff\"/>"
                           "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"url(#g)\"/>");
    // The gradient stops are opaque black, the colour being replaced. Red at the probe would mean
    // the stops were recoloured along with the solid fills.
    auto drawable = createDrawableFromSvg (text, juce::Colours::black, red, 1.0f);
    ASSERT_NE (drawable, nullptr);

    EXPECT_EQ (render (*drawable, 20, 20).getPixelAt (10, 10), juce::Colours::black);
}

TEST (CreateDrawableFromSvg, ScaleIsAboutTheTopLeftCorner)
{
    const auto text = svg ("<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"#ff0000\"/>", "0 0 200 100");

    auto unscaled = createDrawableFromSvg (text, juce::Colours::black, red, 1.0f);
    ASSERT_NE (unscaled, nullptr);
    // At scale 1 the drawing keeps the document's own size, the full 200 x 100 viewBox.
    EXPECT_TRUE (unscaled->getTransform().isIdentity()) << "a scale of 1 sets no transform";
    EXPECT_EQ (unscaled->getWidth(), 200);
    EXPECT_EQ (unscaled->getHeight(), 100);

    auto tenth = createDrawableFromSvg (text, juce::Colours::black, red, 0.1f);
    ASSERT_NE (tenth, nullptr);
    // A pure scale of 0.1 with zero translation keeps the top-left corner fixed at the origin.
    EXPECT_EQ (tenth->getTransform().mat00, 0.1f);
    EXPECT_EQ (tenth->getTransform().mat11, 0.1f);
    EXPECT_EQ (tenth->getTransform().mat02, 0.0f);
    EXPECT_EQ (tenth->getTransform().mat12, 0.0f);

    // Drawn, the scaled rectangle covers 20 x 10 pixels from the origin and nothing beyond.
    const auto image = render (*tenth, 40, 40);
    // 200 x 100 scaled by 0.1 covers pixels 0..19 by 0..9; (20, 5) and (10, 10) are the first
    // pixels just past its right and bottom edges.
    EXPECT_EQ (image.getPixelAt (0, 0), red);
    EXPECT_EQ (image.getPixelAt (19, 9), red);
    EXPECT_EQ (image.getPixelAt (20, 5), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::black);
}

TEST (ControlArtwork, KnobDocumentsHaveTheirViewBoxAndNoLettersToRender)
{
    const struct
    {
        const char* name;
        juce::String text;
        int width, height;
    } cases[] = {
        { "knob body", ControlArtwork::knobSvg(), 100, 100 },
        { "knob cap", ControlArtwork::knobDetailSvg(), 100, 100 },
        { "fader cap", ControlArtwork::faderCapSvg(), 178, 386 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Finding and putting the same colour leaves the artwork as authored, so the size read
        // back is the document's own.
        auto drawable = createDrawableFromSvg (c.text, juce::Colours::black, juce::Colours::black, 1.0f);
        ASSERT_NE (drawable, nullptr);
        EXPECT_EQ (drawable->getWidth(), c.width) << "the drawing spans its whole viewBox, nothing beyond";
        EXPECT_EQ (drawable->getHeight(), c.height);
        EXPECT_FALSE (c.text.contains ("<text")) << "letters are outlined as paths, never set in a font";
    }
}

TEST (ControlArtwork, KnobBodyIsOpaqueBlackWithAWhiteOutlineOverATransparentSquare)
{
    // Recolouring the knob relies on these: its body is pure opaque black, its outline white.
    auto drawable = createDrawableFromSvg (ControlArtwork::knobSvg(), juce::Colours::black, red, 1.0f);
    ASSERT_NE (drawable, nullptr);

    // Cleared to transparent rather than black, so the alpha of the areas the drawing leaves empty
    // can be read.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        drawable->draw (g, 1.0f);
    }

    // (2, 2) and (50, 98) lie inside the square viewBox but outside the round knob.
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "corner of the viewBox is transparent";
    EXPECT_EQ (image.getPixelAt (50, 98).getAlpha(), 0);

    const auto body = image.getPixelAt (50, 50);
    // The thresholds leave room for the sheen over the body; red dominating shows the black body
    // took the new colour.
    EXPECT_GT (body.getRed(), 180) << "the body took the new colour";
    EXPECT_LT (body.getGreen(), 90);
    EXPECT_LT (body.getBlue(), 90);

    // The white rim at radius 35 on the left, away from the nub at 9 o'clock.
    const auto rim = controltest::onCircle ({ 50.0f, 50.0f }, 35.0f, juce::degreesToRadians (300.0f));
    EXPECT_TRUE (controltest::isLight (controltest::pixel (image, rim.x, rim.y), 150));
}
