#pragma once

// A processor with its editor, driven as a host and a user drive them: parameters set by id,
// blocks run under the callback lock, the editor built by createEditor and pumped on the
// message loop. Shared by the editor window's tests.

#include "helpers/ProcessorRig.h"
#include "editor/ZeziruverezUzAudioProcessorEditor.h"
#include "engine/ResponseBank.h"
#include "helpers/EmbeddedBank.h"

#include <memory>

namespace plenvox::test
{
inline const juce::StringArray& typeWords()
{
    static const juce::StringArray words { "LE", "B", "MB", "MS", "S", "HE" };
    return words;
}

inline juce::String bandId (const char* prefix, int section, int band)
{
    return juce::String (prefix) + juce::String (section) + "_" + juce::String (band);
}

/** Runs the message loop for a while, so posted clicks, asynchronous slider notifications and
    the processor's section notices arrive. */
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

class EditorRig : public ProcessorRig
{
public:
    ZeziruverezUzAudioProcessorEditor& openEditor()
    {
        editor.reset (dynamic_cast<ZeziruverezUzAudioProcessorEditor*> (processor->createEditor()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    void closeEditor() { editor.reset(); }

    FilterGroupComponent& panel (int section) const { return section == 1 ? editor->filterGroup1 : editor->filterGroup2; }

    FilterComponent& strip (int section, int bandIndex) const
    {
        auto& p = panel (section);
        return bandIndex == 0 ? p.filter1 : bandIndex == 1 ? p.filter2 : p.filter3;
    }

    /** The band as the processor holds it now; null before the first prepare. */
    EqBand* band (int section, int bandIndex) const
    {
        auto* s = processor->getSection (section);
        return s != nullptr ? s->bands[bandIndex] : nullptr;
    }

    /** Runs silent blocks until every band has taken over and switched to its latest response. */
    void settle (int blockSize = 512) const
    {
        juce::AudioBuffer<float> block (2, blockSize);

        for (int i = 0; i < 8; ++i)
        {
            block.clear();
            process (block);
        }
    }

    std::unique_ptr<ZeziruverezUzAudioProcessorEditor> editor;
};

/** The longest response of the embedded bank at a rate, in samples. */
inline int longestResponse (double sampleRate)
{
    int longest = 0;
    const auto& bank = *embeddedBankAt (sampleRate);

    for (std::uint32_t band = 1; band <= 3; ++band)
        for (const auto& [frequency, types] : bank.getBandResponses (band))
            for (const auto& [type, gains] : types)
                for (const auto& [gain, response] : gains)
                    longest = juce::jmax (longest, response->getNumSamples());

    return longest;
}

/** The output of a processor set to the rig's parameter values and prepared afresh, for the same
    input: what the bands must play once their new responses have switched in. */
inline juce::AudioBuffer<float> freshProcessorOutput (const ProcessorRig& rig, const juce::AudioBuffer<float>& input,
                                                      double sampleRate, int blockSize)
{
    ProcessorRig reference;
    const auto values = rig.allValues();
    const auto& parameters = reference.processor->getParameters();

    // Set as a restore sets them: each band plays what its buttons and type name together.
    reference.arrive ([&]
    {
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost (values[(size_t) i]);
    });

    reference.prepare (sampleRate, blockSize);
    return reference.run (input, blockSize);
}

/** Runs noise through the rig's processor and checks that, once any band has switched (the sixth
    block) and its new response has run for its whole length, the output is that of a processor
    prepared afresh with the same parameter values: every band plays the bank's response for its
    parameters. */
inline void expectPlaysAsAFreshProcessor (const ProcessorRig& rig, double sampleRate, int blockSize)
{
    const auto settled = blockSize * 6 + longestResponse (sampleRate);
    const auto input = makeNoise (2, settled + blockSize * 8, 7, 0.25f);
    const auto output = rig.run (input, blockSize);
    const auto reference = freshProcessorOutput (rig, input, sampleRate, blockSize);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (maxDifference (output, ch, reference, ch, settled), 1e-5) << "channel " << ch;
}

/** Whether two responses are the same, sample for sample. */
inline bool sameResponse (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return false;

    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (0, i) != b.getSample (0, i))
            return false;

    return true;
}
} // namespace plenvox::test
