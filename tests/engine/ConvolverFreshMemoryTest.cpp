// Runs the convolver with every new allocation of its working memory filled with a pattern (NaNs,
// bytes that read as "not silent" flags, huge floats) and checks its output against a direct
// convolution: what it plays must not depend on memory it has not written. Under memcheck (the
// ctest case ConvolverFreshMemoryUnderMemcheck) the pattern is marked undefined again, and memcheck
// must see no decision of the convolver depend on it either: a branch on such memory can hide
// behind another condition and change no output here, yet differ with another compiler.

#include "ConvolverTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#if __has_include(<valgrind/memcheck.h>)
 #include <valgrind/memcheck.h>
#else
 #define RUNNING_ON_VALGRIND 0
 #define VALGRIND_COUNT_ERRORS 0
 #define VALGRIND_MAKE_MEM_UNDEFINED(address, bytes) ((void) (address), (void) (bytes))
#endif

using namespace plenvox::test;

namespace
{
struct FillPattern
{
    const char* name;
    unsigned char byte;

    friend void PrintTo (const FillPattern& p, std::ostream* os) { *os << p.name; }
};

const FillPattern fillPatterns[] = {
    { "nan",      0xff },   // every float a NaN, every flag 255
    { "flags",    0x02 },   // every flag "not silent"
    { "huge",     0x7f },   // every float about 3.4e38
};

/** Makes the engine's containers take their memory from the heap pre-filled with one pattern. */
class PatternAllocator
{
public:
    explicit PatternAllocator (unsigned char byte)
    {
        pattern = byte;
        previous = plenvox::GrowableBuffer::setAllocateFunction (&allocate);
    }

    ~PatternAllocator()  { plenvox::GrowableBuffer::setAllocateFunction (previous); }

private:
    static void* allocate (std::size_t bytes) noexcept
    {
        auto* memory = ::operator new (bytes, std::nothrow);

        if (memory != nullptr)
        {
            std::memset (memory, pattern, bytes);
            VALGRIND_MAKE_MEM_UNDEFINED (memory, bytes);   // still unwritten, as memcheck sees it
        }

        return memory;
    }

    static inline unsigned char pattern = 0;
    plenvox::GrowableBuffer::AllocateFunction previous = nullptr;
};

enum class Change
{
    none,
    secondChannelJoins,   // mono blocks until changeAt, stereo from there
    newResponse           // the second response loaded at changeAt
};

struct FreshMemoryCase
{
    const char* name;
    int numChannels;      // from changeAt on when the second channel joins
    int firstLength;      // the response at construction
    Change change;
    int changeAt;         // a multiple of blockSize
    int secondLength;
    int blockSize;

    friend void PrintTo (const FreshMemoryCase& c, std::ostream* os) { *os << c.name; }
};

// Every FFT engine of these plans has partitions still pending in its first blocks.
const FreshMemoryCase freshMemoryCases[] = {
    { "mono",                      1, 3000, Change::none,               0,    0,    64 },
    { "stereo",                    2, 3000, Change::none,               0,    0,    512 },
    { "secondChannelJoins",        2, 3000, Change::secondChannelJoins, 2048, 0,    256 },
    { "longerResponseLoadedLater", 2, 300,  Change::newResponse,        2048, 3000, 128 },
};

constexpr int signalLength = 6000;

/** The reference for one channel: input as it was while the channel was not processed, then the
    convolution, from the start of each response, of the input heard since.
*/
std::vector<double> expectedOutput (const FreshMemoryCase& fresh, int channel, const std::vector<float>& x,
                                    const std::vector<float>& first, const std::vector<float>& second)
{
    std::vector<double> expected (x.begin(), x.end());
    const auto from = fresh.change == Change::none || (fresh.change == Change::secondChannelJoins && channel == 0) ? 0 : fresh.changeAt;

    if (fresh.change == Change::newResponse)
    {
        const auto before = referenceConvolution (std::vector<float> (x.begin(), x.begin() + from), first);
        std::copy (before.begin(), before.end(), expected.begin());
    }

    const auto& response = fresh.change == Change::newResponse ? second : first;
    const auto after = referenceConvolution (std::vector<float> (x.begin() + from, x.end()), response);
    std::copy (after.begin(), after.end(), expected.begin() + from);
    return expected;
}

using FreshMemoryParam = std::tuple<FreshMemoryCase, FillPattern>;

class ConvolverOnFreshMemory : public testing::TestWithParam<FreshMemoryParam> {};
} // namespace

TEST_P (ConvolverOnFreshMemory, MatchesDirectConvolution)
{
    const auto& [fresh, fill] = GetParam();

    if (std::getenv ("PLENVOX_EXPECT_MEMCHECK") != nullptr)
    {
        ASSERT_TRUE (RUNNING_ON_VALGRIND) << "this run is meant to be under memcheck";
    }

    const auto first = makeResponse (fresh.firstLength, 31);
    const auto second = makeResponse (fresh.secondLength, 32);
    std::vector<std::vector<float>> input;
    std::vector<std::vector<double>> reference;

    for (int c = 0; c < fresh.numChannels; ++c)
    {
        input.push_back (makeNoise (signalLength, 33 + (std::uint64_t) c));
        reference.push_back (expectedOutput (fresh, c, input.back(), first, second));
    }

    auto output = input;
    const auto errorsBefore = VALGRIND_COUNT_ERRORS;

    {
        const PatternAllocator allocator (fill.byte);
        plenvox::BandConvolver convolver (toBuffer ({ first }), std::max (fresh.firstLength, fresh.secondLength));

        for (int start = 0; start < signalLength; start += fresh.blockSize)
        {
            const auto size = std::min (fresh.blockSize, signalLength - start);
            const auto changed = fresh.change != Change::none && start >= fresh.changeAt;

            if (fresh.change == Change::newResponse && start == fresh.changeAt)
            {
                const float* channels[] = { second.data() };
                convolver.load (channels, (int) second.size(), 1);
            }

            float* pointers[2] {};

            for (size_t c = 0; c < output.size(); ++c)
                pointers[c] = output[c].data() + start;

            const auto channels = fresh.change == Change::secondChannelJoins && ! changed ? 1 : fresh.numChannels;
            convolver.process (pointers, channels, size);
        }
    }

    EXPECT_EQ (VALGRIND_COUNT_ERRORS, errorsBefore) << "memcheck saw the convolver depend on memory it never wrote";

    for (size_t c = 0; c < output.size(); ++c)
        EXPECT_LE (maxError (output[c], reference[c]), toleranceFor (std::max (fresh.firstLength, fresh.secondLength)))
            << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P (FreshMemory, ConvolverOnFreshMemory,
    testing::Combine (testing::ValuesIn (freshMemoryCases), testing::ValuesIn (fillPatterns)),
    [] (const testing::TestParamInfo<FreshMemoryParam>& caseInfo)
    {
        return std::string (std::get<0> (caseInfo.param).name) + "_" + std::get<1> (caseInfo.param).name;
    });
