#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

/** Decides the type each band plays and keeps its six type-button parameters
    (`button_LE_s_b` … `button_HE_s_b`) and its type parameter (`type_s_b`) naming that type as far
    as the host allows.

    The rule. Each parameter has the host's own value: what the host holds of it, that is what the
    host last set it to, what a click last wrote to it as the user's change, or what the last
    arrival (a restore, a preset, the compare slot) left it at. The band's choice is the type
    parameter's value as the host, a click or an arrival last set it. A host's write that changes
    a parameter is a move, unless it sets the parameter back to the value the host held before a
    write of the plug-in's while a lane may be answering that write (below). A move of a switch on
    plays its type, a move of the type plays its value, a click plays the clicked type; a move of
    the lit switch off plays what the host's own values name: the last switch in the order LE … HE
    that the host holds on, else the choice. The writes that follow what plays change neither, so
    they never decide it.

    What a host holds after a restore: the restored parameters, as the state settled them. The
    VST3 wrapper hands the controller every parameter's value once the state is in and tells the
    host they all changed; Ardour 7.3 reads them back and keeps none of the values it saved itself,
    so at the start of a pass it sends a lane's value only where it differs from the restored
    parameter. Ardour 7.3's LV2 property controls start at 0 after a reopen, but it sends every
    automated property's lane value with each part of a cycle, so the band hears each lane at the
    start, and a value equal to the restored parameter changes nothing. A state saved by this class
    brings back which parameters the host had written and the band's choice; the own values are
    the restored ones.

    What the plug-in writes: from the start of the next block, every band parameter that the host
    has not written since the last arrival names the type that plays (`writeFollowingParameters`,
    on the audio thread, so that the host learns the writes in the same block-by-block order on
    every render); a click writes all seven as the user's change (`selectByUser`), so that a host
    recording automation records it.

    When a host's write is a resend: a host holding a lane on a parameter that the plug-in wrote
    sets the lane's value back with the changes of the first block it starts after the end of the
    block in which it learns the write (Ardour 7, VST3 and LV2 alike). A write made at a block's
    start is learned at that block's end; one made on another thread, by the end of the next.
    Setting the value it held before the write back in that time moves nothing; a person acts
    hundreds of blocks later. The time is counted in blocks, so that an export plays as a real-time
    pass does, and it ends as well when the host runs no block for `idleAudioMs` (nothing plays
    then). Ending it then and a block starting are one atomic step apart: the count of blocks and
    the count of such ends share one word (`blockClock`), and a time made before an end is over.

    A write that leaves a parameter as it is reaches no one: the format layers drop it, and so does
    this class. Stored values (a preset, the compare slot, the host's saved state) can disagree and
    are settled as they arrive (`settlePreset`, `settleState`, and an arrival's end): the last
    switch on in the order LE … HE decides; when none is on, the type parameter's choice. A state
    saved by this class keeps the host's own values and the choice beside the parameters
    (`settleSavedState`), so that a reopened session plays its automation as before it was saved.

    Threading contract
    - The parameter listener runs on whichever thread sets a parameter, the audio thread
      included: it updates the band's state, one atomic word, without lock or allocation.
    - `getPlayedTypeIndex`: any thread (one atomic load).
    - `writeFollowingParameters`: the audio thread, at the start of every block. It only tries
      `writeLock`, so it never waits: a block that finds it held leaves the writes to the next.
      It counts the blocks (`blockClock`) and stamps each parameter it writes with the clock at
      which a host's set-back stops being a resend, and the value it sets back (one atomic word
      per parameter).
    - `selectByUser`, `settlePending` and the listeners: the message thread. `settlePending`
      tells the listeners what moved and, when no block has started for `idleAudioMs`, makes the
      writes the audio thread would have made and ends every resend time, in one compare-and-swap
      of `blockClock` that fails when a block has started meanwhile.
    - An arrival (`ScopedArrival`, `beginArrival`/`endArrival`) runs on any thread but the audio
      thread and holds `writeLock` while it replaces the parameters, taking each parameter's
      listener lock as it sets it. So a thread that holds a parameter's listener lock (inside a
      listener call) never waits for `writeLock`: `tryBeginArrival` gives way to an arrival on
      another thread instead, and waits only for the audio thread's short hold.
    - `settlePreset`, `settleState` and `takeHostValues` touch only the element they are given
      and read the parameters' ranges: any thread. `settleStoredPreset` and `settleSavedState`
      read the bands' states as well: any thread.
*/
class BandTypeSync : private juce::AudioProcessorParameter::Listener,
                     private juce::Timer,
                     private juce::AsyncUpdater
{
public:
    static constexpr int numTypes = 6;
    static constexpr int numBands = 6; // two sections of three bands
    static const std::array<const char*, numTypes> typeNames;

    /** With no block started for this long, a host's set-back is never a resend any more, and the
        message thread writes what the audio thread would have. */
    static constexpr juce::uint32 idleAudioMs = 250;

    explicit BandTypeSync (juce::AudioProcessor& processor);
    ~BandTypeSync() override;

    /** The type index (0 LE … 5 HE) that a band with these buttons on and this type index plays. */
    static int settledTypeIndex (const std::array<bool, numTypes>& buttonsOn, int typeIndex) noexcept;

    /** The type index (0 LE … 5 HE) that band slot (0 … 2 section 1, 3 … 5 section 2, high band
        first) plays now. Any thread, the audio thread included. */
    int getPlayedTypeIndex (int slot) const noexcept;

    /** The audio thread, at the start of every block, processed or bypassed: writes the band
        parameters that follow a move since the last block. Allocates nothing once the
        parameters' listeners have settled in; returns at once when nothing moved. */
    void writeFollowingParameters();

    /** Message thread: a user chose type `typeIndex` for band `slot`. The band plays it from its
        next block; its buttons and type parameter are written as the user's change. */
    void selectByUser (int slot, int typeIndex);

    /** Settles every band of a preset element (normalised values by parameter id, as presets and
        the compare slot store them). A value the element lacks is taken from the parameter's
        current value, as applying the preset does; the element then holds all seven values of a
        band whose values it changed. */
    static void settlePreset (juce::XmlElement& preset, const juce::AudioProcessor& processor);

    /** Settles every band of a host state document (PARAM children with id and plain value),
        reading it as the parameter tree does: the last child of an id decides, a child without a
        value gives the default, and a parameter without a child keeps its current value. */
    static void settleState (juce::XmlElement& state, const juce::AudioProcessor& processor);

    /** Makes a preset element just stored from the parameters (Keep, A-B, Save preset) hold every
        band as it plays, also one whose parameters have not followed a move yet. */
    void settleStoredPreset (juce::XmlElement& preset) const;

    /** The same for a state document made from the parameters now, and adds each band's
        HostValues to its root, as attributes that readers which do not know them ignore. Both
        come from one reading of each band, so a host's move meanwhile cannot split them. Any
        thread. */
    void settleSavedState (juce::XmlElement& state) const;

    /** What a saved state keeps of a band beside its parameters: per parameter (its buttons, then
        its type) the host's own value where the host has written it since the last arrival, else
        -1; and the band's choice. */
    struct HostValues
    {
        std::array<int, numTypes + 1> own {};
        int choice = 0;
    };

    using SavedHostValues = std::array<std::optional<HostValues>, numBands>;

    /** Takes the HostValues off a state document's root; nothing for a band whose attribute is
        missing or malformed (a state saved by an earlier version). Any thread. */
    static SavedHostValues takeHostValues (juce::XmlElement& state);

    /** Message thread: tells the listeners about the bands that moved since the last pass, and
        writes the parameters that follow a move when the audio thread has stopped running blocks.
        Runs by itself after every move (a timer and an asynchronous update). */
    void settlePending();

    /** Told on the message thread when what a band plays may have changed. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void bandTypesChanged() = 0;
    };

    void addListener (Listener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (Listener* listener) { listeners.removeAllInstancesOf (listener); }

    /** Brackets new values arriving whole (a restore, a preset, the compare slot): the writes in
        between are no moves, and at the end every band plays what its values name, settled by
        the rule for stored values. Any thread but the audio thread. */
    void beginArrival();
    void endArrival();

    /** As beginArrival, for a restored state: at the end, the bands that `restored` names take
        back their host's own values and their choice. */
    void beginArrival (const SavedHostValues& restored);

    /** As beginArrival, for the message thread inside a parameter's listener call: returns false
        at once, having begun nothing, while an arrival on another thread is under way (it sets
        the parameters, the one whose listener call this is among them); true once begun, to be
        ended by endArrival. */
    bool tryBeginArrival();

    class ScopedArrival
    {
    public:
        explicit ScopedArrival (BandTypeSync& owner) : sync (owner) { sync.beginArrival(); }
        ScopedArrival (BandTypeSync& owner, const SavedHostValues& restored) : sync (owner) { sync.beginArrival (restored); }
        ~ScopedArrival() { sync.endArrival(); }

    private:
        BandTypeSync& sync;
        JUCE_DECLARE_NON_COPYABLE (ScopedArrival)
    };

private:
    // A band's parameters by role: its buttons 0 … 5, then its type.
    static constexpr int typeRole = numTypes;
    static constexpr int rolesPerBand = numTypes + 1;

    struct Band
    {
        std::array<juce::RangedAudioParameter*, rolesPerBand> parameters {}; // by role
        bool complete = false; // six switches and a choice of six, as the plug-in lays them out
    };

    /** How long a host's write may be a lane answering the plug-in's last write of a parameter:
        while `blockClock` is below `until` (and of the same idle end), and only when it sets
        `value`, what the host held before that write. One atomic word: `until` 0 for none. */
    struct ResendWindow
    {
        juce::uint64 until = 0;
        int value = 0;

        bool admits (juce::uint64 clock, int valueWritten) const noexcept;
        static ResendWindow unpack (juce::uint64 word) noexcept;
        juce::uint64 pack() const noexcept;
    };

    /** What the class knows of one band, packed into one atomic word: the type it plays, its
        choice, and per role the value the parameter holds (0/1 for a button, the choice index for
        the type), the host's own value, and whether the host has written it since the last
        arrival. */
    struct BandState
    {
        int played = 0, choice = 0;
        std::array<int, rolesPerBand> holds {}, hostValue {};
        std::array<bool, rolesPerBand> hostWrote {};

        static BandState unpack (juce::uint64 word) noexcept;
        juce::uint64 pack() const noexcept;
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override { settlePending(); }
    void handleAsyncUpdate() override { settlePending(); }

    static int playedAfterLitSwitchOff (const BandState& state) noexcept;

    template <typename Change>
    BandState update (size_t slot, Change change) noexcept;
    void writeFollowers (size_t slot, juce::uint64 resendsUntil);
    void write (size_t slot, int role, int value, bool asUsersChange, juce::uint64 resendsUntil);
    void endResendsWhileIdle (juce::uint64 clock);
    int valueOf (const Band& band, int role) const noexcept;
    void startArrival(); // under writeLock, taken

    template <typename Decide>
    static void settlePresetBands (juce::XmlElement& preset, const juce::AudioProcessor& processor, Decide decide);
    template <typename Decide>
    static void settleStateBands (juce::XmlElement& state, const juce::AudioProcessor& processor, Decide decide);

    juce::AudioProcessor& processor;
    std::array<Band, numBands> bands;

    // For each of the processor's parameter indices: band * rolesPerBand + its role, or -1.
    std::vector<int> roleOfParameter;

    std::array<std::atomic<juce::uint64>, numBands> states {};
    std::array<std::atomic<bool>, numBands> followersDue {}; // moved: parameters to write
    std::atomic<bool> anyFollowersDue { false };
    std::atomic<bool> movedSinceTold { false };              // listeners to tell
    // The blocks started, in the low bits, and above them the times the message thread found the
    // host idle and ended every resend window: see ResendWindow.
    std::atomic<juce::uint64> blockClock { 0 };

    // Per band and role: the packed ResendWindow of the plug-in's last write of the parameter.
    std::array<std::array<std::atomic<juce::uint64>, rolesPerBand>, numBands> resendWindows {};

    // Held by whoever writes parameters for the plug-in: the audio thread (tried only), the
    // message thread, an arrival.
    juce::CriticalSection writeLock;
    int arrivals = 0;                           // under writeLock
    SavedHostValues restoredHostValues;         // under writeLock: for the arrival under way
    std::atomic<bool> arriving { false };       // written under writeLock: arrivals > 0
    const void* writerBeforeArrival = nullptr;  // under writeLock

    // Message thread only.
    juce::uint64 blocksSeen = 0;
    juce::uint32 blocksSeenAtMs = 0;
    juce::Array<Listener*> listeners;

    void tellListeners();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandTypeSync)
};
