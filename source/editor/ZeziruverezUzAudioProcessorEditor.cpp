/*
 * Builds the plug-in window from the processor and its parameter tree and lays out the children at
 * fixed positions. The two section panels get the processor, whether its main output is mono, and
 * their section number, 1 or 2. The output column is built last, from references to both panels
 * and the input column, so those members must already be constructed. Once the children are added,
 * the constructor hides one of the two panels, chosen by the mode that the parameters say plays.
 */
#include "editor/ZeziruverezUzAudioProcessorEditor.h"

#include "processor/ZeziruverezUzAudioProcessor.h"

ZeziruverezUzAudioProcessorEditor::ZeziruverezUzAudioProcessorEditor (ZeziruverezUzAudioProcessor& processorToUse,
                                                                      juce::AudioProcessorValueTreeState& tree)
    : juce::AudioProcessorEditor (processorToUse),
      audioProcessor (processorToUse),
      parameters (tree),
      inputController (tree),
      filterGroup1 (processorToUse, isMonoOutput (processorToUse), 1),
      filterGroup2 (processorToUse, isMonoOutput (processorToUse), 2),
      stateComponent (tree, processorToUse.compareSlot, processorToUse.presetBank),
      controller (tree, mainOutputChannels (processorToUse), filterGroup1, filterGroup2, inputController)
{
    // Laid out before the children are added, so each has its bounds and its own layout first.
    setSize (800, 518);

    // The order of adding is the stacking order: each later child sits above the earlier ones, so
    // section 1's panel lies over section 2's in the rectangle they share.
    addAndMakeVisible (stateComponent);
    addAndMakeVisible (inputController);
    addAndMakeVisible (filterGroup2);
    addAndMakeVisible (filterGroup1);
    addAndMakeVisible (controller);

    // The panel of the mode that plays: section 1's for Left, Mid and All, otherwise section 2's
    // (also with no mode on).
    if (MSLRComponent::panelFor (MSLRComponent::modeThatPlays (parameters)) == 1)
        filterGroup2.setVisible (false);
    else
        filterGroup1.setVisible (false);
}

ZeziruverezUzAudioProcessorEditor::~ZeziruverezUzAudioProcessorEditor()
{
    // Clears the editor's look-and-feel, so the component keeps no pointer to one while it is
    // being destroyed.
    setLookAndFeel (nullptr);
}

bool ZeziruverezUzAudioProcessorEditor::isMonoOutput (const juce::AudioProcessor& p)
{
    return mainOutputChannels (p) == juce::AudioChannelSet::mono();
}

juce::AudioChannelSet ZeziruverezUzAudioProcessorEditor::mainOutputChannels (const juce::AudioProcessor& p)
{
    const auto layout = p.getBusesLayout();
    // A processor with no output bus yields an empty channel set, so isMonoOutput is false for it
    // rather than failing.
    return layout.outputBuses.isEmpty() ? juce::AudioChannelSet() : layout.outputBuses.getReference (0);
}

void ZeziruverezUzAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void ZeziruverezUzAudioProcessorEditor::resized()
{
    // Fixed coordinates for the 800-wide window: the input column covers x 15 to 80, both panels
    // 95 to 605, and the output column 610 to 790. Both panels get the same bounds because only
    // one of them is visible at a time.
    stateComponent.setBounds (0, 0, getWidth(), 30);
    inputController.setBounds (15, 30, 65, 480);
    filterGroup1.setBounds (95, 45, 510, 450);
    filterGroup2.setBounds (95, 45, 510, 450);
    controller.setBounds (610, 40, 180, 480);
}
