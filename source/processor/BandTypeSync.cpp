#include "processor/BandTypeSync.h"

#include "common/SafeXmlText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>
#include <utility>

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

// The instance whose own writes this thread is making, if any: its listener takes them for no
// move. Per thread, because a host may write a parameter on another thread at the same moment.
thread_local const void* ownWriterOnThisThread = nullptr;

struct OwnWrites
{
    explicit OwnWrites (const void* writer) : previous (std::exchange (ownWriterOnThisThread, writer)) {}
    ~OwnWrites() { ownWriterOnThisThread = previous; }

    const void* const previous;
    JUCE_DECLARE_NON_COPYABLE (OwnWrites)
};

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
// The packed state: the played type in bits 0-2; per role r, the value the parameter holds in
// bits 3 + 3r, the host's value in bits 24 + 3r, and whether the host wrote it in bit 45 + r; the
// choice in bits 52-54.
namespace
{
constexpr int holdsShift = 3, hostValueShift = 24, hostWroteShift = 45, choiceShift = 52;
constexpr juce::uint64 threeBits = 7;
} // namespace

//==============================================================================
// The clock: blocks started in bits 0-39, idle ends in bits 40-60 (they may wrap: every window is
// cleared at an idle end). A window: the clock it ends at in bits 0-60, the value in bits 61-63.
namespace
{
constexpr int idleEndShift = 40, windowValueShift = 61;
constexpr juce::uint64 oneIdleEnd = juce::uint64 (1) << idleEndShift;
constexpr juce::uint64 clockBits = (juce::uint64 (1) << windowValueShift) - 1;
} // namespace

bool BandTypeSync::ResendWindow::admits (juce::uint64 clock, int valueWritten) const noexcept
{
    clock &= clockBits;
    const auto sameIdleEnd = (clock >> idleEndShift) == (until >> idleEndShift);
    return sameIdleEnd && clock < until && valueWritten == value;
}

BandTypeSync::ResendWindow BandTypeSync::ResendWindow::unpack (juce::uint64 word) noexcept
{
    return { word & clockBits, (int) (word >> windowValueShift) };
}

juce::uint64 BandTypeSync::ResendWindow::pack() const noexcept
{
    return (until & clockBits) | (juce::uint64) value << windowValueShift;
}

BandTypeSync::BandState BandTypeSync::BandState::unpack (juce::uint64 word) noexcept
{
    BandState state;
    state.played = (int) (word & threeBits);
    state.choice = (int) ((word >> choiceShift) & threeBits);

    for (int r = 0; r < rolesPerBand; ++r)
    {
        state.holds[(size_t) r] = (int) ((word >> (holdsShift + 3 * r)) & threeBits);
        state.hostValue[(size_t) r] = (int) ((word >> (hostValueShift + 3 * r)) & threeBits);
        state.hostWrote[(size_t) r] = ((word >> (hostWroteShift + r)) & 1) != 0;
    }

    return state;
}

juce::uint64 BandTypeSync::BandState::pack() const noexcept
{
    auto word = (juce::uint64) played | (juce::uint64) choice << choiceShift;

    for (int r = 0; r < rolesPerBand; ++r)
    {
        word |= (juce::uint64) holds[(size_t) r] << (holdsShift + 3 * r);
        word |= (juce::uint64) hostValue[(size_t) r] << (hostValueShift + 3 * r);
        word |= (juce::uint64) (hostWrote[(size_t) r] ? 1 : 0) << (hostWroteShift + r);
    }

    return word;
}

//==============================================================================
BandTypeSync::BandTypeSync (juce::AudioProcessor& processorToUse)
    : processor (processorToUse)
{
    static_assert (std::atomic<juce::uint64>::is_always_lock_free, "the audio thread updates a band's state");

    const auto byId = parametersById (processor);
    const auto& all = processor.getParameters();
    roleOfParameter.assign ((size_t) all.size(), -1);

    for (int slot = 0; slot < numBands; ++slot)
    {
        auto& band = bands[(size_t) slot];
        const auto find = [&byId] (const juce::String& id) -> juce::RangedAudioParameter*
        {
            const auto it = byId.find (id);
            return it != byId.end() ? it->second : nullptr;
        };

        for (int i = 0; i < numTypes; ++i)
            band.parameters[(size_t) i] = find (buttonId (slot, i));

        band.parameters[typeRole] = find (typeId (slot));

        const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (band.parameters[typeRole]);
        band.complete = choice != nullptr && choice->choices.size() == numTypes;

        for (int i = 0; i < numTypes; ++i)
            band.complete = band.complete && dynamic_cast<juce::AudioParameterBool*> (band.parameters[(size_t) i]) != nullptr;

        if (band.complete)
            for (int role = 0; role < rolesPerBand; ++role)
                roleOfParameter[(size_t) band.parameters[(size_t) role]->getParameterIndex()] = slot * rolesPerBand + role;
    }

    // Each band plays what its parameters name now, as after a restore.
    beginArrival();
    endArrival();

    for (int index = 0; index < (int) roleOfParameter.size(); ++index)
        if (roleOfParameter[(size_t) index] >= 0)
            all[index]->addListener (this);

    blocksSeenAtMs = juce::Time::getMillisecondCounter();

    // Moves made on other threads (a host's automation on its audio thread) are told from here.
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

int BandTypeSync::getPlayedTypeIndex (int slot) const noexcept
{
    return (int) (states[(size_t) slot].load (std::memory_order_relaxed) & threeBits);
}

int BandTypeSync::playedAfterLitSwitchOff (const BandState& state) noexcept
{
    // What the host's own values name: the last switch it holds on, else the choice. Never what
    // the plug-in wrote to show what played.
    for (int i = numTypes; --i >= 0;)
        if (state.hostWrote[(size_t) i] && state.hostValue[(size_t) i] == 1)
            return i;

    return state.choice;
}

int BandTypeSync::valueOf (const Band& band, int role) const noexcept
{
    const auto& parameter = *band.parameters[(size_t) role];
    return role == typeRole ? choiceIndexOf (parameter, parameter.getValue()) : (isOn (parameter.getValue()) ? 1 : 0);
}

template <typename Change>
BandTypeSync::BandState BandTypeSync::update (size_t slot, Change change) noexcept
{
    auto word = states[slot].load();

    for (;;)
    {
        auto state = BandState::unpack (word);

        if (! change (state) || states[slot].compare_exchange_weak (word, state.pack()))
            return state;
    }
}

//==============================================================================
void BandTypeSync::beginArrival()
{
    writeLock.enter();
    startArrival();
}

void BandTypeSync::beginArrival (const SavedHostValues& restored)
{
    beginArrival();
    restoredHostValues = restored;
}

bool BandTypeSync::tryBeginArrival()
{
    // The lock is held by this thread (taken again), by the audio thread for a few writes, or by
    // an arrival on another thread, which may be waiting for the listener lock this thread holds.
    while (! writeLock.tryEnter())
    {
        if (arriving.load())
            return false;

        std::this_thread::yield();
    }

    startArrival();
    return true;
}

void BandTypeSync::startArrival()
{
    if (arrivals++ == 0)
    {
        writerBeforeArrival = std::exchange (ownWriterOnThisThread, this);
        arriving.store (true);
    }
}

void BandTypeSync::endArrival()
{
    if (--arrivals == 0)
    {
        for (size_t slot = 0; slot < bands.size(); ++slot)
        {
            const auto& band = bands[slot];

            if (! band.complete)
                continue;

            std::array<bool, numTypes> on {};

            for (int i = 0; i < numTypes; ++i)
                on[(size_t) i] = valueOf (band, i) == 1;

            // Values the plug-in did not write (an older state, a preset edited by hand) can
            // disagree: they arrive settled.
            BandState state;
            state.played = state.choice = settledTypeIndex (on, valueOf (band, typeRole));

            for (int role = 0; role < rolesPerBand; ++role)
            {
                const auto value = role == typeRole ? state.played : (role == state.played ? 1 : 0);

                if (valueOf (band, role) != value)
                {
                    auto& parameter = *band.parameters[(size_t) role];
                    parameter.setValueNotifyingHost (role == typeRole ? parameter.convertTo0to1 ((float) value) : (float) value);
                }

                state.holds[(size_t) role] = state.hostValue[(size_t) role] = value;
            }

            // A restored state brings back which parameters the host had written and the band's
            // choice. What the host holds of them now is what the state restored: a switch it had
            // on beside the one that played was saved off, and the host reads it back off.
            if (const auto& restored = restoredHostValues[slot])
            {
                for (int role = 0; role < rolesPerBand; ++role)
                    state.hostWrote[(size_t) role] = restored->own[(size_t) role] >= 0;

                state.choice = restored->choice;
            }

            states[slot].store (state.pack());
            followersDue[slot].store (false);

            for (auto& window : resendWindows[slot])
                window.store (0);
        }

        restoredHostValues = {};
        ownWriterOnThisThread = writerBeforeArrival;
        movedSinceTold.store (true);
        arriving.store (false);
    }

    writeLock.exit();

    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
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

// A band's HostValues on a state's root: `typeHost_s_b`, eight characters, one per button in the
// order LE … HE and one for the type, each the host's own value or '-' where the host has not
// written the parameter, then the choice. Earlier versions ignore the attribute.
namespace
{
juce::Identifier hostValuesAttribute (int slot)
{
    return "typeHost_" + bandSuffix (slot);
}
} // namespace

void BandTypeSync::settleSavedState (juce::XmlElement& state) const
{
    // One reading of every band, so that the parameters saved and the host's values beside them
    // describe the same moment.
    std::array<BandState, numBands> snapshot;

    for (size_t slot = 0; slot < bands.size(); ++slot)
        snapshot[slot] = BandState::unpack (states[slot].load());

    settleStateBands (state, processor, [&snapshot] (int slot, const auto&, int) { return snapshot[(size_t) slot].played; });

    for (size_t slot = 0; slot < bands.size(); ++slot)
    {
        if (! bands[slot].complete)
            continue;

        // A band the host has not written, whose choice is what it plays, restores the same from
        // its parameters alone: its state stays as an earlier version saved it.
        const auto& band = snapshot[slot];

        if (band.choice == band.played && std::none_of (band.hostWrote.begin(), band.hostWrote.end(), [] (bool wrote) { return wrote; }))
            continue;

        juce::String text;

        for (int role = 0; role < rolesPerBand; ++role)
            text << (band.hostWrote[(size_t) role] ? juce::String (band.hostValue[(size_t) role]) : juce::String ("-"));

        state.setAttribute (hostValuesAttribute ((int) slot), text + juce::String (band.choice));
    }
}

BandTypeSync::SavedHostValues BandTypeSync::takeHostValues (juce::XmlElement& state)
{
    SavedHostValues saved;

    for (int slot = 0; slot < numBands; ++slot)
    {
        const auto name = hostValuesAttribute (slot);
        const auto text = state.getStringAttribute (name);
        state.removeAttribute (name);

        // Exactly as written, or nothing: a button's value is 0 or 1, a type's 0 … 5.
        if (text.length() != rolesPerBand + 1)
            continue;

        const auto digit = [&text] (int at, int highest, bool dashAllowed) -> std::optional<int>
        {
            const auto c = text[at];

            if (dashAllowed && c == '-')
                return -1;

            if (c >= '0' && c <= '0' + highest)
                return (int) (c - '0');

            return std::nullopt;
        };

        HostValues values;
        auto valid = true;

        for (int role = 0; role < rolesPerBand && valid; ++role)
        {
            const auto value = digit (role, role == typeRole ? numTypes - 1 : 1, true);
            valid = value.has_value();
            values.own[(size_t) role] = value.value_or (-1);
        }

        const auto choice = digit (rolesPerBand, numTypes - 1, false);

        if (valid && choice.has_value())
        {
            values.choice = *choice;
            saved[(size_t) slot] = values;
        }
    }

    return saved;
}

//==============================================================================
void BandTypeSync::parameterValueChanged (int parameterIndex, float newValue)
{
    if (! juce::isPositiveAndBelow (parameterIndex, (int) roleOfParameter.size()) || ownWriterOnThisThread == this)
        return;

    const auto code = roleOfParameter[(size_t) parameterIndex];

    if (code < 0)
        return;

    const auto slot = (size_t) (code / rolesPerBand);
    const auto role = code % rolesPerBand;
    const auto& parameter = *bands[slot].parameters[(size_t) role];
    const auto value = role == typeRole ? choiceIndexOf (parameter, newValue) : (isOn (newValue) ? 1 : 0);
    const auto resending = ResendWindow::unpack (resendWindows[slot][(size_t) role].load()).admits (blockClock.load(), value);
    auto changed = false, moved = false;

    update (slot, [&] (BandState& state)
    {
        // A write that leaves the value as it is reaches no plug-in in a real host (the format
        // layers drop it), so it is nothing here either. One that sets the value the host held
        // back right after the plug-in changed it is a lane the host holds, which moves nothing.
        changed = state.holds[(size_t) role] != value;
        moved = changed && ! resending;

        if (! changed)
            return false;

        state.holds[(size_t) role] = value;
        state.hostValue[(size_t) role] = value;
        state.hostWrote[(size_t) role] = true;

        if (moved && role == typeRole)
            state.played = state.choice = value;
        else if (moved && value == 1)
            state.played = role;
        else if (moved && role == state.played)
            state.played = playedAfterLitSwitchOff (state);

        return true;
    });

    if (! changed)
        return;

    if (moved)
    {
        followersDue[slot].store (true);
        anyFollowersDue.store (true);
    }

    movedSinceTold.store (true);

    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
}

void BandTypeSync::writeFollowingParameters()
{
    blockClock.fetch_add (1);

    if (! anyFollowersDue.load())
        return;

    const juce::ScopedTryLock lock (writeLock);

    if (! lock.isLocked())
        return; // an arrival or the message thread is writing: the next block follows

    anyFollowersDue.store (false);

    // The host learns these writes at the end of this block and sets a lane it holds back with
    // the next block's changes, before that block starts.
    const auto resendsUntil = blockClock.load() + 1;

    for (size_t slot = 0; slot < bands.size(); ++slot)
        if (followersDue[slot].exchange (false))
            writeFollowers (slot, resendsUntil);
}

void BandTypeSync::writeFollowers (size_t slot, juce::uint64 resendsUntil)
{
    // Every parameter of the band that the host has not written names the type it plays: the
    // others off first, then its button on, then the type.
    const OwnWrites own (this);
    const auto state = BandState::unpack (states[slot].load());
    const auto follow = [this, slot, &state, resendsUntil] (int role)
    {
        const auto value = role == typeRole ? state.played : (role == state.played ? 1 : 0);

        if (! state.hostWrote[(size_t) role] && state.holds[(size_t) role] != value)
            write (slot, role, value, false, resendsUntil);
    };

    for (int i = 0; i < numTypes; ++i)
        if (i != state.played)
            follow (i);

    follow (state.played);
    follow (typeRole);
}

void BandTypeSync::write (size_t slot, int role, int value, bool asUsersChange, juce::uint64 resendsUntil)
{
    // A lane answers by setting back what the host held before this write. The user's change is
    // what the host holds from now on; a parameter the host has not written still follows what
    // plays, as before the click.
    auto& parameter = *bands[slot].parameters[(size_t) role];
    auto heldBefore = 0;

    update (slot, [role, value, asUsersChange, &heldBefore] (BandState& state)
    {
        heldBefore = state.hostValue[(size_t) role];
        state.holds[(size_t) role] = value;

        if (asUsersChange)
            state.hostValue[(size_t) role] = value;

        return true;
    });

    resendWindows[slot][(size_t) role].store (ResendWindow { resendsUntil, heldBefore }.pack());

    if (asUsersChange)
        parameter.beginChangeGesture();

    parameter.setValueNotifyingHost (role == typeRole ? parameter.convertTo0to1 ((float) value) : (float) value);

    if (asUsersChange)
        parameter.endChangeGesture();
}

void BandTypeSync::selectByUser (int slot, int typeIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! juce::isPositiveAndBelow (slot, numBands) || ! juce::isPositiveAndBelow (typeIndex, numTypes) || ! bands[(size_t) slot].complete)
        return;

    {
        const juce::ScopedLock lock (writeLock);
        const OwnWrites own (this);
        const auto index = (size_t) slot;
        const auto& band = bands[index];

        // A block may be running now, its changes from the host taken already: the host learns
        // these writes by the end of the next block at the latest.
        const auto resendsUntil = blockClock.load() + 2;

        update (index, [typeIndex] (BandState& state) { state.played = state.choice = typeIndex; return true; });

        // The click as the user's change: the lit button off, the chosen one on, and the type,
        // which is written on every click.
        for (int i = 0; i < numTypes; ++i)
            if (i != typeIndex && valueOf (band, i) == 1)
                write (index, i, 0, true, resendsUntil);

        if (valueOf (band, typeIndex) != 1)
            write (index, typeIndex, 1, true, resendsUntil);

        write (index, typeRole, typeIndex, true, resendsUntil);
    }

    tellListeners();
}

void BandTypeSync::settlePending()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto now = juce::Time::getMillisecondCounter();
    const auto clock = blockClock.load();
    const auto blocks = clock & (oneIdleEnd - 1);

    if (blocks != blocksSeen)
    {
        blocksSeen = blocks;
        blocksSeenAtMs = now;
    }
    else if (now - blocksSeenAtMs >= idleAudioMs)
    {
        endResendsWhileIdle (clock);
    }

    if (movedSinceTold.exchange (false))
        tellListeners();
}

void BandTypeSync::endResendsWhileIdle (juce::uint64 clock)
{
    // No block has started for a while (a host that runs none while stopped, a plug-in
    // deactivated), so no lane is playing: no write of the plug-in's waits for a lane's answer any
    // more, and a host's later write is a choice. The parameters follow from here; nothing plays
    // meanwhile, so nothing heard depends on it. Under writeLock, so that no other write opens a
    // window meanwhile.
    const juce::ScopedTryLock lock (writeLock);

    if (! lock.isLocked())
        return;

    // Written as while blocks run, in case one starts now ...
    if (anyFollowersDue.exchange (false))
        for (size_t slot = 0; slot < bands.size(); ++slot)
            if (followersDue[slot].exchange (false))
                writeFollowers (slot, clock + 2);

    // ... and then every window ends in one step that only succeeds while no block has started
    // since `clock`: a block that starts first keeps every window, one that starts after finds
    // them over. The windows are cleared too, so that no old one comes back when the count of
    // idle ends wraps.
    if (blockClock.compare_exchange_strong (clock, clock + oneIdleEnd))
        for (auto& band : resendWindows)
            for (auto& window : band)
                window.store (0);
}

void BandTypeSync::tellListeners()
{
    // Backwards, so that a listener may remove itself as it is told.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* listener = listeners[i])
            listener->bandTypesChanged();
}
