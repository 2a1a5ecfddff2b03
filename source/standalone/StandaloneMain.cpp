// The Standalone application's entry point, in place of the framework's
// (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_ENTRYPOINT on the Standalone target): the same start, with
// the quit signals routed to the framework's Standalone application once it exists.

#include "standalone/StandaloneQuitSignals.h"

#include <juce_events/juce_events.h>

// The framework's Standalone application, made by its Standalone wrapper.
juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// Called by JUCEApplicationBase::main on the message thread with the framework initialised,
// before the application is initialised and the message loop runs.
juce::JUCEApplicationBase* createApplication()
{
    auto* application = juce_CreateApplication();
    standalone::routeQuitSignalsToApplication();
    return application;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
