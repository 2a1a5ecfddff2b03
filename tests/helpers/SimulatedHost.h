#pragma once

// A host's automation as the plug-in formats deliver it, for tests that render through a
// processor on the host's own thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>

namespace plenvox::test
{
/** Writes parameters as a host in playback does:
    - a one-off write (`write`) sets a parameter now, as a user's move in the host's own panel;
    - a lane (`setLane`) holds a value from now on; before every block (`beforeBlock`) the host
      writes each lane whose value differs from the host's idea of the parameter. That idea is
      what the host last wrote or was last told by the plug-in, so a lane sets its value again
      after the plug-in changed the parameter away from it;
    - a write that leaves the parameter's value as it is reaches no one, as the VST3 and LV2
      format layers drop it.

    Threading: the host's thread, which also runs the blocks. The plug-in's own notifications
    may come on any thread. */
class SimulatedHost : private juce::AudioProcessorListener
{
public:
    explicit SimulatedHost (juce::AudioProcessor& processorToDrive)
        : processor (processorToDrive),
          hostIdea (std::make_unique<std::atomic<float>[]> ((size_t) processorToDrive.getParameters().size()))
    {
        const auto& parameters = processor.getParameters();

        for (int i = 0; i < parameters.size(); ++i)
            hostIdea[(size_t) i] = parameters[i]->getValue();

        processor.addListener (this);
    }

    ~SimulatedHost() override { processor.removeListener (this); }

    void write (const juce::String& id, float plainValue) { writeNormalised (find (id), normalised (id, plainValue)); }

    void setLane (const juce::String& id, float plainValue) { lanes[find (id)->getParameterIndex()] = normalised (id, plainValue); }

    void beforeBlock()
    {
        const auto& parameters = processor.getParameters();

        for (const auto& [index, value] : lanes)
            if (hostIdea[(size_t) index] != value)
                writeNormalised (parameters[index], value);
    }

private:
    juce::RangedAudioParameter* find (const juce::String& id) const
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
                return ranged;

        jassertfalse;
        return nullptr;
    }

    float normalised (const juce::String& id, float plainValue) const { return find (id)->convertTo0to1 (plainValue); }

    void writeNormalised (juce::AudioProcessorParameter* parameter, float value)
    {
        hostIdea[(size_t) parameter->getParameterIndex()] = value;

        if (parameter->getValue() == value)
            return;

        writing = true;
        parameter->setValueNotifyingHost (value);
        writing = false;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (! writing)
            hostIdea[(size_t) index] = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::unique_ptr<std::atomic<float>[]> hostIdea;
    std::map<int, float> lanes; // parameter index -> normalised value
    std::atomic<bool> writing { false };
};
} // namespace plenvox::test
