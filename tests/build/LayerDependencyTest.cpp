// The layers of the product depend downwards only: the presets layer serves the processor and
// must not know it (it reaches what it needs through PresetValueRule), the engine and the FFT
// know neither, and the shared helpers in common/ know no layer. A file that names a layer above
// its own would tie the two into a circle that no build catches.

#include "../eq/CaseName.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct LayerCase
{
    const char* name;
    const char* folder;                  // under source/
    std::initializer_list<const char*> forbidden; // what no file of the folder may name
};

void PrintTo (const LayerCase& c, std::ostream* os) { *os << c.name; }

const LayerCase layers[] {
    { "PresetsKnowNoProcessorNorEditor", "presets", { "\"processor/", "\"editor/", "ZeziruverezUzAudioProcessor", "BandTypeSync" } },
    { "EngineKnowsNoProcessorPresetsNorEditor", "engine", { "\"processor/", "\"presets/", "\"editor/" } },
    { "FftKnowsNoOtherLayer", "fft", { "\"processor/", "\"presets/", "\"editor/", "\"engine/" } },
    { "CommonKnowsNoLayer", "common", { "\"processor/", "\"presets/", "\"editor/", "\"engine/", "\"fft/" } },
};

class LayerDependency : public ::testing::TestWithParam<LayerCase> {};

TEST_P (LayerDependency, NamesNothingAboveItself)
{
    const auto& layer = GetParam();
    const auto folder = juce::File (PLENVOX_SOURCE_DIR).getChildFile ("source").getChildFile (layer.folder);
    const auto files = folder.findChildFiles (juce::File::findFiles, true, "*.h;*.cpp");
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    for (const auto& file : files)
    {
        const auto text = file.loadFileAsString();

        for (const auto* word : layer.forbidden)
            EXPECT_FALSE (text.contains (word)) << file.getFileName() << " names " << word;
    }
}

INSTANTIATE_TEST_SUITE_P (Source, LayerDependency, ::testing::ValuesIn (layers), plenvox::test::CaseName());
} // namespace
