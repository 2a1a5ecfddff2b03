// The names the built bundles give a host for the 85 parameters: every one distinct, and every
// band parameter's name telling its section (CH1, CH2) and band (HF, MF, LF) as the editor shows
// them. The LV2 bundle states its names in the dsp.ttl that the build writes; the VST3 bundle's
// are read from headless Ardour 7, which lists them as a user sees them (by place: VST3 hosts
// address parameters by their place in the list, LV2 hosts by id).

#include "HostCommand.h"
#include "HostRender.h"
#include "HostTestCase.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;


// The ids in the host's order, from the processor.
std::vector<juce::String> parameterIds()
{
    ZeziruverezUzAudioProcessor processor;
    std::vector<juce::String> ids;

    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.push_back (withId->paramID);

    return ids;
}

// id -> rdfs:label of every lv2:Parameter in the bundle's dsp.ttl.
std::map<juce::String, juce::String> lv2Names()
{
    const auto ttl = juce::File (PLENVOX_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString();
    std::map<juce::String, juce::String> names;
    juce::String subject;

    for (auto line : juce::StringArray::fromLines (ttl))
    {
        line = line.trim();

        if (line.startsWith ("plug:") && ! line.containsChar (' '))
            subject = line.fromFirstOccurrenceOf ("plug:", false, false);
        else if (line == "a lv2:Parameter ;")
            names[subject] = {};
        else if (line.startsWith ("rdfs:label \"") && names.count (subject) != 0 && names[subject].isEmpty())
            names[subject] = line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
    }

    return names;
}

class HostParameterNames : public HostTestCase<Format>
{
protected:
    // The name a host shows for each id.
    std::map<juce::String, juce::String> namesById()
    {
        const auto ids = parameterIds();
        EXPECT_EQ (ids.size(), 85u);

        if (GetParam() == Format::lv2)
            return lv2Names();

        const std::vector<std::string> command { "bash", PLENVOX_SOURCE_DIR "/tests/host/list_vst3_parameters.sh",
                                                 PLENVOX_VST3_BUNDLE, "Plenvox",
                                                 work.getChildFile ("ardour").getFullPathName().toStdString() };
        const auto result = runCommand (command);
        EXPECT_TRUE (result.succeeded()) << result.describe();

        // "PARAM<tab>index<tab>name": the plug-in's 85, then the format layer's own bypass control.
        std::map<juce::String, juce::String> names;

        for (const auto& line : juce::StringArray::fromLines (juce::String (result.output)))
        {
            if (! line.startsWith ("PARAM\t"))
                continue;

            const auto fields = juce::StringArray::fromTokens (line, "\t", "");
            const auto index = fields[1].getIntValue();

            if (fields.size() == 3 && index >= 0 && index < (int) ids.size())
                names[ids[(size_t) index]] = fields[2];
        }

        return names;
    }
};

TEST_P (HostParameterNames, AreDistinctAndTellSectionAndBand)
{
    const auto names = namesById();
    const auto ids = parameterIds();
    ASSERT_EQ (names.size(), 85u);

    std::set<juce::String> distinct;
    const char* const bandNames[] = { "HF", "MF", "LF" };

    for (const auto& id : ids)
    {
        SCOPED_TRACE (id);
        ASSERT_EQ (names.count (id), 1u);
        const auto& name = names.at (id);

        EXPECT_TRUE (distinct.insert (name).second) << "\"" << name << "\" is shown twice";
        EXPECT_LE (name.length(), 16) << name;

        // A band parameter's id ends in _<section>_<band>.
        if (! id.matchesWildcard ("*_?_?", false))
            continue;

        const auto section = id.dropLastCharacters (2).getTrailingIntValue();
        const auto band = id.getTrailingIntValue();
        ASSERT_TRUE (section >= 1 && section <= 2 && band >= 1 && band <= 3);
        EXPECT_TRUE (name.startsWith ("CH" + juce::String (section) + " " + bandNames[band - 1] + " ")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, HostParameterNames, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param == Format::vst3 ? "Vst3" : "Lv2"); });
} // namespace
