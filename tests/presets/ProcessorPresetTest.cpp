// The presets inside the plug-in's own processor: a first construction writes the factory
// preset file into the user's folder, loading a preset moves the parameter tree's values (what
// the audio path reads) to the documented settings, and the compare slot trades settings.

#include "PresetTestSupport.h"

#include "helpers/SmallStackThread.h"
#include "presets/PresetFile.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace plenvox::test
{
namespace
{
    class ProcessorPresetTest : public ::testing::Test
    {
    protected:
        // The processor finds its preset file through HOME: each test gets a HOME of its own,
        // so that test programs running in parallel never share a preset file.
        void SetUp() override
        {
            // Kept so that TearDown can restore HOME for later tests in the same program. An unset
            // HOME reads back as the empty default.
            previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
            ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);

            // Asked for after HOME is changed, so the path follows the new HOME. The assert below
            // stops a test before it could touch a preset file outside the temporary folder.
            presetsFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Trevik/Plenvox/presets.xml");
            ASSERT_TRUE (presetsFile.isAChildOf (home.get())) << presetsFile.getFullPathName();
            // Every test starts with no preset file, so its first construction is a first run.
            ASSERT_FALSE (presetsFile.exists());
        }

        void TearDown() override
        {
            ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        }

        float raw (ZeziruverezUzAudioProcessor& processor, const char* id)
        {
            // Reads the plain value the audio path uses, in the parameter's own units, not the
            // normalised 0..1 value. For example, gain_1_1 at normalised 0.75 reads 10.
            return processor.parameters.getRawParameterValue (id)->load();
        }

        // The folder and its preset file are deleted with the fixture, after TearDown has already
        // restored HOME.
        TemporaryFolder home;
        juce::String previousHome;
        juce::File presetsFile;
    };
}

TEST_F (ProcessorPresetTest, FirstConstructionWritesTheFactoryFileIntoTheUsersFolder)
{
    ZeziruverezUzAudioProcessor processor;

    EXPECT_EQ (processor.presetBank.presetsFile, presetsFile);
    EXPECT_EQ (readBytes (presetsFile), documentedLayout (documentedFactoryPresets()));
    // A first run loads eight presets, selects none (index 0) and leaves the compare slot empty
    // with tag AB.
    EXPECT_EQ (processor.presetBank.root.getNumChildElements(), 8);
    EXPECT_EQ (processor.presetBank.currentPreset, 0);
    EXPECT_EQ (processor.compareSlot.state.getNumAttributes(), 0);
    EXPECT_EQ (processor.compareSlot.state.getTagName(), "AB");
}

// A preset file whose elements nest 30,000 levels deep: the framework's XML reader recurses once
// per level, and every construction (a host's plug-in scan too) reads the file. It is read as
// unreadable, left in place like any other such file, and moved aside by the next write.
TEST_F (ProcessorPresetTest, ADeeplyNestedFileIsUnreadableOnASmallStack)
{
    const auto deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>"
                    + juce::String::repeatedString ("<a>", 30000).toStdString() + "<preset1 presetName=\"Deep\"/>"
                    + juce::String::repeatedString ("</a>", 30000).toStdString() + "</PRESETS>\r\n";
    writeBytes (presetsFile, deep);

    int presetsRead = -1;
    bool written = false;
    // Construction, reading and the follow-up write all run inside runOnSmallStack, so reading the
    // deep file must not exhaust that thread's stack.
    runOnSmallStack ([&]
    {
        ZeziruverezUzAudioProcessor processor;
        presetsRead = processor.presetBank.root.getNumChildElements();

        juce::XmlElement list { "PRESETS" };
        list.createNewChildElement ("preset1")->setAttribute ("presetName", "Mine");
        written = writePresetFile (list, presetsFile);
    });

    // Zero presets shows the file was read as unreadable. The sibling presets_unreadable.xml
    // holding the original bytes shows that the next write moved it aside before writing.
    EXPECT_EQ (presetsRead, 0);
    ASSERT_TRUE (written);
    EXPECT_EQ (readBytes (presetsFile.getSiblingFile ("presets_unreadable.xml")), deep);

    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (presetsFile, reloaded));
    // One child shows the file now holds only the preset just written.
    EXPECT_EQ (reloaded.getNumChildElements(), 1);
}

TEST_F (ProcessorPresetTest, ALaterConstructionLeavesAnEditedFileAlone)
{
    {
        // Destroyed at once; its only job is to create the factory file, so the second
        // construction is not a first run.
        ZeziruverezUzAudioProcessor first;
    }

    // This text has neither the declaration nor the writer's layout, so byte equality below shows
    // the second construction did not rewrite it.
    const std::string mine = "<PRESETS><preset1 gain_1_1=\"1.0\" presetName=\"Mine\"/></PRESETS>";
    writeBytes (presetsFile, mine);

    ZeziruverezUzAudioProcessor second;
    EXPECT_EQ (readBytes (presetsFile), mine);
    ASSERT_EQ (second.presetBank.root.getNumChildElements(), 1);

    // Positions count from 1, so 1 is the file's first preset element.
    second.presetBank.loadPreset (1);
    // A stored 1.0 for gain_1_1 reads as plain 20, the same value preset 6 is checked for below.
    EXPECT_FLOAT_EQ (raw (second, "gain_1_1"), 20.0f);
}

// One expected value: position is passed to loadPreset, plainValue is in the parameter's own
// units, and name becomes the test case's name.
struct DocumentedSetting
{
    const char* name;
    int position;
    const char* id;
    float plainValue;
};

class ProcessorPresetValueTest : public ProcessorPresetTest,
                                 public ::testing::WithParamInterface<DocumentedSetting>
{
};

TEST_P (ProcessorPresetValueTest, LoadingAPresetSetsTheDocumentedPlainValue)
{
    ZeziruverezUzAudioProcessor processor;
    processor.presetBank.loadPreset (GetParam().position);

    // Relative tolerance of 1e-4 with a floor of 1e-4. For 12000 the allowed error is 1.2; for 0
    // it is 0.0001.
    EXPECT_NEAR (raw (processor, GetParam().id), GetParam().plainValue, 1.0e-4f * std::max (1.0f, std::abs (GetParam().plainValue)));
}

// The meaning of the factory texts in each parameter's own units.
INSTANTIATE_TEST_SUITE_P (
    Presets, ProcessorPresetValueTest,
    ::testing::Values (DocumentedSetting { "AiryInputLevelZeroDb", 2, "input_level", 0.0f },
                       DocumentedSetting { "AiryHighFrequency12k", 2, "frequency_1_1", 12000.0f },
                       DocumentedSetting { "AiryMidTypeIsItsLitButtonB", 2, "type_1_2", 1.0f }, // stored as HE beside a lit B
                       DocumentedSetting { "AiryMidButtonB", 2, "button_B_1_2", 1.0f },
                       DocumentedSetting { "AiryLowGainPlus16", 2, "gain_1_3", 16.0f },
                       DocumentedSetting { "AiryAllMode", 2, "process_A", 1.0f },
                       DocumentedSetting { "JustHighFrequency8k", 3, "frequency_1_1", 8000.0f },
                       DocumentedSetting { "JustMidFrequency4k", 3, "frequency_1_2", 4000.0f },
                       DocumentedSetting { "JustHighGainMinus20", 3, "gain_1_1", -20.0f },
                       DocumentedSetting { "PlayOffMidMode", 4, "process_M", 1.0f },
                       DocumentedSetting { "PlayOffSection2OutMinus6", 4, "out_2_1", -6.0f },
                       DocumentedSetting { "NicePianoGainMinus3p7", 5, "gain", -3.7f },
                       DocumentedSetting { "NicePianoLowFrequency120", 5, "frequency_1_3", 120.0f },
                       DocumentedSetting { "NicePianoHighOutPlus6", 5, "out_1_1", 6.0f },
                       DocumentedSetting { "NicePianoMidOutPlus1p8", 5, "out_1_2", 1.8f },
                       DocumentedSetting { "NicePianoMidGainMinus16", 5, "gain_1_2", -16.0f },
                       DocumentedSetting { "SynthLifterHighGainPlus20", 6, "gain_1_1", 20.0f },
                       DocumentedSetting { "VocalClarifierMidFrequency2k", 7, "frequency_1_2", 2000.0f },
                       DocumentedSetting { "VocalClarifierHighOutPlus2p9", 7, "out_1_1", 2.9f },
                       DocumentedSetting { "VocalClarifierMidOutPlus5p4", 7, "out_1_2", 5.4f },
                       DocumentedSetting { "VocalClarifierLowOutMinus1p5", 7, "out_1_3", -1.5f },
                       DocumentedSetting { "VocalClarifierMidGainPlus12", 7, "gain_1_2", 12.0f },
                       DocumentedSetting { "SynthGrindMidTypeMB", 8, "type_1_2", 2.0f },
                       DocumentedSetting { "SynthGrindLinkOff", 8, "link_MSLR", 0.0f },
                       DocumentedSetting { "SynthGrindHighFrequency6k", 8, "frequency_1_1", 6000.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (ProcessorPresetTest, ThePlaceholderOnlySwitchesBypassOff)
{
    ZeziruverezUzAudioProcessor processor;
    processor.parameters.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    processor.parameters.getParameter ("gain_2_2")->setValueNotifyingHost (0.75f);

    // Preset 1 stores only bypass, so gain_2_2 keeps what the host set; normalised 0.75 reads as
    // plain 10.
    processor.presetBank.loadPreset (1);

    EXPECT_EQ (raw (processor, "bypass"), 0.0f);
    EXPECT_FLOAT_EQ (raw (processor, "gain_2_2"), 10.0f);
}

TEST_F (ProcessorPresetTest, TheCompareSlotTradesTheTreesValues)
{
    ZeziruverezUzAudioProcessor processor;
    auto* gain = processor.parameters.getParameter ("gain_1_1");
    auto* preset = processor.parameters.getParameter ("preset");
    // An int parameter on 0..100 may round 0.04 to a step, so the test compares against whatever
    // plain value results instead of a computed one.
    preset->setValueNotifyingHost (0.04f);
    const auto presetValue = raw (processor, "preset");

    gain->setValueNotifyingHost (0.75f); // +10 dB
    processor.compareSlot.keep();
    gain->setValueNotifyingHost (0.25f); // -10 dB

    // keep() stored the +10 dB state. Each swap trades the tree's values with the slot, so two
    // swaps return to -10 dB, and preset must be unchanged throughout.
    processor.compareSlot.swap();
    EXPECT_FLOAT_EQ (raw (processor, "gain_1_1"), 10.0f);

    processor.compareSlot.swap();
    EXPECT_FLOAT_EQ (raw (processor, "gain_1_1"), -10.0f);
    EXPECT_EQ (raw (processor, "preset"), presetValue);
}

TEST_F (ProcessorPresetTest, DestroyingTheProcessorWritesNothing)
{
    auto processor = std::make_unique<ZeziruverezUzAudioProcessor>();
    // Deleting the file after construction makes any write during destruction show up as a new
    // file.
    ASSERT_TRUE (presetsFile.deleteFile());

    processor.reset();
    EXPECT_FALSE (presetsFile.exists());
}
}
