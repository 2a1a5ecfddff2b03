// Checks the band's hand-over slot: nothing pending at first, the latest of several publications
// is the one taken, with the choice it was published with, and under concurrent publishing the
// reader only ever sees whole responses, each with its own choice, in order, ending with the last.

#include "engine/ResponseHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::vector<float> filled (int length, float value)
{
    return std::vector<float> ((size_t) length, value);
}

TEST (ResponseHandOver, NothingPendingUntilPublished)
{
    ResponseHandOver slot;
    EXPECT_FALSE (slot.isPending());
    EXPECT_EQ (slot.take(), nullptr);

    const auto samples = filled (5, 0.5f);
    slot.publish (samples.data(), 5);
    EXPECT_TRUE (slot.isPending());

    const auto* taken = slot.take();
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->getNumChannels(), 1);
    EXPECT_EQ (taken->getNumSamples(), 5);
    EXPECT_EQ (taken->getSample (0, 4), 0.5f);
    EXPECT_FALSE (slot.isPending());
    EXPECT_EQ (slot.take(), nullptr);
}

TEST (ResponseHandOver, TheLatestPublicationWins)
{
    ResponseHandOver slot;

    for (int i = 1; i <= 5; ++i)
    {
        const auto samples = filled (i * 3, (float) i);
        slot.publish (samples.data(), (int) samples.size(), { i, 100.0f * (float) i, -(float) i });
    }

    const auto* taken = slot.take();
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->getNumSamples(), 15);
    EXPECT_EQ (taken->getSample (0, 0), 5.0f);
    EXPECT_EQ (taken->getSample (0, 14), 5.0f);
    EXPECT_TRUE (slot.getTakenChoice() == (BandChoice { 5, 500.0f, -5.0f }));

    // Nothing new: the reader keeps the response and the choice it took.
    EXPECT_EQ (slot.take(), nullptr);
    EXPECT_TRUE (slot.getTakenChoice() == (BandChoice { 5, 500.0f, -5.0f }));
}

TEST (ResponseHandOver, ReaderSeesOnlyWholeResponsesInOrderAndTheLastOne)
{
    ResponseHandOver slot;
    slot.reserve (4096);
    constexpr int publications = 20000;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&]
    {
        std::vector<float> samples;

        for (int n = 1; n <= publications; ++n)
        {
            samples.assign ((size_t) (1 + (n * 37) % 4000), (float) n);
            slot.publish (samples.data(), (int) samples.size(), { n % 6, (float) n, 0.0f });
        }

        writerDone = true;
    });

    float last = 0.0f;
    int torn = 0, backwards = 0;

    for (;;)
    {
        const auto finished = writerDone.load();

        if (const auto* taken = slot.take())
        {
            const auto n = taken->getSample (0, 0);
            const auto expectedLength = 1 + ((int) n * 37) % 4000;

            if (taken->getNumSamples() != expectedLength || slot.getTakenChoice().frequency != n
                || slot.getTakenChoice().typeIndex != (int) n % 6)
                ++torn;

            for (int i = 0; i < taken->getNumSamples(); ++i)
                if (taken->getSample (0, i) != n)
                    ++torn;

            if (n < last)
                ++backwards;

            last = n;
        }
        else if (finished)
        {
            break;
        }
    }

    writer.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (last, (float) publications);
}
} // namespace
