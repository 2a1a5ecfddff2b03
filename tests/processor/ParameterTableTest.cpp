// Checks the 85 parameters against the published table: host order, ids, names, kinds,
// ranges, steps, skews and defaults, and how normalised values read as plain ones (the preset
// file stores normalised values, so these conversions decide what every preset means).

#include "ProcessorTestHelpers.h"

#include "processor/ParameterLayout.h"

#include <set>
#include <string>
#include <vector>

namespace
{
using plenvox::test::CaseName;
using plenvox::test::ProcessorHarness;

// The four parameter classes a table row can expect; kindOf reads the same four off a live
// parameter.
enum class Kind
{
    toggle,
    integer,
    decimal,
    choice
};

// One expected parameter. start, end, step and skew are compared with the fields of the
// parameter's NormalisableRange, and defaultValue is compared as a plain value, never as a
// normalised one.
struct Row
{
    std::string id;
    Kind kind;
    std::string name;
    float start, end, step, skew, defaultValue;
};

// One-letter aliases keep each table row on one line, so the table reads like the published one.
constexpr auto T = Kind::toggle;
constexpr auto I = Kind::integer;
constexpr auto F = Kind::decimal;
constexpr auto C = Kind::choice;

// The global parameters and section 1, in host order. Toggles and choices carry their own
// ranges (0 to 1 and 0 to 5 in steps of one).
const Row globalAndSection1[] = {
    { "bypass",        T, "Bypass",          0, 1, 1, 1, 0 },
    { "preset",        I, "Preset",          0, 100, 1, 1, 0 },
    { "input_level",   F, "Input level",     -96, 12, 0.1f, 4, 0 },
    { "gain",          F, "Output Gain",     -96, 12, 0.1f, 4, 0 },
    { "solo",          T, "Solo",            0, 1, 1, 1, 1 },
    { "phase",         T, "Invert Phase",    0, 1, 1, 1, 0 },
    { "gain_L",        F, "Output Gain L",   -96, 12, 0.1f, 4, 0 },
    { "link_gain",     T, "Link",            0, 1, 1, 1, 1 },
    { "gain_R",        F, "Output Gain R",   -96, 12, 0.1f, 4, 0 },
    { "phase_L",       T, "Invert Phase L",  0, 1, 1, 1, 0 },
    { "phase_R",       T, "Invert Phase R",  0, 1, 1, 1, 0 },
    { "process_L",     T, "Left",            0, 1, 1, 1, 0 },
    { "process_R",     T, "Right",           0, 1, 1, 1, 0 },
    { "process_M",     T, "Mid",             0, 1, 1, 1, 0 },
    { "process_S",     T, "Sides",           0, 1, 1, 1, 0 },
    { "process_A",     T, "All",             0, 1, 1, 1, 1 },
    { "link_MSLR",     T, "Link MSLR",       0, 1, 1, 1, 1 },
    { "solo_1",        T, "Solo CH1",        0, 1, 1, 1, 1 },
    { "solo_2",        T, "Solo CH2",        0, 1, 1, 1, 1 },
    { "frequency_1_1", F, "CH1 HF Freq",     6000, 16000, 1, 1, 6000 },
    { "frequency_1_2", F, "CH1 MF Freq",     500, 4000, 1, 1, 500 },
    { "frequency_1_3", F, "CH1 LF Freq",     30, 240, 1, 1, 30 },
    { "button_LE_1_1", T, "CH1 HF Type LE",  0, 1, 1, 1, 1 },
    { "button_B_1_1",  T, "CH1 HF Type B",   0, 1, 1, 1, 0 },
    { "button_MB_1_1", T, "CH1 HF Type MB",  0, 1, 1, 1, 0 },
    { "button_MS_1_1", T, "CH1 HF Type MS",  0, 1, 1, 1, 0 },
    { "button_S_1_1",  T, "CH1 HF Type S",   0, 1, 1, 1, 0 },
    { "button_HE_1_1", T, "CH1 HF Type HE",  0, 1, 1, 1, 0 },
    { "button_LE_1_2", T, "CH1 MF Type LE",  0, 1, 1, 1, 1 },
    { "button_B_1_2",  T, "CH1 MF Type B",   0, 1, 1, 1, 0 },
    { "button_MB_1_2", T, "CH1 MF Type MB",  0, 1, 1, 1, 0 },
    { "button_MS_1_2", T, "CH1 MF Type MS",  0, 1, 1, 1, 0 },
    { "button_S_1_2",  T, "CH1 MF Type S",   0, 1, 1, 1, 0 },
    { "button_HE_1_2", T, "CH1 MF Type HE",  0, 1, 1, 1, 0 },
    { "button_LE_1_3", T, "CH1 LF Type LE",  0, 1, 1, 1, 1 },
    { "button_B_1_3",  T, "CH1 LF Type B",   0, 1, 1, 1, 0 },
    { "button_MB_1_3", T, "CH1 LF Type MB",  0, 1, 1, 1, 0 },
    { "button_MS_1_3", T, "CH1 LF Type MS",  0, 1, 1, 1, 0 },
    { "button_S_1_3",  T, "CH1 LF Type S",   0, 1, 1, 1, 0 },
    { "button_HE_1_3", T, "CH1 LF Type HE",  0, 1, 1, 1, 0 },
    { "type_1_1",      C, "CH1 HF Type",     0, 5, 1, 1, 0 },
    { "type_1_2",      C, "CH1 MF Type",     0, 5, 1, 1, 0 },
    { "type_1_3",      C, "CH1 LF Type",     0, 5, 1, 1, 0 },
    { "gain_1_1",      F, "CH1 HF Gain",     -20, 20, 0.1f, 1, 0 },
    { "gain_1_2",      F, "CH1 MF Gain",     -20, 20, 0.1f, 1, 0 },
    { "gain_1_3",      F, "CH1 LF Gain",     -20, 20, 0.1f, 1, 0 },
    { "out_1_1",       F, "CH1 HF Trim",     -6, 6, 0.1f, 1, 0 },
    { "out_1_2",       F, "CH1 MF Trim",     -6, 6, 0.1f, 1, 0 },
    { "out_1_3",       F, "CH1 LF Trim",     -6, 6, 0.1f, 1, 0 },
    { "active_1_1",    T, "CH1 HF Active",   0, 1, 1, 1, 1 },
    { "active_1_2",    T, "CH1 MF Active",   0, 1, 1, 1, 1 },
    { "active_1_3",    T, "CH1 LF Active",   0, 1, 1, 1, 1 },
};

// The first 19 rows of globalAndSection1 (bypass through solo_2) are global; the next 33 are
// section 1: three frequencies, eighteen type switches, three types, three gains, three trims and
// three active switches. 19 + 33 + 33 gives the 85 parameters.
constexpr int numGlobal = 19;
constexpr int numPerSection = 33;

// Section 2 repeats section 1 with the section digit changed.
std::vector<Row> expectedTable()
{
    // The result starts as all 52 rows as written, and section 2's 33 rows are then appended, so
    // the vector's order is the host order.
    std::vector<Row> rows (std::begin (globalAndSection1), std::end (globalAndSection1));

    // i walks indices 19 to 51, exactly the section 1 rows, leaving the global rows uncopied.
    for (int i = numGlobal; i < numGlobal + numPerSection; ++i)
    {
        auto row = globalAndSection1[i];
        // Every section id ends in section, underscore, band, each one digit, so the section digit
        // sits three from the end: in "button_LE_1_1" (13 characters) it is index 10. A two-digit
        // band number would break this.
        row.id.replace (row.id.size() - 3, 1, "2"); // "gain_1_3" -> "gain_2_3"
        // Every section 1 name starts with the three characters "CH1", so replacing them renames
        // the row to section 2.
        row.name.replace (0, 3, "CH2");             // "CH1 LF Gain" -> "CH2 LF Gain"
        rows.push_back (row);
    }

    return rows;
}

// Maps a live parameter to a Kind by trying each JUCE class in turn; a parameter of any other
// class reads as toggle.
Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)   return Kind::toggle;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr)    return Kind::integer;
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr)  return Kind::decimal;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return Kind::choice;
    return Kind::toggle;
}
} // namespace

// Walks getParameters() by index against the expected vector, so a parameter's position in the
// processor's list is the host order being checked.
TEST (ParameterTable, EveryParameterInHostOrderWithItsRangeAndDefault)
{
    ProcessorHarness harness;
    const auto& params = harness.processor.getParameters();
    const auto expected = expectedTable();

    // Both sizes are asserted before the loop so that expected[(size_t) i] stays in range for
    // every i.
    ASSERT_EQ (expected.size(), 85u);
    ASSERT_EQ (params.size(), 85);

    std::set<juce::String> ids;

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = expected[(size_t) i];
        // Tags every failure inside this iteration with the row's id, so a mismatch names its
        // parameter.
        SCOPED_TRACE (row.id);

        // The cast gives access to the id and the range; an ASSERT failure here ends the whole
        // test, not just this row.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        // Asking for up to 100 characters returns the full name, so no name is compared in a
        // shortened form.
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (kindOf (p), row.kind);
        EXPECT_TRUE (ids.insert (p->getParameterID()).second) << "duplicate id";
        // Ids are also required to be shorter than 32 characters.
        EXPECT_LT (p->getParameterID().length(), 32);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_FLOAT_EQ (range.skew, row.skew);

        // The default is checked twice: the normalised default converted back to plain, and the
        // live plain value of a fresh processor.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (harness.rawValue (row.id), row.defaultValue);
    }

    // The processor reports no host bypass parameter, so "bypass" is checked only as an ordinary
    // toggle at index 0.
    EXPECT_EQ (harness.processor.getBypassParameter(), nullptr);
}

// The choice order matters: a normalised type value of 0.4 reads as index 2, MB, and index 4 is S.
TEST (ParameterTable, TypeChoicesAreTheSixResponseTypes)
{
    ProcessorHarness harness;

    for (const auto* id : { "type_1_1", "type_1_2", "type_1_3", "type_2_1", "type_2_2", "type_2_3" })
    {
        SCOPED_TRACE (id);
        auto* type = dynamic_cast<juce::AudioParameterChoice*> (&harness.parameter (id));
        ASSERT_NE (type, nullptr);
        EXPECT_EQ (type->choices, juce::StringArray ({ "LE", "B", "MB", "MS", "S", "HE" }));
        EXPECT_EQ (type->getCurrentChoiceName(), "LE");
    }

    // The free function, given "LE", yields the same six names in the same order as each type
    // parameter.
    EXPECT_EQ (makeTypeChoices ("LE"), juce::StringArray ({ "LE", "B", "MB", "MS", "S", "HE" }));
}

//==============================================================================
TEST (ParameterTable, EveryNameIsDistinctAndFitsANarrowList)
{
    // Names are gathered across all parameters to catch any duplicate and any name longer than 16
    // characters.
    ProcessorHarness harness;
    std::set<juce::String> names;

    for (auto* p : harness.processor.getParameters())
    {
        const auto name = p->getName (100);
        EXPECT_TRUE (names.insert (name).second) << "duplicate name " << name;
        EXPECT_LE (name.length(), 16) << name;
    }

    // 85 distinct entries means every parameter contributed a name and no two names collided.
    EXPECT_EQ (names.size(), 85u);
}

// A host state in the form the plug-in saved while its parameters had their first names (which
// the state never held: it keeps ids and plain values), every value away from its default.
const char* const stateSavedWithTheFirstNames = R"(<?xml version="1.0" encoding="UTF-8"?>
<Plenvox>
    <PARAM id="bypass" value="1.0"/> <PARAM id="preset" value="7.0"/> <PARAM id="input_level" value="-3.5"/>
    <PARAM id="gain" value="-12.5"/> <PARAM id="solo" value="0.0"/> <PARAM id="phase" value="1.0"/>
    <PARAM id="gain_L" value="-4.2"/> <PARAM id="link_gain" value="0.0"/> <PARAM id="gain_R" value="2.3"/>
    <PARAM id="phase_L" value="1.0"/> <PARAM id="phase_R" value="0.0"/> <PARAM id="process_L" value="1.0"/>
    <PARAM id="process_R" value="0.0"/> <PARAM id="process_M" value="0.0"/> <PARAM id="process_S" value="1.0"/>
    <PARAM id="process_A" value="0.0"/> <PARAM id="link_MSLR" value="0.0"/> <PARAM id="solo_1" value="0.0"/>
    <PARAM id="solo_2" value="1.0"/> <PARAM id="frequency_1_1" value="7000.0"/> <PARAM id="frequency_1_2" value="900.0"/>
    <PARAM id="frequency_1_3" value="45.0"/> <PARAM id="button_LE_1_1" value="0.0"/> <PARAM id="button_B_1_1" value="0.0"/>
    <PARAM id="button_MB_1_1" value="0.0"/> <PARAM id="button_MS_1_1" value="1.0"/> <PARAM id="button_S_1_1" value="0.0"/>
    <PARAM id="button_HE_1_1" value="0.0"/> <PARAM id="button_LE_1_2" value="0.0"/> <PARAM id="button_B_1_2" value="0.0"/>
    <PARAM id="button_MB_1_2" value="0.0"/> <PARAM id="button_MS_1_2" value="0.0"/> <PARAM id="button_S_1_2" value="1.0"/>
    <PARAM id="button_HE_1_2" value="0.0"/> <PARAM id="button_LE_1_3" value="0.0"/> <PARAM id="button_B_1_3" value="0.0"/>
    <PARAM id="button_MB_1_3" value="0.0"/> <PARAM id="button_MS_1_3" value="0.0"/> <PARAM id="button_S_1_3" value="0.0"/>
    <PARAM id="button_HE_1_3" value="1.0"/> <PARAM id="type_1_1" value="3.0"/> <PARAM id="type_1_2" value="4.0"/>
    <PARAM id="type_1_3" value="5.0"/> <PARAM id="gain_1_1" value="-5.6"/> <PARAM id="gain_1_2" value="-0.9"/>
    <PARAM id="gain_1_3" value="3.8"/> <PARAM id="out_1_1" value="-2.3"/> <PARAM id="out_1_2" value="-1.4"/>
    <PARAM id="out_1_3" value="-0.5"/> <PARAM id="active_1_1" value="0.0"/> <PARAM id="active_1_2" value="1.0"/>
    <PARAM id="active_1_3" value="0.0"/> <PARAM id="frequency_2_1" value="8000.0"/> <PARAM id="frequency_2_2" value="2500.0"/>
    <PARAM id="frequency_2_3" value="120.0"/> <PARAM id="button_LE_2_1" value="0.0"/> <PARAM id="button_B_2_1" value="0.0"/>
    <PARAM id="button_MB_2_1" value="0.0"/> <PARAM id="button_MS_2_1" value="0.0"/> <PARAM id="button_S_2_1" value="0.0"/>
    <PARAM id="button_HE_2_1" value="1.0"/> <PARAM id="button_LE_2_2" value="0.0"/> <PARAM id="button_B_2_2" value="0.0"/>
    <PARAM id="button_MB_2_2" value="0.0"/> <PARAM id="button_MS_2_2" value="0.0"/> <PARAM id="button_S_2_2" value="0.0"/>
    <PARAM id="button_HE_2_2" value="1.0"/> <PARAM id="button_LE_2_3" value="0.0"/> <PARAM id="button_B_2_3" value="0.0"/>
    <PARAM id="button_MB_2_3" value="0.0"/> <PARAM id="button_MS_2_3" value="0.0"/> <PARAM id="button_S_2_3" value="1.0"/>
    <PARAM id="button_HE_2_3" value="0.0"/> <PARAM id="type_2_1" value="5.0"/> <PARAM id="type_2_2" value="5.0"/>
    <PARAM id="type_2_3" value="4.0"/> <PARAM id="gain_2_1" value="-2.5"/> <PARAM id="gain_2_2" value="2.2"/>
    <PARAM id="gain_2_3" value="6.9"/> <PARAM id="out_2_1" value="-1.0"/> <PARAM id="out_2_2" value="-0.1"/>
    <PARAM id="out_2_3" value="0.8"/> <PARAM id="active_2_1" value="1.0"/> <PARAM id="active_2_2" value="0.0"/>
    <PARAM id="active_2_3" value="1.0"/>
</Plenvox>)";

// The XML is turned into the binary form that setStateInformation reads, so the restore goes
// through the same path as a saved host state.
TEST (ParameterTable, StateSavedUnderTheFirstNamesRestoresEveryValue)
{
    const auto xml = juce::parseXML (stateSavedWithTheFirstNames);
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    ProcessorHarness harness;
    harness.prepare();
    harness.processor.setStateInformation (blob.getData(), (int) blob.getSize());

    int restored = 0;

    // Each PARAM's saved plain value is compared with the restored raw value; the loop counts the
    // elements it checks.
    for (auto* saved : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = saved->getStringAttribute ("id");
        // Within the rounding of the tree's snap to the 0.1 dB step.
        EXPECT_NEAR (harness.rawValue (id), saved->getDoubleAttribute ("value"), 1.0e-5) << id;
        ++restored;
    }

    // 85 PARAM elements read means the state names every parameter, so every value is checked.
    EXPECT_EQ (restored, 85);
}

//==============================================================================
struct ConversionCase
{
    // Label printed by PrintTo, so gtest reports a failing case by this name instead of by its
    // bytes.
    std::string name;
    const char* id;
    // Normalised value handed to setValueNotifyingHost.
    float normalised;
    // Expected plain value, read back through rawValue.
    float plain;
    // Allowed difference; 0 means the plain value must come back exact.
    float tolerance;
    friend void PrintTo (const ConversionCase& c, std::ostream* os) { *os << c.name; }
};

class NormalisedToPlain : public ::testing::TestWithParam<ConversionCase>
{
};

// Sets the value through the normalised 0 to 1 interface and reads it back as a plain value, the
// same conversion a preset's stored value goes through.
TEST_P (NormalisedToPlain, ReadsBackAsThePlainValue)
{
    const auto& c = GetParam();
    ProcessorHarness harness;

    harness.parameter (c.id).setValueNotifyingHost (c.normalised);
    EXPECT_NEAR (harness.rawValue (c.id), c.plain, c.tolerance);
}

// The normalised value of 0 dB on the level scale, as the factory presets store it.
constexpr float zeroDbNormalised = 0.6242951154708862f;

// Worked cases: frequency_1_1 at 0.6 gives 6000 + 0.6 × 10000 = 12000; gain_1_3 at 0.9 gives -20 +
// 0.9 × 40 = 16; out_2_2 at 0.5 sits midway between -6 and 6, at 0; type_1_2 at 0.4 gives 0.4 × 5
// = 2 (MB); preset at 0.08 gives 0.08 × 100 = 8.
INSTANTIATE_TEST_SUITE_P (ParameterTable, NormalisedToPlain, ::testing::Values (
    ConversionCase { "InputLevelZeroDb",     "input_level",   zeroDbNormalised, 0.0f, 0.0f },
    ConversionCase { "GainZeroDb",           "gain",          zeroDbNormalised, 0.0f, 0.0f },
    ConversionCase { "GainLeftZeroDb",       "gain_L",        zeroDbNormalised, 0.0f, 0.0f },
    ConversionCase { "GainRightZeroDb",      "gain_R",        zeroDbNormalised, 0.0f, 0.0f },
    // -96 + 108 * 0.5^(1/4) = -5.18 dB, which the 0.1 dB step holds at -5.2.
    ConversionCase { "InputLevelHalfway",    "input_level",   0.5f, -5.18f, 0.05f },
    ConversionCase { "HighFrequencyAt06",   "frequency_1_1", 0.6f, 12000.0f, 0.0f },
    ConversionCase { "LowFrequencyAtZero",   "frequency_2_3", 0.0f, 30.0f, 0.0f },
    ConversionCase { "BandGainAt09",        "gain_1_3",      0.9f, 16.0f, 1.0e-4f },
    ConversionCase { "OutputGainHalfway",    "out_2_2",       0.5f, 0.0f, 1.0e-6f },
    ConversionCase { "TypeAt04IsMB",        "type_1_2",      0.4f, 2.0f, 0.0f },
    ConversionCase { "TypeAtOneIsHE",        "type_2_1",      1.0f, 5.0f, 0.0f },
    ConversionCase { "PresetAt008",         "preset",        0.08f, 8.0f, 0.0f },
    ConversionCase { "SwitchOff",            "solo_1",        0.0f, 0.0f, 0.0f }),
    CaseName());

// EXPECT_EQ, not EXPECT_FLOAT_EQ: 0 dB must normalise to exactly the stored float, bit for bit, on
// all four level parameters.
TEST (ParameterTable, ZeroDbNormalisesToTheValueThePresetsStore)
{
    ProcessorHarness harness;

    for (const auto* id : { "input_level", "gain", "gain_L", "gain_R" })
        EXPECT_EQ (harness.parameter (id).convertTo0to1 (0.0f), zeroDbNormalised) << id;
}

// A fresh processor must show every band's LE switch lit and every other type switch off for both
// sections, with each band active.
TEST (ParameterTable, FreshProcessorHasEveryBandOnLeAndActive)
{
    ProcessorHarness harness;

    for (int s = 1; s <= 2; ++s)
    {
        for (int b = 1; b <= 3; ++b)
        {
            // Labels any failure with the band it belongs to.
            SCOPED_TRACE (bandParameterId ("band", s, b));
            EXPECT_EQ (harness.rawValue (bandParameterId ("button_LE", s, b)), 1.0f);

            for (const auto* type : { "B", "MB", "MS", "S", "HE" })
                EXPECT_EQ (harness.rawValue (bandParameterId (juce::String ("button_") + type, s, b)), 0.0f);

            EXPECT_EQ (harness.rawValue (bandParameterId ("active", s, b)), 1.0f);
            // getCurrentTypeNames is indexed from zero, so the one-based section and band numbers
            // are each reduced by one.
            EXPECT_EQ (harness.processor.getCurrentTypeNames()[(size_t) s - 1][(size_t) b - 1], "LE");
        }
    }

    // These six switches are the ones besides the LE and active switches whose table default is 1;
    // a fresh processor must hold them at 1.
    for (const auto* id : { "process_A", "link_MSLR", "solo_1", "solo_2", "solo", "link_gain" })
        EXPECT_EQ (harness.rawValue (id), 1.0f) << id;
}
