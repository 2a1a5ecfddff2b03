#include "processor/BandTypeSync.h"

#include "common/SafeXmlText.h"

#include <algorithm>
#include <cmath>
#include <map>

const std::array<const char*, BandTypeSync::numTypes> BandTypeSync::typeNames { "LE", "B", "MB", "MS", "S", "HE" };

namespace
{
juce::String bandSuffix (int bandSlot)
{
    return juce::String (bandSlot / 3 + 1) + "_" + juce::String (bandSlot % 3 + 1);
}

juce::String buttonId (int bandSlot, int typeIndex)
{
    return juce::String ("button_") + BandTypeSync::typeNames[(size_t) typeIndex] + "_" + bandSuffix (bandSlot);
}

juce::String typeId (int bandSlot)
{
    return "type_" + bandSuffix (bandSlot);
}

std::map<juce::String, juce::RangedAudioParameter*> parametersById (const juce::AudioProcessor& processor)
{
    std::map<juce::String, juce::RangedAudioParameter*> byId;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            byId.emplace (ranged->paramID, ranged);

    return byId;
}

bool isOn (float normalised) noexcept { return normalised >= 0.5f; }

// The choice index that a type parameter takes from a normalised value, as the parameter reads it.
int choiceIndexOf (const juce::RangedAudioParameter& type, float normalised)
{
    return juce::jlimit (0, BandTypeSync::numTypes - 1, juce::roundToInt (type.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised))));
}

// Settles the values of every band that a stored element holds. `read` gives a parameter's
// normalised value as the element would apply it; `write` stores one; `decide` gives the type a
// band settles on from its slot, its buttons and its type index.
template <typename Read, typename Write, typename Decide>
void settleStoredBands (const juce::AudioProcessor& processor, Read read, Write write, Decide decide)
{
    const auto byId = parametersById (processor);
    const auto find = [&byId] (const juce::String& id) -> juce::RangedAudioParameter*
    {
        const auto it = byId.find (id);
        return it != byId.end() ? it->second : nullptr;
    };

    for (int slot = 0; slot < BandTypeSync::numBands; ++slot)
    {
        // Only a band laid out as the plug-in lays it out: six switches and a choice of six.
        auto* type = find (typeId (slot));
        std::array<juce::RangedAudioParameter*, BandTypeSync::numTypes> buttons {};
        std::array<bool, BandTypeSync::numTypes> on {};
        const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (type);
        auto complete = choice != nullptr && choice->choices.size() == BandTypeSync::numTypes;

        for (int i = 0; i < BandTypeSync::numTypes; ++i)
        {
            buttons[(size_t) i] = find (buttonId (slot, i));
            complete = complete && dynamic_cast<juce::AudioParameterBool*> (buttons[(size_t) i]) != nullptr;

            if (buttons[(size_t) i] != nullptr)
                on[(size_t) i] = isOn (read (*buttons[(size_t) i]));
        }

        if (! complete)
            continue;

        const auto typeIndex = choiceIndexOf (*type, read (*type));
        const auto settled = decide (slot, on, typeIndex);
        auto agrees = settled == typeIndex;

        for (int i = 0; i < BandTypeSync::numTypes; ++i)
            agrees = agrees && on[(size_t) i] == (i == settled);

        if (agrees)
            continue;

        for (int i = 0; i < BandTypeSync::numTypes; ++i)
            write (*buttons[(size_t) i], i == settled ? 1.0f : 0.0f);

        write (*type, type->convertTo0to1 ((float) settled));
    }
}
} // namespace

//==============================================================================
BandTypeSync::BandTypeSync (juce::AudioProcessor& processorToUse)
    : processor (processorToUse)
{
    const auto byId = parametersById (processor);
    const auto& all = processor.getParameters();
    roleOfParameter.assign ((size_t) all.size(), -1);

    for (int slot = 0; slot < numBands; ++slot)
    {
        auto& band = bands[(size_t) slot];

        for (int i = 0; i < numTypes; ++i)
            if (const auto it = byId.find (buttonId (slot, i)); it != byId.end())
                band.buttons[(size_t) i] = it->second;

        if (const auto it = byId.find (typeId (slot)); it != byId.end())
            band.type = dynamic_cast<juce::AudioParameterChoice*> (it->second);

        for (int i = 0; i < numTypes; ++i)
            if (auto* button = band.buttons[(size_t) i])
                roleOfParameter[(size_t) button->getParameterIndex()] = slot * rolesPerBand + i;

        if (band.type != nullptr)
            roleOfParameter[(size_t) band.type->getParameterIndex()] = slot * rolesPerBand + typeRole;
    }

    // Each band plays what its parameters name now, as after a restore.
    settleRestoredParameters();

    for (int index = 0; index < (int) roleOfParameter.size(); ++index)
        if (roleOfParameter[(size_t) index] >= 0)
            all[index]->addListener (this);

    // Changes made on other threads (a host's automation on its audio thread) are picked up here.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (30);
}

BandTypeSync::~BandTypeSync()
{
    stopTimer();
    cancelPendingUpdate();

    const auto& all = processor.getParameters();

    for (int index = 0; index < (int) roleOfParameter.size(); ++index)
        if (roleOfParameter[(size_t) index] >= 0)
            all[index]->removeListener (this);
}

int BandTypeSync::settledTypeIndex (const std::array<bool, numTypes>& buttonsOn, int typeIndex) noexcept
{
    for (int i = numTypes; --i >= 0;)
        if (buttonsOn[(size_t) i])
            return i;

    return juce::jlimit (0, numTypes - 1, typeIndex);
}

int BandTypeSync::typeIndexFromParameters (const Band& band) const
{
    std::array<bool, numTypes> on {};

    for (size_t i = 0; i < band.buttons.size(); ++i)
        on[i] = band.buttons[i] != nullptr && isOn (band.buttons[i]->getValue());

    return settledTypeIndex (on, band.type != nullptr ? band.type->getIndex() : 0);
}

void BandTypeSync::settleRestoredParameters()
{
    for (size_t slot = 0; slot < bands.size(); ++slot)
    {
        const auto target = typeIndexFromParameters (bands[slot]);
        played[slot].store (target);
        writeBandAt (bands[slot], target, [] { return true; });
    }
}

void BandTypeSync::settlePreset (juce::XmlElement& preset, const juce::AudioProcessor& processor)
{
    settlePresetBands (preset, processor, [] (int, const auto& on, int typeIndex) { return settledTypeIndex (on, typeIndex); });
}

void BandTypeSync::settleStoredPreset (juce::XmlElement& preset) const
{
    settlePresetBands (preset, processor, [this] (int slot, const auto&, int) { return getPlayedTypeIndex (slot); });
}

template <typename Decide>
void BandTypeSync::settlePresetBands (juce::XmlElement& preset, const juce::AudioProcessor& processor, Decide decide)
{
    settleStoredBands (
        processor,
        [&preset] (juce::RangedAudioParameter& parameter)
        {
            // As applying the preset reads it: a value that is missing or not a finite number
            // leaves the parameter where it is.
            const auto& id = parameter.paramID;

            if (preset.hasAttribute (id))
            {
                const auto stored = withBoundedExponent (preset.getStringAttribute (id)).getDoubleValue();

                if (std::isfinite (stored))
                    return (float) juce::jlimit (0.0, 1.0, stored);
            }

            return parameter.getValue();
        },
        [&preset] (juce::RangedAudioParameter& parameter, float normalised)
        { preset.setAttribute (parameter.paramID, (double) normalised); },
        decide);
}

void BandTypeSync::settleState (juce::XmlElement& state, const juce::AudioProcessor& processor)
{
    settleStateBands (state, processor, [] (int, const auto& on, int typeIndex) { return settledTypeIndex (on, typeIndex); });
}

void BandTypeSync::settleSavedState (juce::XmlElement& state) const
{
    settleStateBands (state, processor, [this] (int slot, const auto&, int) { return getPlayedTypeIndex (slot); });
}

template <typename Decide>
void BandTypeSync::settleStateBands (juce::XmlElement& state, const juce::AudioProcessor& processor, Decide decide)
{
    // As the parameter tree reads a state: the last child that carries a parameter's id sets it,
    // to its default when the child has no value; a parameter without a child keeps its value.
    std::map<juce::String, juce::XmlElement*> children;

    for (auto* child : state.getChildIterator())
        if (child->hasAttribute ("id"))
            children[child->getStringAttribute ("id")] = child;

    settleStoredBands (
        processor,
        [&children] (juce::RangedAudioParameter& parameter)
        {
            const auto it = children.find (parameter.paramID);

            if (it == children.end())
                return parameter.getValue();

            if (! it->second->hasAttribute ("value"))
                return parameter.getDefaultValue();

            return parameter.convertTo0to1 ((float) it->second->getDoubleAttribute ("value"));
        },
        [&children, &state] (juce::RangedAudioParameter& parameter, float normalised)
        {
            auto*& child = children[parameter.paramID];

            if (child == nullptr)
            {
                child = state.createNewChildElement ("PARAM");
                child->setAttribute ("id", parameter.paramID);
            }

            child->setAttribute ("value", (double) parameter.convertFrom0to1 (normalised));
        },
        decide);
}

//==============================================================================
void BandTypeSync::parameterValueChanged (int parameterIndex, float newValue)
{
    if (! juce::isPositiveAndBelow (parameterIndex, (int) roleOfParameter.size()))
        return;

    const auto role = roleOfParameter[(size_t) parameterIndex];

    if (role < 0)
        return;

    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    // Our own writes, and the writes that they make an open editor's buttons do, only follow the
    // played type.
    if (onMessageThread && settling)
        return;

    const auto slot = (size_t) (role / rolesPerBand);
    const auto member = role % rolesPerBand;
    const auto& band = bands[slot];

    if (member == typeRole)
        played[slot].store (choiceIndexOf (*band.type, newValue));
    else if (isOn (newValue))
        played[slot].store (member);
    else if (played[slot].load() == member)
        played[slot].store (typeIndexFromParameters (band)); // the lit button went off

    pending[slot].store (true);

    if (onMessageThread)
        triggerAsyncUpdate();
}

void BandTypeSync::settlePending()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const juce::ScopedTryLock arrival (arrivalLock);

    if (! arrival.isLocked())
        return; // a restore is replacing the parameters: its values arrive settled

    const juce::ScopedValueSetter<bool> ownWrites (settling, true);

    for (size_t slot = 0; slot < bands.size(); ++slot)
        if (pending[slot].exchange (false) && ! settle (slot))
            pending[slot].store (true); // moved again meanwhile: the next pass follows
}

bool BandTypeSync::settle (size_t slot)
{
    // Every write names the type the band plays. Should another thread move the band between two
    // writes, the rest is left to the next pass rather than written for a type it has left.
    const auto target = played[slot].load();
    return writeBandAt (bands[slot], target, [this, slot, target] { return played[slot].load() == target; });
}

template <typename StillPlays>
bool BandTypeSync::writeBandAt (const Band& band, int target, StillPlays stillPlays)
{
    if (band.type == nullptr || std::find (band.buttons.begin(), band.buttons.end(), nullptr) != band.buttons.end())
        return true;

    // The others off first, then the target on, then the type.
    for (size_t i = 0; i < band.buttons.size(); ++i)
    {
        if ((int) i == target || ! isOn (band.buttons[i]->getValue()))
            continue;

        if (! stillPlays())
            return false;

        band.buttons[i]->setValueNotifyingHost (0.0f);
    }

    if (! isOn (band.buttons[(size_t) target]->getValue()))
    {
        if (! stillPlays())
            return false;

        band.buttons[(size_t) target]->setValueNotifyingHost (1.0f);
    }

    if (band.type->getIndex() != target)
    {
        if (! stillPlays())
            return false;

        band.type->setValueNotifyingHost (band.type->convertTo0to1 ((float) target));
    }

    return stillPlays();
}
