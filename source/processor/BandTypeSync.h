#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

/** Keeps each band's six type-button parameters (`button_LE_s_b` … `button_HE_s_b`) and its type
    parameter (`type_s_b`) naming one type, so that the lit button is always the type the band
    plays, whether an editor is open or not.

    One rule decides a band's type wherever the two can disagree (`settledTypeIndex`): when any
    button is on, the last of them in the order LE, B, MB, MS, S, HE, which is the one a radio
    group of the six buttons keeps lit; when none is on, the type parameter's own choice. The
    band then has exactly that button on and its type parameter at that choice. It is applied
    where values arrive, never when an editor opens or closes:
    - stored values (a preset, the compare slot, the host's saved state) are settled before they
      are applied (`settlePreset`, `settleState`), so a stored lit button that disagrees with its
      stored type plays the lit button: what its author saw;
    - live changes (host automation, or any other writer of a single parameter): a button
      parameter switched on makes its type the band's, wherever it stands in the row; a moved
      type parameter moves the buttons. When both moved since the band was last settled, the
      buttons decide.

    Threading contract
    - The parameter listener runs on whichever thread sets a parameter, the audio thread
      included: it only marks the band with an atomic (no lock, no allocation), and on the message
      thread it also posts an update.
    - Marked bands are settled on the message thread only (`settlePending`, from the posted update
      or a 30 ms timer), writing parameters with `setValueNotifyingHost`. Its own writes mark
      nothing, so the listeners never feed each other.
    - A restore on another thread holds `ScopedArrival` while it replaces the parameters; the
      message thread then leaves marked bands for a later pass instead of settling them from a
      half-restored state (it never waits for the restore).
    - `settlePreset` and `settleState` touch only the element they are given and read the
      parameters' ranges: any thread.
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

    /** The same for a band whose values moved one by one since it was last settled: `moved` says
        which side moved (a `Moved` mask), `lastTurnedOn` is the last button switched on, counted
        from 1 (0 for none). */
    static int liveTypeIndex (const std::array<bool, numTypes>& buttonsOn, int typeIndex, int moved, int lastTurnedOn) noexcept;

    /** Settles every band of a preset element (normalised values by parameter id, as presets and
        the compare slot store them). A value the element lacks is taken from the parameter's
        current value, as applying the preset does; the element then holds all seven values of a
        band whose values it changed. */
    static void settlePreset (juce::XmlElement& preset, juce::AudioProcessor& processor);

    /** Settles every band of a host state document (PARAM children with id and plain value),
        reading it as the parameter tree does: the last child of an id decides, a child without a
        value gives the default, and a parameter without a child keeps its current value. */
    static void settleState (juce::XmlElement& state, juce::AudioProcessor& processor);

    /** The same for a preset element just stored from the parameters (Keep, A-B, Save preset). */
    void settleStoredPreset (juce::XmlElement& preset) const;

    /** Settles a state document made from the parameters now, for the bands that the message
        thread has not settled yet: a band whose type parameter alone moved is saved with its
        buttons following the type (what it plays), every other band by the rule. The parameters
        themselves are left to `settlePending`. Any thread. */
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

    /** Which side of a band moved since it was last settled. */
    enum Moved : int { buttonsMoved = 1, typeMoved = 2 };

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
    void settle (const Band& band, int moved, int lastTurnedOn);
    int pendingTypeIndex (int slot, const std::array<bool, numTypes>& buttonsOn, int typeIndex) const noexcept;

    template <typename Decide>
    static void settlePresetBands (juce::XmlElement& preset, juce::AudioProcessor& processor, Decide decide);
    template <typename Decide>
    static void settleStateBands (juce::XmlElement& state, juce::AudioProcessor& processor, Decide decide);

    juce::AudioProcessor& processor;
    std::array<Band, numBands> bands;

    // For each of the processor's parameter indices: band * rolesPerBand + its role, or -1.
    std::vector<int> roleOfParameter;

    std::array<std::atomic<int>, numBands> pending {};   // `Moved` masks since the last pass
    std::array<std::atomic<int>, numBands> turnedOn {};  // the last button switched on, from 1
    bool settling = false; // message thread only
    juce::CriticalSection arrivalLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandTypeSync)
};
