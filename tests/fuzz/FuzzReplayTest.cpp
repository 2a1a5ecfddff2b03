// Every fuzz target over its seeds and over every input a fuzzer ever found a fault with
// (tests/fixtures/fuzz/<target>/): a broken check or a sanitizer report ends the program.

#include "FuzzSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace
{
using Target = std::function<void (const std::uint8_t*, std::size_t)>;

const std::map<juce::String, Target>& getTargets()
{
    static const std::map<juce::String, Target> targets {
        { "HostState", plenvox::fuzz::fuzzHostState },
        { "PresetFile", plenvox::fuzz::fuzzPresetFile },
       #if PLENVOX_FUZZ_HAVE_BANK
        { "BankDocument", plenvox::fuzz::fuzzBankDocument },
        { "Base64", plenvox::fuzz::fuzzBase64 },
        { "FlacPayload", plenvox::fuzz::fuzzFlacPayload },
       #endif
    };
    return targets;
}

std::vector<std::string> getTargetNames()
{
    std::vector<std::string> names;

    for (const auto& name : juce::StringArray::fromTokens (PLENVOX_FUZZ_TARGET_NAMES, ",", {}))
        names.push_back (name.toStdString());

    return names;
}

juce::Array<juce::File> getFoundInputs (const juce::String& targetName)
{
    const auto folder = juce::File (PLENVOX_TEST_FIXTURES).getChildFile ("fuzz").getChildFile (targetName);
    auto files = folder.findChildFiles (juce::File::findFiles, false);
    files.sort();
    return files;
}
} // namespace

class FuzzReplay : public ::testing::TestWithParam<std::string>
{
};

TEST_P (FuzzReplay, SeedsAndFoundInputsPassEveryCheck)
{
    const auto name = juce::String (GetParam());
    const auto target = getTargets().find (name);
    ASSERT_NE (target, getTargets().end()) << "no body for " << GetParam();

    plenvox::fuzz::setEveryInputCheckedInFull (true);
    const auto seeds = plenvox::fuzz::makeSeeds (name);
    EXPECT_FALSE (seeds.empty());

    for (const auto& seed : seeds)
        target->second (static_cast<const std::uint8_t*> (seed.getData()), seed.getSize());

    for (const auto& file : getFoundInputs (name))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        target->second (static_cast<const std::uint8_t*> (input.getData()), input.getSize());
    }
}

// The fuzzer runs one input after another in one process, most of them without the prepared
// processor: each input must start both processors from the same bits whatever came before. A
// stored "-0.0" leaves -0, which compares equal to a default of 0 but is not the same value.
TEST (FuzzReplaySequence, PresetFileInputsStartFromTheSameDefaultsWhateverCameBefore)
{
    const auto run = [] (const char* text, bool inFull)
    {
        plenvox::fuzz::setEveryInputCheckedInFull (inFull);
        plenvox::fuzz::fuzzPresetFile (reinterpret_cast<const std::uint8_t*> (text), std::strlen (text));
    };

    const auto* leavesNegativeZero = R"(<PRESETS><preset1 button_MB_1_3="-0.0"/></PRESETS>)";
    plenvox::fuzz::setEveryInputCheckedInFull (false);
    ASSERT_FALSE (plenvox::fuzz::takesTheEnginePath (reinterpret_cast<const std::uint8_t*> (leavesNegativeZero),
                                                     std::strlen (leavesNegativeZero)))
        << "the first input must touch only the processor that is never prepared";

    run (leavesNegativeZero, false);
    run (R"(<PRESETS><preset1 gain_L="0.25"/></PRESETS>)", true);
}

INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzReplay, ::testing::ValuesIn (getTargetNames()),
                          [] (const auto& testInfo) { return testInfo.param; });
