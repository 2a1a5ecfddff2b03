#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

/** Decides the type each band plays and keeps its six type-button parameters
    (`button_LE_s_b` … `button_HE_s_b`) and its type parameter (`type_s_b`) naming that type, so
    that the lit button is always the type the band plays, whether an editor is open or not.

    The band plays `getPlayedTypeIndex`, which every move of its parameters sets at once, on the
    thread that makes it and in the order the moves come: the host's move of a button or a type
    is heard from the block in which it arrives, with or without a message loop, and an offline
    render is the same from run to run:
    - a button switched on makes its type the band's, wherever it stands in the row;
    - a moved type parameter makes its choice the band's;
    - the lit button switched off leaves the band to the rule for stored values below.

    Stored values (a preset, the compare slot, the host's saved state) can disagree, and are
    settled before they are applied (`settlePreset`, `settleState`): when any button is on, the
    last of them in the order LE, B, MB, MS, S, HE (the one a radio group of the six keeps lit)
    decides; when none is on, the type parameter's own choice. A stored lit button that disagrees
    with its stored type thus plays the lit button: what its author saw.

    The parameters of a band that moved are brought in line with the type it plays afterwards, on
    the message thread (`settlePending`): the other buttons off, its button on, its type
    parameter at it. Those writes only ever name the type the band plays, so a host recording
    automation never sees a type it has left.

    Threading contract
    - The parameter listener runs on whichever thread sets a parameter, the audio thread
      included: it sets the played type and marks the band with atomics (no lock, no
      allocation), and on the message thread it also posts an update.
    - `getPlayedTypeIndex`: any thread, the audio thread included (one atomic load).
    - Marked bands are settled on the message thread only (`settlePending`, from the posted update
      or a 30 ms timer), writing parameters with `setValueNotifyingHost`. Its own writes (and those
      they make an open editor's buttons do) change nothing it decides, so nothing feeds back.
    - A restore on another thread holds `ScopedArrival` while it replaces the parameters, then
      calls `settleRestoredParameters`; the message thread leaves marked bands for a later
      pass meanwhile instead of settling them from a half-restored state (it never waits for the
      restore).
    - `settlePreset` and `settleState` touch only the element they are given and read the
      parameters' ranges: any thread. `settleStoredPreset` and `settleSavedState` read the played
      types as well: any thread.
*/
class BandTypeSync : private juce::AudioProcessorParameter::Listener,
                     private juce::Timer,
                     private juce::AsyncUpdater
{
public:
    static constexpr int numTypes = 6;
    static constexpr int numBands = 6; // two sections of three bands
    static const std::array<const char*, numTypes> typeNames;

    explicit BandTypeSync (juce::AudioProcessor& processor);
    ~BandTypeSync() override;

    /** The type index (0 LE … 5 HE) that a band with these buttons on and this type index plays. */
    static int settledTypeIndex (const std::array<bool, numTypes>& buttonsOn, int typeIndex) noexcept;

    /** The type index (0 LE … 5 HE) that band slot (0 … 2 section 1, 3 … 5 section 2, high band
        first) plays now. Any thread, the audio thread included. */
    int getPlayedTypeIndex (int slot) const noexcept { return played[(size_t) slot].load (std::memory_order_relaxed); }

    /** After a restore has replaced the parameters: every band plays what they name. A band
        whose values the tree read apart all the same (from a state the plug-in did not write) is
        settled by the rule for stored values, on the calling thread. Called with `ScopedArrival`
        held. */
    void settleRestoredParameters();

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
        band as it plays, also one that a host moved a moment ago and the message thread has not
        settled yet. */
    void settleStoredPreset (juce::XmlElement& preset) const;

    /** The same for a state document made from the parameters now. The parameters themselves are
        left to `settlePending`. Any thread. */
    void settleSavedState (juce::XmlElement& state) const;

    /** Message thread: settles every band marked since the last pass. Does nothing while a
        restore holds `ScopedArrival` on another thread. */
    void settlePending();

    /** Held by a restore while it replaces the parameters. */
    class ScopedArrival
    {
    public:
        explicit ScopedArrival (BandTypeSync& owner) : lock (owner.arrivalLock) {}

    private:
        const juce::ScopedLock lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedArrival)
    };

private:
    // A band's parameters by role: its buttons 0 … 5, then its type.
    static constexpr int typeRole = numTypes;
    static constexpr int rolesPerBand = numTypes + 1;

    struct Band
    {
        std::array<juce::AudioProcessorParameter*, numTypes> buttons {};
        juce::AudioParameterChoice* type = nullptr;
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override { settlePending(); }
    void handleAsyncUpdate() override { settlePending(); }
    bool settle (size_t slot);
    template <typename StillPlays>
    static bool writeBandAt (const Band& band, int target, StillPlays stillPlays);
    int typeIndexFromParameters (const Band& band) const;

    template <typename Decide>
    static void settlePresetBands (juce::XmlElement& preset, const juce::AudioProcessor& processor, Decide decide);
    template <typename Decide>
    static void settleStateBands (juce::XmlElement& state, const juce::AudioProcessor& processor, Decide decide);

    juce::AudioProcessor& processor;
    std::array<Band, numBands> bands;

    // For each of the processor's parameter indices: band * rolesPerBand + its role, or -1.
    std::vector<int> roleOfParameter;

    std::array<std::atomic<int>, numBands> played {};   // type index each band plays
    std::array<std::atomic<bool>, numBands> pending {}; // moved since its last settle
    bool settling = false; // message thread only
    juce::CriticalSection arrivalLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandTypeSync)
};
