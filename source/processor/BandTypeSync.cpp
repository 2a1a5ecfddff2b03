#include "processor/BandTypeSync.h"

#include "common/SafeXmlText.h"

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

std::map<juce::String, juce::RangedAudioParameter*> parametersById (juce::AudioProcessor& processor)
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
void settleStoredBands (juce::AudioProcessor& processor, Read read, Write write, Decide decide)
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

int BandTypeSync::liveTypeIndex (const std::array<bool, numTypes>& buttonsOn, int typeIndex, int moved, int lastTurnedOn) noexcept
{
    // A moved type parameter alone moves the buttons.
    if (moved == typeMoved)
        return juce::jlimit (0, numTypes - 1, typeIndex);

    // A button switched on decides, wherever it stands in the row, as long as it is still on.
    if (lastTurnedOn > 0 && lastTurnedOn <= numTypes && buttonsOn[(size_t) lastTurnedOn - 1])
        return lastTurnedOn - 1;

    return settledTypeIndex (buttonsOn, typeIndex);
}

int BandTypeSync::pendingTypeIndex (int slot, const std::array<bool, numTypes>& buttonsOn, int typeIndex) const noexcept
{
    return liveTypeIndex (buttonsOn, typeIndex, pending[(size_t) slot].load(), turnedOn[(size_t) slot].load());
}

void BandTypeSync::settlePreset (juce::XmlElement& preset, juce::AudioProcessor& processor)
{
    settlePresetBands (preset, processor, [] (int, const auto& on, int typeIndex) { return settledTypeIndex (on, typeIndex); });
}

void BandTypeSync::settleStoredPreset (juce::XmlElement& preset) const
{
    settlePresetBands (preset, processor, [this] (int slot, const auto& on, int typeIndex) { return pendingTypeIndex (slot, on, typeIndex); });
}

template <typename Decide>
void BandTypeSync::settlePresetBands (juce::XmlElement& preset, juce::AudioProcessor& processor, Decide decide)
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

void BandTypeSync::settleState (juce::XmlElement& state, juce::AudioProcessor& processor)
{
    settleStateBands (state, processor, [] (int, const auto& on, int typeIndex) { return settledTypeIndex (on, typeIndex); });
}

void BandTypeSync::settleSavedState (juce::XmlElement& state) const
{
    settleStateBands (state, processor, [this] (int slot, const auto& on, int typeIndex) { return pendingTypeIndex (slot, on, typeIndex); });
}

template <typename Decide>
void BandTypeSync::settleStateBands (juce::XmlElement& state, juce::AudioProcessor& processor, Decide decide)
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

    // Our own writes, and the writes that they make an open editor's buttons do, are settled
    // already.
    if (onMessageThread && settling)
        return;

    const auto slot = (size_t) (role / rolesPerBand);
    const auto member = role % rolesPerBand;

    if (member == typeRole)
    {
        pending[slot].fetch_or (typeMoved);
    }
    else
    {
        // Before the mark, so that a pass that sees the mark sees which button came on.
        if (isOn (newValue))
            turnedOn[slot].store (member + 1);

        pending[slot].fetch_or (buttonsMoved);
    }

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
        if (const auto moved = pending[slot].exchange (0); moved != 0)
            settle (bands[slot], moved, turnedOn[slot].exchange (0));
}

void BandTypeSync::settle (const Band& band, int moved, int lastTurnedOn)
{
    if (band.type == nullptr)
        return;

    std::array<bool, numTypes> on {};

    for (size_t i = 0; i < band.buttons.size(); ++i)
    {
        if (band.buttons[i] == nullptr)
            return;

        on[i] = isOn (band.buttons[i]->getValue());
    }

    // A moved type parameter moves the buttons; a moved button (alone or with the type) moves
    // the type.
    const auto settled = liveTypeIndex (on, band.type->getIndex(), moved, lastTurnedOn);

    // The others off first, then the settled one on, then the type: an open editor's buttons
    // write the type of each button that they switch, so the type is written last.
    for (size_t i = 0; i < band.buttons.size(); ++i)
        if ((int) i != settled && on[i])
            band.buttons[i]->setValueNotifyingHost (0.0f);

    if (! isOn (band.buttons[(size_t) settled]->getValue()))
        band.buttons[(size_t) settled]->setValueNotifyingHost (1.0f);

    if (band.type->getIndex() != settled)
        band.type->setValueNotifyingHost (band.type->convertTo0to1 ((float) settled));
}
