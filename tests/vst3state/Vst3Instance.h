// One instance of the built VST3 bundle's effect with its connected edit controller, set up as a
// host sets it up (stereo buses, 32-bit samples, active and processing), driven block by block
// through IAudioProcessor::process.
//
// Threading: one thread creates, drives and destroys an instance.
#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace plenvox::vst3test
{
class Vst3Instance
{
public:
    Vst3Instance (double sampleRate, int maxBlockSize);
    ~Vst3Instance();

    bool isReady() const { return processor != nullptr && controller != nullptr && active; }

    // The parameters as the controller lists them.
    Steinberg::int32 getParameterCount() const;
    bool getParameterInfo (Steinberg::int32 place, Steinberg::Vst::ParameterInfo& info) const;

    // The id and the title of the parameter at this place in the controller's list; kNoParamId
    // and an empty title when there is none.
    Steinberg::Vst::ParamID getParameterId (Steinberg::int32 place) const;
    juce::String getParameterTitle (Steinberg::int32 place) const;

    // One block: the stereo input's first numSamples samples into the stereo output's, with these
    // parameter changes (none when null). Allocates nothing itself.
    Steinberg::tresult process (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples,
                                Steinberg::Vst::IParameterChanges* changes);

    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool active = false;
};
} // namespace plenvox::vst3test
