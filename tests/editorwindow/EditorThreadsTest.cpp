// The editor and the processor's own threads: an editor opened before the first prepare reads
// nothing through an empty section, asks for nothing, and fills its strips in once the processor
// has built its sections, without being reopened; an editor kept busy while another thread
// prepares and restores the processor in a loop never reaches a section being replaced
// (ThreadSanitizer and AddressSanitizer runs).

#include "EditorRig.h"

#include <atomic>
#include <thread>

using namespace plenvox::test;

namespace
{
TEST (EditorBeforePrepare, ShowsEmptyStripsThenFillsThemIn)
{
    EditorRig rig;
    rig.set ("gain_1_2", 8.0f);
    auto& editor = rig.openEditor();

    for (int section : { 1, 2 })
        for (int b = 0; b < 3; ++b)
        {
            auto& strip = rig.strip (section, b);
            EXPECT_FALSE (strip.hasBand());
            EXPECT_EQ (strip.getText(), "");
            EXPECT_FALSE (strip.frequencyControl.isVisible());
            EXPECT_FALSE (strip.typeButtons.isVisible());
        }

    // Knobs and buttons still drive their parameters; the requests are skipped.
    rig.strip (1, 1).gainControl.snapSlider.setValue (-4.0, juce::sendNotificationSync);
    rig.strip (1, 1).typeButtons.buttonS.triggerClick();
    pumpMessages();
    EXPECT_EQ (rig.get ("gain_1_2"), -4.0f);
    EXPECT_EQ (rig.get ("type_1_2"), 4.0f);

    rig.prepare (48000.0, 512);
    pumpMessages();

    const char* names[] { "HF", "MF", "LF" };
    for (int section : { 1, 2 })
        for (int b = 0; b < 3; ++b)
        {
            auto& strip = rig.strip (section, b);
            EXPECT_TRUE (strip.hasBand());
            EXPECT_EQ (strip.getText(), names[b]);
            EXPECT_TRUE (strip.frequencyControl.isVisible());
            EXPECT_TRUE (strip.typeButtons.isVisible());
            EXPECT_EQ (strip.frequencyControl.getBounds(), juce::Rectangle<int> (0, 30, 150, 120));
        }

    // Filling in changed no parameter, and the band was built from what the controls set.
    EXPECT_EQ (rig.get ("gain_1_2"), -4.0f);
    EXPECT_EQ (rig.processor->getCurrentTypeNames()[0][1], "S");

    // From now on the controls reach the band.
    rig.settle();
    rig.strip (1, 1).gainControl.snapSlider.setValue (12.0, juce::sendNotificationSync);
    expectPlaysAsAFreshProcessor (rig, 48000.0, 512);
    juce::ignoreUnused (editor);
}

TEST (EditorWhileTheProcessorRebuilds, NeverReachesASectionBeingReplaced)
{
    EditorRig rig;
    rig.prepare (44100.0, 256);
    const auto state = rig.saveState();
    auto& editor = rig.openEditor();

    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        for (int round = 0; ! stop.load(); ++round)
        {
            if (round % 2 == 0)
                rig.prepare (round % 4 == 0 ? 44100.0 : 48000.0, 256);
            else
                rig.restoreState (state);

            juce::AudioBuffer<float> block (2, 256);
            block.clear();
            rig.process (block);
        }
    });

    const auto until = juce::Time::getMillisecondCounter() + 1500;

    for (int step = 0; juce::Time::getMillisecondCounter() < until; ++step)
    {
        auto& strip = rig.strip (1 + step % 2, step % 3);
        auto& frequency = strip.frequencyControl.snapSlider;
        frequency.setValue (step % 2 == 0 ? frequency.getMinimum() : frequency.getMaximum(), juce::sendNotificationSync);
        strip.gainControl.snapSlider.setValue ((double) (step % 11) * 4.0 - 20.0, juce::sendNotificationSync);
        dynamic_cast<juce::Button*> (strip.typeButtons.getChildComponent (step % 6))->triggerClick();
        strip.resized();
        pumpMessages (2);
    }

    stop = true;
    host.join();
    pumpMessages();

    for (int section : { 1, 2 })
        for (int b = 0; b < 3; ++b)
            EXPECT_TRUE (rig.strip (section, b).hasBand());

    juce::ignoreUnused (editor);
}
} // namespace
