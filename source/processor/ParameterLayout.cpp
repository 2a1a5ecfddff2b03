/*
 * Builds the plug-in's parameter layout from a table of 19 global rows and two sections of 33 band
 * parameters. It also supplies the id and name helpers that other code uses to find band
 * parameters. makeParameter turns a row's kind into a bool, int or float parameter. addSection
 * adds one kind at a time for bands 1 to 3, so the order of its loops fixes every parameter's
 * index. changesPlayInOrder picks out the parameters whose changes within a block must be taken
 * one by one.
 */
#include "processor/ParameterLayout.h"

#include <memory>

namespace
{
enum class Kind
{
    toggle,
    integer,
    decimal
};

// One parameter that is not a type choice. Ranges are unused for toggles; the default of a
// toggle is 0 (off) or 1 (on).
struct ParameterRow
{
    const char* id;
    Kind kind;
    const char* name;
    float start, end, step, skew;
    float defaultValue;
};

// Levels in dB: the fourth-power skew spreads the upper 30 dB over most of the control.
constexpr float levelStart = -96.0f, levelEnd = 12.0f, levelStep = 0.1f, levelSkew = 4.0f;

// The rows are added in this order, so bypass is index 0 and solo_2 is index 18; frequency_1_1
// follows at 19.
constexpr ParameterRow globalRows[] = {
    //  id             kind            name              start       end       step       skew       default
    { "bypass",      Kind::toggle,  "Bypass",         0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "preset",      Kind::integer, "Preset",         0.0f,       100.0f,   1.0f,      1.0f,      0.0f },
    { "input_level", Kind::decimal, "Input level",    levelStart, levelEnd, levelStep, levelSkew, 0.0f },
    { "gain",        Kind::decimal, "Output Gain",    levelStart, levelEnd, levelStep, levelSkew, 0.0f },
    { "solo",        Kind::toggle,  "Solo",           0.0f,       0.0f,     0.0f,      1.0f,      1.0f },
    { "phase",       Kind::toggle,  "Invert Phase",   0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "gain_L",      Kind::decimal, "Output Gain L",  levelStart, levelEnd, levelStep, levelSkew, 0.0f },
    { "link_gain",   Kind::toggle,  "Link",           0.0f,       0.0f,     0.0f,      1.0f,      1.0f },
    { "gain_R",      Kind::decimal, "Output Gain R",  levelStart, levelEnd, levelStep, levelSkew, 0.0f },
    { "phase_L",     Kind::toggle,  "Invert Phase L", 0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "phase_R",     Kind::toggle,  "Invert Phase R", 0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "process_L",   Kind::toggle,  "Left",           0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "process_R",   Kind::toggle,  "Right",          0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "process_M",   Kind::toggle,  "Mid",            0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "process_S",   Kind::toggle,  "Sides",          0.0f,       0.0f,     0.0f,      1.0f,      0.0f },
    { "process_A",   Kind::toggle,  "All",            0.0f,       0.0f,     0.0f,      1.0f,      1.0f },
    { "link_MSLR",   Kind::toggle,  "Link MSLR",      0.0f,       0.0f,     0.0f,      1.0f,      1.0f },
    { "solo_1",      Kind::toggle,  "Solo CH1",       0.0f,       0.0f,     0.0f,      1.0f,      1.0f },
    { "solo_2",      Kind::toggle,  "Solo CH2",       0.0f,       0.0f,     0.0f,      1.0f,      1.0f },
};

// Frequency range of each band, in Hz: band 1 high, 2 middle, 3 low. The default is the lowest.
struct FrequencyRange
{
    float start, end;
};

// Indexed by band - 1, in steps of 1 Hz with no skew; for example, band 3 spans 30 to 240 Hz and
// starts at 30.
constexpr FrequencyRange bandFrequencies[] = { { 6000.0f, 16000.0f }, { 500.0f, 4000.0f }, { 30.0f, 240.0f } };

// The switch ids use this order, and makeTypeChoices lists the same names in it, so switch i and
// choice i name the same type.
constexpr const char* typeNames[] = { "LE", "B", "MB", "MS", "S", "HE" };

// The bands as the editor names them: band 1 high, 2 middle, 3 low.
constexpr const char* bandNames[] = { "HF", "MF", "LF" };

constexpr int numSections = 2;
constexpr int numBands = 3;

// The version hint marks the parameter set of this first release.
juce::ParameterID makeId (const juce::String& id)
{
    return { id, 1 };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const juce::String& id, Kind kind, const juce::String& name,
                                                           float start, float end, float step, float skew, float defaultValue)
{
    switch (kind)
    {
        case Kind::toggle:
            // The row's range is ignored; any non-zero default makes the toggle start on.
            return std::make_unique<juce::AudioParameterBool> (makeId (id), name, defaultValue != 0.0f);

        case Kind::integer:
            // The row's floats are truncated to ints, so preset spans 0 to 100 in whole steps.
            return std::make_unique<juce::AudioParameterInt> (makeId (id), name, (int) start, (int) end, (int) defaultValue);

        case Kind::decimal:
            break;
    }

    // The step and skew are built into the range, so they also fix how a stored normalised value
    // maps back to a plain one.
    return std::make_unique<juce::AudioParameterFloat> (makeId (id), name,
                                                        juce::NormalisableRange<float> (start, end, step, skew),
                                                        defaultValue);
}

void addSection (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int section)
{
    // Each kind is added for bands 1 to 3 before the next kind begins. Section 1, from index 19,
    // holds the frequencies at 19 to 21, the switches at 22 to 39, the type choices at 40 to 42,
    // the gains from 43, the trims from 46 and the actives at 49 to 51. Section 2 repeats this
    // layout from 52.
    for (int band = 1; band <= numBands; ++band)
    {
        const auto& range = bandFrequencies[band - 1];
        layout.add (makeParameter (bandParameterId ("frequency", section, band), Kind::decimal, bandParameterName ("Freq", section, band),
                                   range.start, range.end, 1.0f, 1.0f, range.start));
    }

    // Six type switches per band, one radio group in the editor; LE is on.
    for (int band = 1; band <= numBands; ++band)
        for (int type = 0; type < juce::numElementsInArray (typeNames); ++type)
            layout.add (makeParameter (bandParameterId (juce::String ("button_") + typeNames[type], section, band),
                                       Kind::toggle, bandParameterName (juce::String ("Type ") + typeNames[type], section, band),
                                       0.0f, 0.0f, 0.0f, 1.0f, type == 0 ? 1.0f : 0.0f));

    // Default index 0 is LE, the type that the default switches above turn on, so a fresh band's
    // seven parameters agree. Switch ids read, for example, button_HE_2_3, named CH2 LF Type HE.
    for (int band = 1; band <= numBands; ++band)
        layout.add (std::make_unique<juce::AudioParameterChoice> (makeId (bandParameterId ("type", section, band)),
                                                                  bandParameterName ("Type", section, band), makeTypeChoices (typeNames[0]), 0));

    for (int band = 1; band <= numBands; ++band)
        layout.add (makeParameter (bandParameterId ("gain", section, band), Kind::decimal, bandParameterName ("Gain", section, band),
                                   -20.0f, 20.0f, 0.1f, 1.0f, 0.0f));

    for (int band = 1; band <= numBands; ++band)
        layout.add (makeParameter (bandParameterId ("out", section, band), Kind::decimal, bandParameterName ("Trim", section, band),
                                   -6.0f, 6.0f, 0.1f, 1.0f, 0.0f));

    for (int band = 1; band <= numBands; ++band)
        layout.add (makeParameter (bandParameterId ("active", section, band), Kind::toggle, bandParameterName ("Active", section, band),
                                   0.0f, 0.0f, 0.0f, 1.0f, 1.0f));
}
} // namespace

// Section and band are written as plain decimals, giving for example button_MB_1_2, which
// changesPlayInOrder's prefixes match.
juce::String bandParameterId (const juce::String& stem, int section, int band)
{
    return stem + "_" + juce::String (section) + "_" + juce::String (band);
}

juce::String bandParameterName (const juce::String& what, int section, int band)
{
    // band must be 1 to 3, since it indexes bandNames directly.
    return "CH" + juce::String (section) + " " + bandNames[band - 1] + " " + what;
}

bool changesPlayInOrder (const juce::AudioProcessorParameter& parameter)
{
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);
    // A parameter that is not ranged has no id here and counts as not in order. No global id
    // starts with either prefix.
    return ranged != nullptr && (ranged->paramID.startsWith ("type_") || ranged->paramID.startsWith ("button_"));
}

juce::StringArray makeTypeChoices (const juce::String& firstChoice)
{
    // Only the first name comes from the caller. Index i matches typeNames[i] when firstChoice is
    // LE, as addSection passes it.
    return { firstChoice, "B", "MB", "MS", "S", "HE" };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : globalRows)
        layout.add (makeParameter (row.id, row.kind, row.name, row.start, row.end, row.step, row.skew, row.defaultValue));

    // Section 1 follows every global row, and section 2 follows section 1; this is the order in
    // which hosts index the parameters.
    for (int section = 1; section <= numSections; ++section)
        addSection (layout, section);

    return layout;
}
