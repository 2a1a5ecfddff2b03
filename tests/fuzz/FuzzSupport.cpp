/*
 * Holds what the fuzz targets share: a failed check prints where it failed and aborts, a private
 * home folder is made and removed at exit, and a flag chooses whether each input takes the costly
 * engine path or only a hash-chosen sample does. initialiseFuzzProcess must run before
 * getScratchFolder, because the scratch folder is built on the home it installs.
 */
#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace plenvox::fuzz
{
void fail (const char* expectation, const char* file, int line)
{
    std::fprintf (stderr, "%s:%d: fuzz check failed: %s\n", file, line, expectation);
    // The flush keeps the message, because abort skips exit handlers and stdio's own flushing.
    std::fflush (stderr);
    std::abort();
}

namespace
{
// Empty until initialiseFuzzProcess sets it; removeFuzzHome deletes it from an exit handler.
juce::File fuzzHome;

void removeFuzzHome()
{
    fuzzHome.deleteRecursively();
}

// A 64-bit linear congruential generator: the same noise with every standard library.
class SeededNoise
{
public:
    explicit SeededNoise (std::uint64_t seed) : state (seed) {}

    float next (float amplitude) noexcept
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits divided by 2^53 give [0, 1), which is then mapped to [-1, 1) and scaled,
        // so an amplitude of 8 yields samples in [-8, 8).
        return amplitude * (float) ((double) (state >> 11) / 9007199254740992.0 * 2.0 - 1.0);
    }

private:
    std::uint64_t state;
};
} // namespace

void initialiseFuzzProcess()
{
    const juce::File shm ("/dev/shm");
    const auto parent = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto pattern = parent.getChildFile ("plenvox-fuzz-home-XXXXXX").getFullPathName().toStdString();

    // mkdtemp rewrites the trailing XXXXXX in the buffer in place, so afterwards pattern holds the
    // created folder's path.
    if (::mkdtemp (pattern.data()) == nullptr)
        fail ("mkdtemp for the fuzz home", __FILE__, __LINE__);

    fuzzHome = juce::File (pattern);
    ::setenv ("HOME", pattern.c_str(), 1);
    // The handler is registered only after fuzzHome is set, so it always has a folder to remove.
    std::atexit (removeFuzzHome);

    // Never shut down: libFuzzer ends the process with exit(), and the framework's shutdown
    // from an exit handler would run after its own function-local statics are gone. The
    // targets' processors, destroyed at exit, need the runtime to the end.
    juce::initialiseJuce_GUI();
}

namespace
{
bool everyInputInFull = false;
}

void setEveryInputCheckedInFull (bool shouldCheckEveryInput)
{
    everyInputInFull = shouldCheckEveryInput;
}

bool isEveryInputCheckedInFull()
{
    return everyInputInFull;
}

bool takesTheEnginePath (const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t engineSampleInterval = 32;

    if (isEveryInputCheckedInFull())
        return true;

    std::uint32_t hash = 2166136261u; // FNV-1a

    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;

    // An empty input keeps the FNV offset basis, whose remainder modulo 32 is 5, so it skips the
    // engine path unless every input is checked in full.
    return hash % engineSampleInterval == 0;
}

juce::File getScratchFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fuzz");
    folder.createDirectory();
    return folder;
}

std::vector<float> takeParameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

void checkParameterValuesAre (juce::AudioProcessor& processor, const std::vector<float>& expected, const char* when)
{
    const auto& parameters = processor.getParameters();
    // Checked first, so that indexing expected below stays in range.
    PLENVOX_FUZZ_CHECK ((size_t) parameters.size() == expected.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto value = parameters[i]->getValue();

        // Bits are compared instead of using ==, because -0 equals 0 under == and a NaN never
        // equals itself.
        if (std::memcmp (&value, &expected[(size_t) i], sizeof (float)) != 0)
        {
            const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameters[i]);
            std::fprintf (stderr, "%s: parameter %s is %.9g, expected %.9g\n", when,
                          withId != nullptr ? withId->paramID.toRawUTF8() : "?", (double) value, (double) expected[(size_t) i]);
            fail ("parameter values as expected", __FILE__, __LINE__);
        }
    }
}

void checkParametersAreSane (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        PLENVOX_FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
    }
}

void checkBlocksAreSafe (juce::AudioProcessor& processor, int numChannels, int maxBlockSize)
{
    // 18 dBFS: loud enough that the gains can push past the guard, quiet enough that a
    // bypassed block (the input itself) stays under it.
    SeededNoise noise (0x5eed);
    juce::AudioBuffer<float> buffer (numChannels, maxBlockSize);
    juce::MidiBuffer midi;

    // With 256 these are blocks of 256, 1 and 85 samples, and one generator runs on across them,
    // so every call feeds the same noise.
    for (const auto size : { maxBlockSize, 1, maxBlockSize / 3 })
    {
        // Shrinks within the existing allocation without keeping old samples, since every sample
        // is overwritten next.
        buffer.setSize (numChannels, size, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < size; ++i)
                buffer.setSample (ch, i, noise.next (8.0f));

        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (buffer, midi);
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < size; ++i)
            {
                const auto sample = buffer.getSample (ch, i);
                PLENVOX_FUZZ_CHECK (std::isfinite (sample) && std::abs (sample) <= peakGuardLimit);
            }
    }
}
} // namespace plenvox::fuzz
