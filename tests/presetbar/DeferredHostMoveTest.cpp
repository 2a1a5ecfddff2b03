// A host's moves of `preset` on the message thread while a host state restore on another thread
// is under way, held there just after it set `preset`: the moves give way to the restore (they
// may not wait for it inside the parameter's listener call), and the last one is applied once
// the restore is in - unless the restore set `preset` after them, or a later restore replaced
// it. Meanwhile and afterwards the list shows what is loaded: never a preset whose values are
// not the ones in force. The same for moves made after the restore, before the bar has heard of
// it.

#include "PresetBarRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plenvox::test
{
namespace
{
    constexpr int numFactoryPresets = 8;
    constexpr int sessionPreset = 5, laterPreset = 3, loadedBefore = 2;

    const juce::String factoryNames[] { "Load preset...", "Airy", "Just ", "Play off", "Nice Piano",
                                        "Synth Lifter", "Vocal Clarifier", "Synth Grind" };

    /** Holds the first report of a parameter that arrives off the message thread (a restore
        setting it) until released: the restore waits there, between two of its parameters. */
    class RestorePause : public juce::AudioProcessorParameter::Listener
    {
    public:
        void parameterValueChanged (int, float) override
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
                return;

            std::unique_lock<std::mutex> lock (mutex);

            if (std::exchange (armed, false))
            {
                paused = true;
                changed.notify_all();
                changed.wait (lock, [this] { return released; });
            }
        }

        void parameterGestureChanged (int, bool) override {}

        /** A bound for a restore to reach the pause, not a measurement. */
        bool waitUntilPaused()
        {
            std::unique_lock<std::mutex> lock (mutex);
            return changed.wait_for (lock, std::chrono::seconds (20), [this] { return paused; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
            changed.notify_all();
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        bool armed = true, paused = false, released = false;
    };
}

class DeferredHostMoveTest : public PresetBarTest
{
protected:
    enum class Pause
    {
        none,          // the restore is in before the moves
        afterPreset,   // held just after it set `preset`
        beforePreset   // held just before it sets `preset`, which it then sets after the moves
    };

    /** The first parameter that the state sets after `preset`, or before it (in the state's
        order, which is the order in which a restore sets them), to a value other than its
        current one. */
    juce::AudioProcessorParameter* parameterToPauseAt (const juce::MemoryBlock& state, Pause pause) const
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return nullptr;

        juce::AudioProcessorParameter* lastBeforePreset = nullptr;
        auto afterPreset = false;

        for (const auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            auto* p = processor->parameters.getParameter (id);

            if (id == "preset")
            {
                if (pause == Pause::beforePreset)
                    return lastBeforePreset;

                afterPreset = true;
            }
            else if (p != nullptr && p->convertTo0to1 ((float) child->getDoubleAttribute ("value")) != p->getValue())
            {
                if (afterPreset)
                    return p;

                lastBeforePreset = p;
            }
        }

        return nullptr;
    }
};

TEST_F (DeferredHostMoveTest, AHostsMoveOfPresetDuringARestoreIsAppliedOnceTheRestoreIsIn)
{
    struct Case
    {
        const char* name;
        Pause pause;
        std::vector<int> moves; // items the host moves `preset` to, in order
        int playsAfter;         // the item shown at the end; the session's: its values kept
        bool laterRestore = false; // then another session, of the item moved to, is restored
    };

    const Case cases[] = {
        { "two moves while it is held", Pause::afterPreset, { 3, 4 }, 4 },
        { "the same move twice while it is held", Pause::afterPreset, { 3, 3 }, 3 },
        { "away and back to the preset loaded before", Pause::afterPreset, { 3, loadedBefore }, loadedBefore },
        { "a move after it, before the bar heard of it", Pause::none, { 3 }, 3 },
        { "two moves after it, before the bar heard of it", Pause::none, { 3, 4 }, 4 },
        { "two moves before it sets `preset`: the restore is the later", Pause::beforePreset, { 3, 4 }, sessionPreset },
        { "a move while it is held, then another session of that preset restored", Pause::afterPreset, { laterPreset }, laterPreset, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bar.reset();
        processor = std::make_unique<ZeziruverezUzAudioProcessor>();
        open();

        // Two sessions with a preset shown and values of their own; then another preset is loaded.
        pick (laterPreset);
        set ("gain_1_1", 0.7f);
        juce::MemoryBlock laterSession;
        processor->getStateInformation (laterSession);
        const auto laterSessionValues = values();

        pick (sessionPreset);
        set ("gain_1_1", 0.3f);
        juce::MemoryBlock session;
        processor->getStateInformation (session);
        const auto sessionValues = values();
        pick (loadedBefore);

        auto* pauseAt = parameterToPauseAt (session, c.pause);
        RestorePause pause;

        if (c.pause != Pause::none)
        {
            ASSERT_NE (pauseAt, nullptr) << "the restore changes nothing there";
            pauseAt->addListener (&pause);
        }

        std::thread host ([&] { processor->setStateInformation (session.getData(), (int) session.getSize()); });

        if (c.pause != Pause::none)
            ASSERT_TRUE (pause.waitUntilPaused()) << "the restore never reached the pause";
        else
            host.join();

        for (const auto item : c.moves)
        {
            parameter ("preset").setValueNotifyingHost (presetValueOf (item, numFactoryPresets));

            // A move that gave way is not shown: the list still shows what is loaded.
            if (c.pause != Pause::none)
            {
                EXPECT_EQ (bar->getPresetBox().getSelectedId(), loadedBefore) << "after the move to " << item;
            }
        }

        if (c.pause != Pause::none)
        {
            pause.release();
            host.join();
            pauseAt->removeListener (&pause);
        }

        if (c.laterRestore)
            std::thread ([&] { processor->setStateInformation (laterSession.getData(), (int) laterSession.getSize()); }).join();

        deliverMessages();
        bar->timerCallback();
        deliverMessages();

        // What plays is what the list shows: the host's last move, or the restored session.
        if (c.laterRestore)
            EXPECT_EQ (values(), laterSessionValues);
        else if (c.playsAfter == sessionPreset)
            EXPECT_EQ (values(), sessionValues);
        else
            expectFactoryValues ([this] (const juce::String& id) { return value (id); }, c.playsAfter);

        EXPECT_EQ (bar->getPresetBox().getSelectedId(), c.playsAfter);
        EXPECT_EQ (processor->presetBank.currentPreset, c.playsAfter);
        EXPECT_EQ (presetNamedByState (*processor), factoryNames[c.playsAfter - 1]);

        // Moving to it again changes nothing.
        const auto settled = values();
        parameter ("preset").setValueNotifyingHost (presetValueOf (c.playsAfter, numFactoryPresets));
        deliverMessages();
        EXPECT_EQ (values(), settled);
    }
}
}
