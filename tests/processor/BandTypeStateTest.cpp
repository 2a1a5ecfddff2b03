// What a saved state keeps of a band's type beyond its parameters. A host turned band 1_2's
// "Type S" switch on in a session that never set the type (it started at LE), and saved. Reopened
// in a new instance, the band plays S; when the host turns that switch off, the band plays the
// type as the session set it, LE, as it did before the save. A state saved by an earlier version
// (no such attribute), or one whose attribute is malformed, restores as such states always did:
// the lit switch turned off leaves the band on the type its parameters named, S. A saved state
// names nothing more for a band the host has not written.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"

#include <ostream>

using namespace plenvox::test;

namespace
{
const juce::String attribute ("typeHost_1_2");

struct SavedAttributeCase
{
    const char* name;
    const char* text; // the attribute's text in the state; nullptr: the attribute removed
    const char* playsAfterSwitchOff;
};

void PrintTo (const SavedAttributeCase& c, std::ostream* os) { *os << c.name; }

const SavedAttributeCase savedAttributeCases[] {
    { "AsSaved", "", "LE" },
    { "SavedByAnEarlierVersion", nullptr, "S" },
    { "NamingAnotherChoice", "----1--2", "MB" },
    { "Empty", " ", "S" },
    { "OneCharacterShort", "----1--", "S" },
    { "OneCharacterLong", "----1--00", "S" },
    { "ASwitchAtTwo", "----2--0", "S" },
    { "TheTypeAtSix", "----1-60", "S" },
    { "NoChoice", "----1---", "S" },
    { "ALetter", "----x--0", "S" },
};

juce::MemoryBlock stateWithAHostsSwitchOn()
{
    ProcessorRig source;
    source.set ("button_S_1_2", 1.0f); // a host's write
    source.startNextBlock();
    EXPECT_EQ (source.processor->bandTypes.getPlayedTypeIndex (1), 4);
    return source.saveState();
}

class SavedHostValues : public ::testing::TestWithParam<SavedAttributeCase> {};

TEST_P (SavedHostValues, DecideWhatTheLitSwitchTurnedOffPlaysAfterReopening)
{
    const auto& c = GetParam();
    const auto saved = stateWithAHostsSwitchOn();
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasAttribute (attribute));

    if (c.text == nullptr)
        xml->removeAttribute (attribute);
    else if (*c.text != 0)
        xml->setAttribute (attribute, juce::String (c.text).trim());

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    ProcessorRig reopened;
    reopened.restoreState (state);
    EXPECT_EQ (reopened.processor->bandTypes.getPlayedTypeIndex (1), 4) << "the band plays its lit switch, S";

    reopened.set ("button_S_1_2", 0.0f); // the host's lane, back at its start
    EXPECT_EQ (juce::String (BandTypeSync::typeNames[(size_t) reopened.processor->bandTypes.getPlayedTypeIndex (1)]), juce::String (c.playsAfterSwitchOff));

    // The attribute comes off the root: the parameter tree does not keep it.
    EXPECT_FALSE (reopened.processor->parameters.copyState().hasProperty (attribute));
}

INSTANTIATE_TEST_SUITE_P (Attribute, SavedHostValues, ::testing::ValuesIn (savedAttributeCases), CaseName());

TEST (SavedHostValues, NothingMoreForBandsTheHostHasNotWritten)
{
    ProcessorRig rig;
    rig.arrive ([&rig] { rig.setType (1, 3, "HE"); }); // as a preset brings it
    rig.startNextBlock();

    const auto blob = rig.saveState();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);

    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
            EXPECT_FALSE (xml->hasAttribute ("typeHost_" + juce::String (s) + "_" + juce::String (b))) << "band " << s << "_" << b;
}
} // namespace
