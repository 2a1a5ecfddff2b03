// The built VST3 bundle's shared library, entered in this process as a Linux host enters it: its
// factory, its audio effect class and its edit controller class.
#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace plenvox::vst3test
{
class Vst3Bundle
{
public:
    Vst3Bundle();

    // The library stays loaded: the framework's message thread, which it started, runs to the
    // end of the process.
    ~Vst3Bundle();

    bool isLoaded() const { return hasComponentClass; }

    // A new instance of the effect, initialised as a host does before handing it a state.
    Steinberg::Vst::IComponent* createComponent() const;

    // The component's edit controller, initialised and connected to it as a host connects them.
    Steinberg::Vst::IEditController* createController (Steinberg::Vst::IComponent& component) const;

    // Disconnects the two, as a host does before it terminates them.
    static void disconnect (Steinberg::Vst::IComponent& component, Steinberg::Vst::IEditController& controller);

    Vst3Bundle (const Vst3Bundle&) = delete;
    Vst3Bundle& operator= (const Vst3Bundle&) = delete;

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID componentClass {};
    bool hasComponentClass = false;
};

// The bundle, loaded once for the process.
Vst3Bundle& bundle();
} // namespace plenvox::vst3test
