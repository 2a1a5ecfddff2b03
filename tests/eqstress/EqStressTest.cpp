// A bounded stress run for ThreadSanitizer: audio blocks on one thread (now and then preparing
// from inside the callback, as the format layer does for a longer block) while a second thread
// alternates prepare and state restore and a third sends band requests and saves the state. It
// must finish without a data race, a deadlock or a non-finite sample.

#include "helpers/ProcessorRig.h"

#include <atomic>
#include <thread>

using namespace plenvox::test;

namespace
{
TEST (EqStress, BlocksPrepareRestoreAndRequestsTogether)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    ProcessorRig rig;
    rig.prepare (rate, blockSize);

    // Two states to alternate between, one of them with a band switched off.
    ProcessorRig other;
    other.set ("gain_1_1", 12.0f);
    other.setType (2, 2, "MS");
    other.set ("active_2_3", 0.0f);
    other.set ("input_level", 4.0f);
    const juce::MemoryBlock blobs[] { rig.saveState(), other.saveState() };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 };

    std::thread audio ([&]
    {
        const auto input = makeNoise (2, blockSize, 11, 0.5f);
        juce::AudioBuffer<float> block (2, blockSize);
        int prepares = 0;

        while (! stop.load())
        {
            block.makeCopyOf (input, true);
            juce::MidiBuffer midi;
            {
                const juce::ScopedLock lock (rig.processor->getCallbackLock());

                if (++blocks % 400 == 0 && prepares++ < 2)
                    rig.processor->prepareToPlay (rate, blockSize * 8);

                rig.processor->processBlock (block, midi);
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (block.getSample (c, i)))
                        ++nonFinite;
        }
    });

    std::thread requests ([&]
    {
        SeededRandom noise (3);

        for (int n = 0; ! stop.load(); ++n)
        {
            const auto section = n % 2 + 1;
            const auto band = (n / 2) % 3;
            const double frequencies[] { 8000.0, 1000.0, 60.0 };
            rig.processor->requestBandResponse (section, band, n % 3 == 0 ? "B" : "S", frequencies[band], 20.0 * noise.nextSigned());

            if (n % 50 == 0)
                rig.saveState();

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        if (round % 2 == 0)
            rig.processor->prepareToPlay (rate, blockSize);
        else
            rig.restoreState (blobs[(round / 2) % 2]);
    }

    stop = true;
    audio.join();
    requests.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
}
} // namespace
