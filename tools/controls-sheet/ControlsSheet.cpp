// Renders every editor control, in its states, into one PNG contact sheet:
//     PlenvoxControlsSheet OUTPUT.png
// Each control is drawn by its own look-and-feel at the size the editor gives it, over the
// editor's black background, with a caption under it.

#include "editor/controls/KnobSlider.h"
#include "editor/controls/LinearSlider.h"
#include "editor/controls/PushButton.h"
#include "editor/controls/SnapSliderComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
    // Space, in pixels, before the first cell of a row, after every cell, and after every row's
    // caption band; it is also added once more as the sheet's top margin.
    constexpr int cellPadding = 12;
    // Band reserved under each row's tallest control for captions; a caption gets all but 6 pixels
    // of it, starting 4 pixels below its control.
    constexpr int captionHeight = 28;
    const juce::Colour sheetBackground { 0xff000000 };
    const juce::Colour captionColour { 0xffa9b0b7 };

    // Each cell keeps a factory, not a component, so renderSheet builds a fresh control for its
    // snapshot and drops it straight after. The width and height are the bounds the control is
    // laid out at; a column is never narrower than 150 pixels.
    struct Cell
    {
        juce::String caption;
        std::function<std::unique_ptr<juce::Component>()> make;
        int width, height;
    };

    // Band 1 gives the high list and band 2 the middle list; any other number, 3 included, gives
    // the low list. Each list ascends, so its first and last entries bound the knob's range.
    juce::Array<float> frequencyList (int band)
    {
        switch (band)
        {
            case 1:  return { 6000.0f, 8000.0f, 12000.0f, 16000.0f };
            case 2:  return { 500.0f, 1000.0f, 2000.0f, 4000.0f };
            default: return { 30.0f, 60.0f, 120.0f, 240.0f };
        }
    }

    // Eleven values from -20 to +20 in steps of 4: -20, -16, ..., 16, 20.
    juce::Array<float> gainList()
    {
        juce::Array<float> gains;

        for (int gain = -20; gain <= 20; gain += 4)
            gains.add ((float) gain);

        return gains;
    }

    // The editor's level fader: -96 to +12 dB, skew 4, track colour of the input strip.
    std::unique_ptr<juce::Component> makeFader (double value)
    {
        auto fader = std::make_unique<LinearSlider>();
        fader->setNormalisableRange (juce::NormalisableRange<double> (-96.0, 12.0, 0.1, 4.0));
        fader->setColour (juce::Slider::trackColourId, juce::Colour (0xffa9b0b7));
        fader->setValue (value, juce::dontSendNotification);
        return fader;
    }

    // The band strip's trim knob: -6 to 6 dB in steps of 0.1, drawn at scale 0.8.
    std::unique_ptr<juce::Component> makeTrimKnob (double value, bool detail)
    {
        auto knob = std::make_unique<KnobSlider>();
        knob->setRange (-6.0, 6.0, 0.1);
        knob->setValue (value, juce::dontSendNotification);
        knob->knobLookAndFeel.knobScale = 0.8f;
        knob->knobLookAndFeel.showDetail = detail;
        return knob;
    }

    std::unique_ptr<juce::Component> makeFrequencyKnob (int band, double value)
    {
        auto knob = std::make_unique<SnapSliderComponent> (1, juce::Colour (0xff000000), juce::Colour (0xff00ff00),
                                                           juce::Colour (0x00000000), 0.9f);
        const auto values = frequencyList (band);
        knob->setValues (values);
        // The range is set before the value because a JUCE slider clamps setValue to its current
        // range; with the default 0 to 10 range, 6000 would land at 10.
        knob->snapSlider.setRange (values.getFirst(), values.getLast(), 1.0);
        knob->snapSlider.setValue (value, juce::sendNotificationSync);
        return knob;
    }

    // Returns the concrete type rather than a plain Component, so OutlinedTargets can reach the
    // knob's value buttons.
    std::unique_ptr<SnapSliderComponent> makeGainKnob (double value)
    {
        auto knob = std::make_unique<SnapSliderComponent> (2, juce::Colour (0xff000000), juce::Colour (0xffffffff),
                                                           juce::Colour (0x00000000), 1.0f);
        knob->setValues (gainList());
        knob->snapSlider.setRange (-20.0, 20.0, 0.1);
        knob->snapSlider.setValue (value, juce::sendNotificationSync);
        return knob;
    }

    // A value button with its own look-and-feel's colours, so that its off and on states show;
    // in the snap knob all four colours are transparent and the button draws nothing.
    std::unique_ptr<juce::Component> makeValueButton (bool on)
    {
        auto button = std::make_unique<PushButton> ("8000");
        button->setButtonText ("8k");
        button->setToggleState (on, juce::dontSendNotification);
        return button;
    }

    // The gain knob with the invisible click targets of its values outlined, to show where a
    // click on a label lands (the outline is the sheet's, not the control's).
    class OutlinedTargets : public juce::Component
    {
    public:
        // The knob fills this component from its origin, so the value buttons' bounds, in the
        // knob's coordinates, are also correct here.
        OutlinedTargets() : knob (makeGainKnob (0.0)) { addAndMakeVisible (*knob); }

        void resized() override { knob->setBounds (getLocalBounds()); }

        // Painting over the children puts the 1-pixel outlines on top of the knob, not hidden
        // beneath it.
        void paintOverChildren (juce::Graphics& g) override
        {
            g.setColour (juce::Colour (0xffff5050));

            for (int i = 0; i < knob->getNumValueButtons(); ++i)
                g.drawRect (knob->getValueButton (i)->getBounds(), 1);
        }

    private:
        std::unique_ptr<SnapSliderComponent> knob;
    };

    std::vector<std::vector<Cell>> sheetRows()
    {
        return {
            { { "Fader at -96 dB (off)", [] { return makeFader (-96.0); }, 110, 300 },
              { "Fader at 0 dB", [] { return makeFader (0.0); }, 110, 300 },
              { "Fader at +12 dB", [] { return makeFader (12.0); }, 110, 300 },
              { "Trim knob at -6 dB", [] { return makeTrimKnob (-6.0, true); }, 150, 140 },
              { "Trim knob at 0 dB", [] { return makeTrimKnob (0.0, true); }, 150, 140 },
              { "Trim knob at +6 dB, no cap", [] { return makeTrimKnob (6.0, false); }, 150, 140 } },
            { { "HF frequency at 6k", [] { return makeFrequencyKnob (1, 6000.0); }, 150, 120 },
              { "HF frequency at 12k", [] { return makeFrequencyKnob (1, 12000.0); }, 150, 120 },
              { "MF frequency at 4k", [] { return makeFrequencyKnob (2, 4000.0); }, 150, 120 },
              { "LF frequency at 60", [] { return makeFrequencyKnob (3, 60.0); }, 150, 120 },
              { "Gain at 0 dB", [] { return makeGainKnob (0.0); }, 150, 120 },
              { "Gain at -20 dB", [] { return makeGainKnob (-20.0); }, 150, 120 },
              { "Gain at +20 dB", [] { return makeGainKnob (20.0); }, 150, 120 } },
            { { "Value button off", [] { return makeValueButton (false); }, 60, 24 },
              { "Value button on", [] { return makeValueButton (true); }, 60, 24 },
              { "Gain knob: value buttons (outlined)", [] { return std::unique_ptr<juce::Component> (std::make_unique<OutlinedTargets>()); }, 150, 120 } },
        };
    }

    // Sizing and drawing are two passes over the same rows, and both must use the same 150-pixel
    // minimum column, or cells would overrun the image.
    juce::Image renderSheet()
    {
        const auto rows = sheetRows();
        int sheetWidth = 0, sheetHeight = 0;

        for (const auto& row : rows)
        {
            // For example, the first row holds three 110-wide faders and three 150-wide knobs, all
            // six in 150-wide columns: 12 + 6 × (150 + 12) = 984 pixels.
            int rowWidth = cellPadding, rowHeight = 0;

            for (const auto& cell : row)
            {
                rowWidth += juce::jmax (cell.width, 150) + cellPadding;
                rowHeight = juce::jmax (rowHeight, cell.height);
            }

            sheetWidth = juce::jmax (sheetWidth, rowWidth);
            // The first row adds 300 + 28 + 12 = 340 pixels: its tallest cell, the caption band
            // and the padding.
            sheetHeight += rowHeight + captionHeight + cellPadding;
        }

        // The extra cellPadding is the top margin, since the per-row sum only counts padding below
        // each row.
        juce::Image sheet (juce::Image::ARGB, sheetWidth, sheetHeight + cellPadding, true);
        juce::Graphics g (sheet);
        g.fillAll (sheetBackground);
        g.setFont (juce::Font (13.0f));

        int top = cellPadding;

        for (const auto& row : rows)
        {
            int left = cellPadding, rowHeight = 0;

            for (const auto& cell : row)
            {
                const int cellWidth = juce::jmax (cell.width, 150);
                // The control is never shown in a window; it is laid out at its cell size and
                // rendered off-screen at scale 1.
                auto component = cell.make();
                component->setBounds (0, 0, cell.width, cell.height);
                const auto snapshot = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
                // A control narrower than its column is centred: a 110-wide fader in a 150-wide
                // column starts 20 pixels in.
                const int x = left + (cellWidth - cell.width) / 2;
                g.drawImageAt (snapshot, x, top);

                g.setColour (captionColour);
                g.drawFittedText (cell.caption, left, top + cell.height + 4, cellWidth, captionHeight - 6,
                                  juce::Justification::centredTop, 2);

                left += cellWidth + cellPadding;
                rowHeight = juce::jmax (rowHeight, cell.height);
            }

            // The next row starts below this row's tallest control, whatever the heights of the
            // shorter cells.
            top += rowHeight + captionHeight + cellPadding;
        }

        return sheet;
    }
}

int main (int argc, char** argv)
{
    // Exit code 2 means a usage error and 1 a write failure.
    if (argc != 2)
    {
        std::cerr << "usage: PlenvoxControlsSheet OUTPUT.png\n";
        return 2;
    }

    // This initialiser must be alive while controls are built and rendered, since JUCE GUI
    // components need the message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative argument is resolved against the working directory; an absolute path is used as
    // given.
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto sheet = renderSheet();

    // The file is deleted first because a JUCE FileOutputStream opens an existing file at its end,
    // which would append this PNG to the old contents.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
