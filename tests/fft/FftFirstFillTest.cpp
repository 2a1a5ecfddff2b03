// The first fill of the twiddle tables, in a process of its own so that the tables start empty.
// Several threads call fill() at the same moment; each one, as soon as its call returns, reads
// every entry and transforms with them. None may see a half-written table. Run this program
// under ThreadSanitizer too: a fill that published the flag before the entries, or let a second
// caller through before the first had finished, is reported there as a data race.

#include "FftTestSupport.h"

#include "fft/FftComplex.h"
#include "fft/FftTwiddleTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace plenvox::test;

namespace
{
std::vector<float> allEntries()
{
    const float* first = FftTwiddleTables::forSize (16);   // the tables lie in one block, 16 first
    return { first, first + 2 * FftTwiddleTables::totalEntries };
}
} // namespace

TEST (FftFirstFill, BeforeTheFillTablesReadZeroAndSizesTwoAndFourWork)
{
    if (twiddleTablesFilled.load() != 0)
        GTEST_SKIP() << "another test of this process filled the tables first";

    for (auto v : allEntries())
        ASSERT_EQ (v, 0.0f);

    std::vector<float> two { 1, 2, 3, 5 };
    fftComplex (two.data(), 2, 0);
    EXPECT_EQ (two, (std::vector<float> { 4, 7, -2, -3 }));

    std::vector<float> four { 0, 0, 1, 0, 0, 0, 0, 0 };
    fftComplex (four.data(), 4, 0);
    EXPECT_EQ (four, (std::vector<float> { 1, 0, -1, 0, 0, 1, 0, -1 }));

    fftComplex (four.data(), 4, 1);
    EXPECT_EQ (four, (std::vector<float> { 0, 0, 4, 0, 0, 0, 0, 0 }));
}

TEST (FftFirstFill, ConcurrentCallersAllReturnWithCompleteTables)
{
    if (twiddleTablesFilled.load() != 0)
        GTEST_SKIP() << "another test of this process filled the tables first";

    constexpr int numThreads = 8;
    const auto input = randomComplexBlock (32768, 1234u);

    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    std::vector<std::vector<float>> seenTables (numThreads), spectra (numThreads, input);
    std::vector<int> flagSeen (numThreads, 0);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            ready.fetch_add (1);

            while (! go.load())
                std::this_thread::yield();

            FftTwiddleTables::fill();
            flagSeen[(std::size_t) t] = twiddleTablesFilled.load();
            seenTables[(std::size_t) t] = allEntries();
            fftComplex (spectra[(std::size_t) t].data(), 32768, 0);
        });
    }

    while (ready.load() < numThreads)
        std::this_thread::yield();

    go.store (true);

    for (auto& thread : threads)
        thread.join();

    // The final tables, and a transform made with them after every thread has finished.
    const auto finalTables = allEntries();
    auto reference = input;
    fftComplex (reference.data(), 32768, 0);

    EXPECT_EQ (twiddleTablesFilled.load(), 1);
    EXPECT_NE (finalTables[0], 0.0f);
    EXPECT_EQ (finalTables.back(), FftTwiddleTables::forSize (32768)[2 * 4094 + 1]);

    for (int t = 0; t < numThreads; ++t)
    {
        SCOPED_TRACE ("thread " + std::to_string (t));
        EXPECT_EQ (flagSeen[(std::size_t) t], 1);
        EXPECT_EQ (firstBitDifference (seenTables[(std::size_t) t], finalTables), -1);
        EXPECT_EQ (firstBitDifference (spectra[(std::size_t) t], reference), -1);
    }
}
