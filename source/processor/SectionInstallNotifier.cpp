#include "processor/SectionInstallNotifier.h"

SectionInstallNotifier::~SectionInstallNotifier()
{
    cancelPendingUpdate();
}

void SectionInstallNotifier::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.addIfNotAlreadyThere (listener);
}

void SectionInstallNotifier::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.removeAllInstancesOf (listener);
}

void SectionInstallNotifier::handleAsyncUpdate()
{
    // A listener may remove itself (or another) while it is told: walk down from the end and
    // re-check the bound at every step.
    for (auto i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->sectionsInstalled();
}
