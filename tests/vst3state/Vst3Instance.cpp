/*
 * Sets up one effect instance as a host does: component, controller, audio processor interface,
 * stereo buses, processing setup, activation, then processing on. Construction stops at the first
 * missing piece and leaves the later pointers null, so `isReady` tells whether every step worked.
 * The destructor undoes the steps in reverse, guarding each by the pointer it needs.
 */
#include "Vst3Instance.h"
#include "Vst3Bundle.h"

#include <pluginterfaces/vst/vstspeaker.h>

namespace plenvox::vst3test
{
using namespace Steinberg;

Vst3Instance::Vst3Instance (double sampleRate, int maxBlockSize)
{
    // `createComponent` is called only when the bundle loaded.
    if (! bundle().isLoaded() || (component = bundle().createComponent()) == nullptr)
        return;

    // A missing controller does not stop setup; `isReady` reports it.
    controller = bundle().createController (*component);
    void* object = nullptr;
    // This query holds its own reference, released in the destructor apart from the component's.
    if (component->queryInterface (Vst::IAudioProcessor_iid, &object) != kResultOk)
        return;

    processor = static_cast<Vst::IAudioProcessor*> (object);

    // Bus arrangement and bus activation results are not checked; only `setActive` decides
    // `active`.
    Vst::SpeakerArrangement inputs[] { Vst::SpeakerArr::kStereo }, outputs[] { Vst::SpeakerArr::kStereo };
    processor->setBusArrangements (inputs, 1, outputs, 1);
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // Fields in ProcessSetup order: realtime mode, 32-bit samples, the largest block, then the
    // rate.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    processor->setupProcessing (setup);
    active = component->setActive (true) == kResultOk;
    processor->setProcessing (true);
}

// Processing stops and the component deactivates before any release, and the pair disconnects
// before either is terminated; the component goes last.
Vst3Instance::~Vst3Instance()
{
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
    }

    if (controller != nullptr)
    {
        Vst3Bundle::disconnect (*component, *controller);
        controller->terminate();
        controller->release();
    }

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

int32 Vst3Instance::getParameterCount() const
{
    return controller != nullptr ? controller->getParameterCount() : 0;
}

bool Vst3Instance::getParameterInfo (int32 place, Vst::ParameterInfo& info) const
{
    return controller != nullptr && controller->getParameterInfo (place, info) == kResultOk;
}

Vst::ParamID Vst3Instance::getParameterId (int32 place) const
{
    Vst::ParameterInfo info {};
    return getParameterInfo (place, info) ? info.id : Vst::kNoParamId;
}

juce::String Vst3Instance::getParameterTitle (int32 place) const
{
    Vst::ParameterInfo info {};
    // The title is a UTF-16 array, read as UTF-16 up to its terminator.
    return getParameterInfo (place, info) ? juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title))
                                          : juce::String();
}

// Needs `isReady`, two-channel buffers and at least `numSamples` samples in each; the channel
// pointer arrays live on the stack.
tresult Vst3Instance::process (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples,
                               Vst::IParameterChanges* changes)
{
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    float* inputChannels[] { input.getWritePointer (0), input.getWritePointer (1) };
    float* outputChannels[] { output.getWritePointer (0), output.getWritePointer (1) };
    inBus.channelBuffers32 = inputChannels;
    outBus.channelBuffers32 = outputChannels;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;

    // Returns the plug-in's result unchanged.
    return processor->process (data);
}
} // namespace plenvox::vst3test
