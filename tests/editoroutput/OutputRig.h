#pragma once

// The output column, the mode selector and the preset bar inside a real editor over the
// plug-in's processor, or the column alone over panels built for a chosen output layout.

#include "../editorwindow/EditorRig.h"
#include "editor/panels/ControllerComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace plenvox::test
{
using Rect = juce::Rectangle<int>;

class OutputRig : public EditorRig
{
public:
    float raw (const juce::String& id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    ControllerComponent& column() const { return editor->controller; }
    MSLRComponent& selector() const { return editor->controller.modeSelector; }

    /** A column built directly for `channels`, over panels and an input strip of its own. */
    struct LooseColumn
    {
        LooseColumn (ZeziruverezUzAudioProcessor& p, const juce::AudioChannelSet& channels)
            : input (p.parameters),
              group1 (p, channels == juce::AudioChannelSet::mono(), 1),
              group2 (p, channels == juce::AudioChannelSet::mono(), 2),
              column (p.parameters, channels, group1, group2, input)
        {
            column.setBounds (0, 0, 180, 480);
        }

        InputControllerComponent input;
        FilterGroupComponent group1, group2;
        ControllerComponent column;
    };

    /** Opens the editor over a processor whose buses are all `channels` wide. */
    ZeziruverezUzAudioProcessorEditor& openWith (const juce::AudioChannelSet& channels)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);
        EXPECT_TRUE (processor->setBusesLayout (layout));
        return openEditor();
    }
};

/** A rectangle printed readably in failures. */
inline std::string text (const Rect& r) { return r.toString().toStdString(); }
}
