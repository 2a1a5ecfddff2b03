/*
 * Loads the plug-in's shared library from the bundle, runs its module entry, takes its factory and
 * finds the audio effect class in it; `isLoaded` is true only when every step succeeded and such a
 * class was found. `createComponent` and `createController` make new instances from that factory,
 * and `createController` joins the pair's connection points, which `disconnect` undoes. `bundle()`
 * builds one object on its first call and hands that same object to every later caller.
 */
#include "Vst3Bundle.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <juce_core/juce_core.h>

#include <dlfcn.h>

#include <cstring>

namespace plenvox::vst3test
{
using namespace Steinberg;

namespace
{
// Calls `use` with the component's and the controller's connection points, when both have one.
template <typename Use>
void connectionPoints (Vst::IComponent& component, Vst::IEditController& controller, Use use)
{
    // Both start null so that only the interfaces actually obtained are released below.
    void* componentPoint = nullptr;
    void* controllerPoint = nullptr;

    // The controller is queried only when the component answered, and `use` runs only when both
    // did; a single answered query is still released.
    if (component.queryInterface (Vst::IConnectionPoint_iid, &componentPoint) == kResultOk
        && controller.queryInterface (Vst::IConnectionPoint_iid, &controllerPoint) == kResultOk)
        use (*static_cast<Vst::IConnectionPoint*> (componentPoint), *static_cast<Vst::IConnectionPoint*> (controllerPoint));

    if (componentPoint != nullptr)
        static_cast<Vst::IConnectionPoint*> (componentPoint)->release();
    if (controllerPoint != nullptr)
        static_cast<Vst::IConnectionPoint*> (controllerPoint)->release();
}
} // namespace

Vst3Bundle::Vst3Bundle()
{
    // The library sits at the bundle's Linux x86_64 path under the directory given at build time.
    const auto library = juce::File (PLENVOX_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Plenvox.so");
    // RTLD_NOW resolves every symbol here, so a library with unresolved symbols fails at this call
    // instead of later; RTLD_LOCAL keeps its symbols out of the global scope.
    handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;

    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    const auto entry = reinterpret_cast<ModuleEntry> (::dlsym (handle, "ModuleEntry"));
    const auto getFactory = reinterpret_cast<GetFactory> (::dlsym (handle, "GetPluginFactory"));

    // The module entry must run before the factory is asked for; on any failure
    // `hasComponentClass` stays false.
    if (entry == nullptr || getFactory == nullptr || ! entry (handle) || (factory = getFactory()) == nullptr)
        return;

    // When several classes are audio effects, the last one listed is the one kept.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentClass, info.cid, sizeof (TUID));
            hasComponentClass = true;
        }
    }
}

// Releases the factory reference, then calls ModuleExit only when the library exports it.
Vst3Bundle::~Vst3Bundle()
{
    if (factory != nullptr)
        factory->release();

    if (handle != nullptr)
        if (const auto exit = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit")))
            exit();
}

// Needs a factory, so callers check `isLoaded` first; the caller owns the returned reference and
// must terminate and release it. The result of `initialize` is not checked.
Vst::IComponent* Vst3Bundle::createComponent() const
{
    void* object = nullptr;
    if (factory->createInstance (componentClass, Vst::IComponent_iid, &object) != kResultOk || object == nullptr)
        return nullptr;

    auto* component = static_cast<Vst::IComponent*> (object);
    component->initialize (nullptr);
    return component;
}

// Does nothing when either side lacks a connection point.
void Vst3Bundle::disconnect (Vst::IComponent& component, Vst::IEditController& controller)
{
    connectionPoints (component, controller, [] (Vst::IConnectionPoint& a, Vst::IConnectionPoint& b)
    {
        a.disconnect (&b);
        b.disconnect (&a);
    });
}

// Null when the component names no controller class or the factory cannot make one; the caller
// owns the returned reference.
Vst::IEditController* Vst3Bundle::createController (Vst::IComponent& component) const
{
    TUID controllerClass {};
    void* object = nullptr;

    if (component.getControllerClassId (controllerClass) != kResultTrue
        || factory->createInstance (controllerClass, Vst::IEditController_iid, &object) != kResultOk || object == nullptr)
        return nullptr;

    auto* controller = static_cast<Vst::IEditController*> (object);
    controller->initialize (nullptr);

    // Each side's connection point is handed the other's, as a host connects them.
    connectionPoints (component, *controller, [] (Vst::IConnectionPoint& a, Vst::IConnectionPoint& b)
    {
        a.connect (&b);
        b.connect (&a);
    });

    return controller;
}

Vst3Bundle& bundle()
{
    static Vst3Bundle loaded;
    return loaded;
}
} // namespace plenvox::vst3test
