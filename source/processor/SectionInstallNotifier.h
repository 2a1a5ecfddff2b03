#pragma once

#include <juce_events/juce_events.h>

/** Tells the editor, on the message thread, that the processor has installed new sections (after
    a prepare or a restore), so that controls opened before the first prepare fill in their bands.

    Threading contract: `notify` may be called on any thread (it only marks an asynchronous update
    as pending, without a lock or an allocation); listeners are added, removed and called on the
    message thread only. Unlike juce::ChangeBroadcaster, the notifying thread never reads the
    listener list, which the message thread may be changing at the same moment.
*/
class SectionInstallNotifier : private juce::AsyncUpdater
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void sectionsInstalled() = 0;
    };

    SectionInstallNotifier() = default;
    ~SectionInstallNotifier() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Any thread: the listeners hear of it on the message thread, once for any number of calls
        made before they do. */
    void notify() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override;

    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionInstallNotifier)
};
