// Small helpers of the editor-control tests: drawing into an image and reading its pixels.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace controltest
{
    /** An ARGB image of the given size, cleared to opaque black (the editor's background), with
        `draw` run on a graphics context over it. */
    inline juce::Image drawOnBlack (int width, int height, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        draw (g);
        return image;
    }

    /** A component drawn at its own size over opaque black, as the editor shows it. */
    inline juce::Image snapshotOnBlack (juce::Component& component)
    {
        const auto shot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        return drawOnBlack (shot.getWidth(), shot.getHeight(),
                            [&] (juce::Graphics& g) { g.drawImageAt (shot, 0, 0); });
    }

    inline juce::Colour pixel (const juce::Image& image, float x, float y)
    {
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }

    /** Number of pixels inside `area` that are exactly `colour`. */
    inline int countExactly (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                    ++count;

        return count;
    }

    /** Number of pixels inside `area` that differ from opaque black. */
    inline int countNotBlack (const juce::Image& image, juce::Rectangle<int> area)
    {
        return (area.getIntersection (image.getBounds()).getWidth()
                * area.getIntersection (image.getBounds()).getHeight())
               - countExactly (image, area, juce::Colours::black);
    }

    /** Whether every pixel of `area` that is not black is a shade of `hue` over black: a colour
        whose channels are those of `hue` scaled by one common factor (within 2 levels). */
    inline bool onlyShadesOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour hue)
    {
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const int strongest = juce::jmax (hue.getRed(), hue.getGreen(), hue.getBlue());
                const int seen = hue.getRed() == strongest ? c.getRed()
                                 : (hue.getGreen() == strongest ? c.getGreen() : c.getBlue());
                const double factor = (double) seen / strongest;

                const auto near = [factor] (int expected, int actual)
                { return std::abs (expected * factor - actual) <= 2.0; };

                if (! near (hue.getRed(), c.getRed()) || ! near (hue.getGreen(), c.getGreen())
                    || ! near (hue.getBlue(), c.getBlue()))
                    return false;
            }
        }

        return true;
    }

    /** A point at `radius` from `centre` in the direction `angle`, radians clockwise from
        12 o'clock. */
    inline juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    /** The brightest pixel of the 3 x 3 block around a point: a probe that a thin antialiased
        line passing through the point cannot miss. */
    inline juce::Colour brightestNear (const juce::Image& image, juce::Point<float> at)
    {
        juce::Colour brightest = image.getPixelAt ((int) std::floor (at.x), (int) std::floor (at.y));

        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const auto c = image.getPixelAt ((int) std::floor (at.x) + dx, (int) std::floor (at.y) + dy);

                if (c.getRed() + c.getGreen() + c.getBlue() > brightest.getRed() + brightest.getGreen() + brightest.getBlue())
                    brightest = c;
            }

        return brightest;
    }

    inline bool isLight (juce::Colour c, int atLeast = 200)
    {
        return c.getRed() >= atLeast && c.getGreen() >= atLeast && c.getBlue() >= atLeast;
    }

    inline bool isDark (juce::Colour c, int atMost = 40)
    {
        return c.getRed() <= atMost && c.getGreen() <= atMost && c.getBlue() <= atMost;
    }
}
