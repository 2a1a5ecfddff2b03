#pragma once

// What a stored set of values (a preset, a saved state) plays once it arrives, by the rule that
// decides a band's type: the last of its six buttons that is on, in the order LE, B, MB, MS, S,
// HE; the stored type when none is on. The band then has that one button on and its type at it.

#include <juce_core/juce_core.h>

#include <functional>

namespace plenvox::test
{
/** The normalised value that the parameter `id` holds after stored values arrive; `stored` gives
    a stored normalised value by id. Ids other than a band's buttons and type keep their value. */
inline double settledStoredValue (const juce::String& id, const std::function<double (const juce::String&)>& stored)
{
    static const juce::StringArray words { "LE", "B", "MB", "MS", "S", "HE" };
    const auto isType = id.startsWith ("type_");
    const auto isButton = id.startsWith ("button_");

    if (! isType && ! isButton)
        return stored (id);

    const auto band = id.fromLastOccurrenceOf ("_", false, false);
    const auto section = id.upToLastOccurrenceOf ("_", false, false).fromLastOccurrenceOf ("_", false, false);
    const auto suffix = section + "_" + band;

    auto type = juce::roundToInt (5.0 * stored ("type_" + suffix));

    for (int i = 0; i < words.size(); ++i)
        if (stored ("button_" + words[i] + "_" + suffix) >= 0.5)
            type = i;

    if (isType)
        return type / 5.0;

    const auto word = id.fromFirstOccurrenceOf ("button_", false, false).upToFirstOccurrenceOf ("_", false, false);
    return words.indexOf (word) == type ? 1.0 : 0.0;
}
} // namespace plenvox::test
