// Paint time of the editor's controls, each painted whole (children included) into an image of
// its size, beside the framework's own rotary slider (juce::LookAndFeel_V4) of the same size as
// the peer. The snap knob with eleven labels is the most expensive control of the editor; its
// median paint must stay well under a millisecond. Medians of repeated runs, and ratios to the
// peer, are summarised at the end.

#include "editor/controls/KnobSlider.h"
#include "editor/controls/LinearSlider.h"
#include "editor/controls/SnapSliderComponent.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
    // From -20 to 20 in steps of 4: (40 / 4) + 1 = 11 values, the eleven labels of the gain knob.
    juce::Array<float> gains()
    {
        juce::Array<float> list;

        for (int gain = -20; gain <= 20; gain += 4)
            list.add ((float) gain);

        return list;
    }

    // The value is set with synchronous notification, so anything it triggers runs before any
    // paint is timed.
    std::unique_ptr<juce::Component> makeGainKnob()
    {
        auto knob = std::make_unique<SnapSliderComponent> (2, juce::Colours::black, juce::Colours::white,
                                                           juce::Colours::transparentBlack, 1.0f);
        knob->setValues (gains());
        knob->snapSlider.setRange (-20.0, 20.0, 0.1);
        knob->snapSlider.setValue (4.0, juce::sendNotificationSync);
        knob->setBounds (0, 0, 150, 120);
        return knob;
    }

    std::unique_ptr<juce::Component> makeFrequencyKnob()
    {
        auto knob = std::make_unique<SnapSliderComponent> (1, juce::Colours::black, juce::Colour (0xff00ff00),
                                                           juce::Colours::transparentBlack, 0.9f);
        knob->setValues ({ 6000.0f, 8000.0f, 12000.0f, 16000.0f });
        knob->snapSlider.setRange (6000.0, 16000.0, 1.0);
        knob->snapSlider.setValue (12000.0, juce::sendNotificationSync);
        knob->setBounds (0, 0, 150, 120);
        return knob;
    }

    // Same width as the snap knobs but 140 pixels tall, with a knob scale of 0.8.
    std::unique_ptr<juce::Component> makeTrimKnob()
    {
        auto knob = std::make_unique<KnobSlider>();
        knob->setRange (-6.0, 6.0, 0.1);
        knob->knobLookAndFeel.knobScale = 0.8f;
        knob->setBounds (0, 0, 150, 140);
        return knob;
    }

    // A range from -96 to 12 in steps of 0.1 with a skew of 4.0, on a tall 65 × 300 strip.
    std::unique_ptr<juce::Component> makeFader()
    {
        auto fader = std::make_unique<LinearSlider>();
        fader->setNormalisableRange ({ -96.0, 12.0, 0.1, 4.0 });
        fader->setColour (juce::Slider::trackColourId, juce::Colour (0xffa9b0b7));
        fader->setBounds (0, 0, 65, 300);
        return fader;
    }

    // The peer: the framework's own rotary knob at the snap knob's size.
    std::unique_ptr<juce::Component> makeFrameworkKnob()
    {
        // Same range, value and 150 × 120 bounds as the gain knob, so that the ratios compare
        // equal areas.
        auto knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob->setRange (-20.0, 20.0, 0.1);
        knob->setValue (4.0);
        knob->setBounds (0, 0, 150, 120);
        return knob;
    }

    // Builds the component once and paints it over and over into a cleared ARGB image of its own
    // size; the Graphics context is created inside the loop, so its construction is timed too.
    void paintLoop (benchmark::State& state, std::unique_ptr<juce::Component> (*make)())
    {
        auto component = make();
        juce::Image image (juce::Image::ARGB, component->getWidth(), component->getHeight(), true);
        component->setVisible (true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            component->paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (75, 60));
        }
    }

    void BM_SnapKnobElevenLabels (benchmark::State& state) { paintLoop (state, makeGainKnob); }
    void BM_SnapKnobFourLabels (benchmark::State& state) { paintLoop (state, makeFrequencyKnob); }
    void BM_TrimKnob (benchmark::State& state) { paintLoop (state, makeTrimKnob); }
    void BM_Fader (benchmark::State& state) { paintLoop (state, makeFader); }
    void BM_FrameworkRotaryKnob (benchmark::State& state) { paintLoop (state, makeFrameworkKnob); }

    // Nine repetitions per benchmark; only aggregate rows are reported, and the median row is the
    // one that feeds the summary.
    constexpr int repetitions = 9;

    BENCHMARK (BM_SnapKnobElevenLabels)->Unit (benchmark::kMicrosecond)->Repetitions (repetitions)->ReportAggregatesOnly (true);
    BENCHMARK (BM_SnapKnobFourLabels)->Unit (benchmark::kMicrosecond)->Repetitions (repetitions)->ReportAggregatesOnly (true);
    BENCHMARK (BM_TrimKnob)->Unit (benchmark::kMicrosecond)->Repetitions (repetitions)->ReportAggregatesOnly (true);
    BENCHMARK (BM_Fader)->Unit (benchmark::kMicrosecond)->Repetitions (repetitions)->ReportAggregatesOnly (true);
    BENCHMARK (BM_FrameworkRotaryKnob)->Unit (benchmark::kMicrosecond)->Repetitions (repetitions)->ReportAggregatesOnly (true);

    // Keeps the median CPU time of every benchmark, in microseconds, for the summary.
    class MedianReporter : public benchmark::ConsoleReporter
    {
    public:
        // Prints first, then keeps each benchmark's median CPU time, which is in microseconds
        // because of the Unit set above.
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }

        // Keyed by function name, so the summary lists controls alphabetically, not in
        // registration order.
        std::map<std::string, double> medians;
    };
}

int main (int argc, char** argv)
{
    // JUCE's GUI support must be initialised before any component is created and kept alive until
    // every run is over.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    // Indexing with [] yields 0 when the peer was filtered out, and then no summary is printed.
    const auto peer = reporter.medians["BM_FrameworkRotaryKnob"];

    if (peer <= 0.0)
        return 0;

    std::printf ("\nMedian paint time of each control, and as a multiple of the framework's rotary knob (%.1f us):\n", peer);

    // The peer is listed too, at 1.00 x.
    for (const auto& [name, median] : reporter.medians)
        std::printf ("%-28s %9.1f us %8.2f x\n", name.c_str(), median, median / peer);

    return 0;
}
