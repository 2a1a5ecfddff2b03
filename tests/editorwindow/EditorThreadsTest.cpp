// The editor and the processor's own threads: an editor opened before the first prepare shows
// complete strips (described from the bank document), asks for nothing, and the first prepare
// builds the bands from what its controls set; an editor kept busy while another thread
// prepares and restores the processor in a loop never reaches a section being replaced
// (ThreadSanitizer and AddressSanitizer runs).

#include "EditorRig.h"

#include <atomic>
#include <thread>

using namespace plenvox::test;

namespace
{
TEST (EditorBeforePrepare, IsCompleteFromTheStartAndTheFirstPrepareTakesItsChanges)
{
    // What a prepared processor shows of its bands: the reference for the strips before it.
    ProcessorRig prepared;
    prepared.prepare (48000.0, 512);

    EditorRig rig;
    rig.set ("gain_1_2", 8.0f);
    auto& editor = rig.openEditor();
    editor.setVisible (true);
    pumpMessages();

    const char* names[] { "HF", "MF", "LF" };
    for (int section : { 1, 2 })
        for (int b = 0; b < 3; ++b)
        {
            SCOPED_TRACE (juce::String (section) + "_" + juce::String (b + 1));
            auto& strip = rig.strip (section, b);
            const auto expected = prepared.processor->describeBand (section, b);
            ASSERT_TRUE (expected.exists);

            EXPECT_TRUE (strip.hasBand());
            EXPECT_EQ (strip.getText(), names[b]);
            EXPECT_TRUE (strip.frequencyControl.isVisible());
            EXPECT_TRUE (strip.gainControl.isVisible());
            EXPECT_TRUE (strip.typeButtons.isVisible());
            EXPECT_TRUE (strip.trimKnob.isVisible());
            EXPECT_EQ (strip.frequencyControl.getBounds(), juce::Rectangle<int> (0, 30, 150, 120));

            const auto before = rig.processor->describeBand (section, b);
            EXPECT_EQ (before.bandNumber, expected.bandNumber);
            EXPECT_EQ (before.bandName, expected.bandName);
            EXPECT_EQ (before.frequencies, expected.frequencies);
            EXPECT_EQ (before.gains, expected.gains);
            EXPECT_EQ (std::make_tuple (before.frequencyEnabled, before.typeEnabled, before.gainEnabled, before.mixEnabled),
                       std::make_tuple (expected.frequencyEnabled, expected.typeEnabled, expected.gainEnabled, expected.mixEnabled));
        }

    // Knobs and buttons drive their parameters; the requests are skipped.
    EXPECT_EQ (rig.strip (1, 1).gainControl.snapSlider.getValue(), 8.0);
    rig.strip (1, 2).frequencyControl.snapSlider.setValue (120.0, juce::sendNotificationSync);
    EXPECT_EQ (rig.get ("frequency_1_3"), 120.0f);
    rig.strip (1, 1).gainControl.snapSlider.setValue (-4.0, juce::sendNotificationSync);
    rig.strip (1, 1).typeButtons.buttonS.triggerClick();
    pumpMessages();
    EXPECT_EQ (rig.get ("gain_1_2"), -4.0f);
    EXPECT_EQ (rig.get ("type_1_2"), 4.0f);

    rig.prepare (48000.0, 512);
    pumpMessages();

    // The first prepare built the bands from what the controls set, and changed no parameter.
    EXPECT_EQ (rig.get ("gain_1_2"), -4.0f);
    EXPECT_EQ (rig.get ("frequency_1_3"), 120.0f);
    EXPECT_EQ (rig.processor->getCurrentTypeNames()[0][1], "S");
    EXPECT_EQ (rig.strip (1, 1).getText(), "MF");

    // From now on the controls reach the band.
    rig.settle();
    rig.strip (1, 1).gainControl.snapSlider.setValue (12.0, juce::sendNotificationSync);
    expectPlaysAsAFreshProcessor (rig, 48000.0, 512);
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
