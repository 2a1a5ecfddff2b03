#pragma once

// What the fuzz targets share: the check that turns a broken expectation into a crash the
// fuzzer records, a scratch folder that stands in for the user's home, and the checks that
// follow every input (parameters sane, blocks finite and under the peak guard).

#include "processor/ZeziruverezUzAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plenvox::fuzz
{
/** Prints what failed and aborts: libFuzzer keeps the input as a crash, the replay test fails. */
[[noreturn]] void fail (const char* expectation, const char* file, int line);

#define PLENVOX_FUZZ_CHECK(condition) \
    ((condition) ? (void) 0 : ::plenvox::fuzz::fail (#condition, __FILE__, __LINE__))

/** Points HOME at a fresh folder (in memory where /dev/shm exists, since the preset file is
    flushed to disk on every write), removed again at exit, and starts JUCE's GUI runtime for
    the rest of the process.
    The fuzz programs call this once before the first input; the replay test's main() has
    already done both. */
void initialiseFuzzProcess();

/** Whether every input takes each target's costly paths (a full engine rebuild and blocks), as
    the replay test wants, or only a sample of them, as the fuzz programs do for speed. */
void setEveryInputCheckedInFull (bool shouldCheckEveryInput);
bool isEveryInputCheckedInFull();

/** Whether an input takes the costly paths: every input when every input is checked in full,
    otherwise one in 32, chosen by a hash of its bytes, so that an input takes the same path
    whenever it runs. */
bool takesTheEnginePath (const std::uint8_t* data, std::size_t size);

/** A folder of this process's own for the files the targets write: HOME/fuzz. */
juce::File getScratchFolder();

/** The normalised value of every parameter, in the processor's order. */
std::vector<float> takeParameterValues (juce::AudioProcessor& processor);

/** Every parameter holds the value it had in `expected` (bit for bit); the first one that does
    not is named before the run stops. */
void checkParameterValuesAre (juce::AudioProcessor& processor, const std::vector<float>& expected, const char* when);

/** Every parameter holds a finite normalised value in [0, 1]. */
void checkParametersAreSane (juce::AudioProcessor& processor);

/** Runs a few blocks of loud seeded noise (sizes 1 to the prepared size) through the processor
    under its callback lock, as a format layer does, and checks every output sample: finite and
    no louder than the +28 dBFS peak guard. */
void checkBlocksAreSafe (juce::AudioProcessor& processor, int numChannels, int maxBlockSize);

/** +28 dBFS, with room for the rounding of the guard's own scaling. */
constexpr float peakGuardLimit = 25.1189f;

//==============================================================================
// The fuzz targets: each takes one input through one path that outside data reaches, then
// checks what must hold afterwards. A broken check or a sanitizer report is a crash.

/** The host's state blob, restored into a prepared stereo processor at 48 kHz. */
void fuzzHostState (const std::uint8_t* data, std::size_t size);

/** The preset file: read by reloadPresetFile and by a preset bank, each preset applied, then a
    write over the same file, after which the user's data must all still be there. */
void fuzzPresetFile (const std::uint8_t* data, std::size_t size);

#if PLENVOX_FUZZ_HAVE_BANK
/** The response bank loader on a whole bank document. */
void fuzzBankDocument (const std::uint8_t* data, std::size_t size);

/** The memory-block base-64 reader, checked against an independent reading of the form. */
void fuzzBase64 (const std::uint8_t* data, std::size_t size);

/** The FLAC payload decoder on raw stream bytes. */
void fuzzFlacPayload (const std::uint8_t* data, std::size_t size);

/** The seeds of the three bank targets: a bank document of one response, its payload text,
    the FLAC stream inside it. */
std::vector<juce::MemoryBlock> makeBankSeeds (const juce::String& targetName);
#endif

//==============================================================================
/** Text whose elements nest `levels` deep inside `root` (named `a`, each level opened and closed),
    with `inner` at the deepest level: the shape that overflows the stack of a reader recursing
    once per level. For the deep-nesting seeds of the XML targets. */
juce::String makeDeeplyNestedXml (const juce::String& root, int levels, const juce::String& inner);

/** Levels of the deep-nesting seeds: far deeper than the XML guard lets through, and than the
    framework's reader survives on a host thread's small stack. */
constexpr int deepSeedLevels = 2000;

/** The seed inputs of a target, made by the project itself: a real state blob of a few
    parameters, the first two factory presets as the preset file, a bank document of one
    response and its payloads, and deep-nesting texts for the XML targets. */
std::vector<juce::MemoryBlock> makeSeeds (const juce::String& targetName);
} // namespace plenvox::fuzz
