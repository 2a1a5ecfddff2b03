/*
 * Connects the audio thread to the parameter tree's atomic plain values and copies them into one
 * BlockSettings per block. lookUp resolves 41 ids into stored pointers once, and isComplete
 * confirms that none came back null. readBlockSettings then loads each pointer and adds each
 * band's played type from BandTypeSync, so lookUp must run, and isComplete hold, before the first
 * read.
 */
#include "processor/CachedParameterValues.h"

#include "processor/ParameterLayout.h"

namespace
{
// A relaxed load is atomic, so the value is never torn, but it orders nothing against the other
// values.
float valueOf (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// A switch counts as on when its value is not zero.
bool isOn (const std::atomic<float>* value) noexcept
{
    return valueOf (value) != 0.0f;
}
} // namespace

void CachedParameterValues::lookUp (juce::AudioProcessorValueTreeState& tree)
{
    // An id the tree lacks gives null here; isComplete reports that, and lookUp itself never
    // fails.
    const auto find = [&tree] (const juce::String& id) { return tree.getRawParameterValue (id); };

    bypass = find ("bypass");
    inputLevel = find ("input_level");
    gain = find ("gain");
    solo = find ("solo");
    phase = find ("phase");
    gainL = find ("gain_L");
    phaseL = find ("phase_L");
    gainR = find ("gain_R");
    phaseR = find ("phase_R");

    // Sections and bands count from 1 as in the ids, and the arrays from 0, so section 2 band 3
    // fills bands[1][2] from gain_2_3 and its siblings.
    for (int section = 1; section <= 2; ++section)
    {
        for (int band = 1; band <= 3; ++band)
        {
            auto& b = bands[(size_t) section - 1][(size_t) band - 1];
            b.frequency = find (bandParameterId ("frequency", section, band));
            b.gain = find (bandParameterId ("gain", section, band));
            b.out = find (bandParameterId ("out", section, band));
            b.active = find (bandParameterId ("active", section, band));
        }
    }

    processL = find ("process_L");
    processR = find ("process_R");
    processM = find ("process_M");
    processS = find ("process_S");
    processA = find ("process_A");
    linkMSLR = find ("link_MSLR");
    solo1 = find ("solo_1");
    solo2 = find ("solo_2");
}

bool CachedParameterValues::isComplete() const noexcept
{
    // These are the 17 global values; with the 24 band values checked below, they make the 41 that
    // lookUp sets.
    for (auto* v : { bypass, inputLevel, gain, solo, phase, gainL, phaseL, gainR, phaseR,
                     processL, processR, processM, processS, processA, linkMSLR, solo1, solo2 })
        if (v == nullptr)
            return false;

    for (const auto& section : bands)
        for (const auto& b : section)
            if (b.frequency == nullptr || b.gain == nullptr || b.out == nullptr || b.active == nullptr)
                return false;

    return true;
}

BlockSettings CachedParameterValues::readBlockSettings (float outputTrimDb, bool mainOutputIsMono, const BandTypeSync& bandTypes) const noexcept
{
    BlockSettings s;

    s.bypass = isOn (bypass);
    s.inputLevelDb = valueOf (inputLevel);

    s.processL = isOn (processL);
    s.processR = isOn (processR);
    s.processM = isOn (processM);
    s.processS = isOn (processS);
    s.processA = isOn (processA);
    s.linkMSLR = isOn (linkMSLR);
    s.solo1 = isOn (solo1);
    s.solo2 = isOn (solo2);
    s.solo = isOn (solo);

    s.gainDb = valueOf (gain);
    s.gainLDb = valueOf (gainL);
    s.gainRDb = valueOf (gainR);
    s.phase = isOn (phase);
    s.phaseL = isOn (phaseL);
    s.phaseR = isOn (phaseR);
    s.mainOutputIsMono = mainOutputIsMono;
    s.outputTrimDb = outputTrimDb;

    for (size_t section = 0; section < bands.size(); ++section)
    {
        for (size_t band = 0; band < bands[section].size(); ++band)
        {
            const auto& from = bands[section][band];
            auto& to = s.bands[section][band];
            to.gainDb = valueOf (from.gain);
            to.outDb = valueOf (from.out);
            to.active = isOn (from.active);
            to.frequencyHz = valueOf (from.frequency);
            // Slots run section by section, high band first: section index 1 and band index 2 give
            // 1 * 3 + 2 = 5. The type comes from BandTypeSync, not from the parameters, so it is
            // the type that plays even before the band's parameters have followed a move.
            to.typeIndex = bandTypes.getPlayedTypeIndex ((int) (section * bands[section].size() + band));
        }
    }

    return s;
}
