#pragma once

#include "engine/BandRequestKind.h"
#include "engine/EqSection.h"
#include "engine/ResponseBank.h"
#include "processor/BandDescription.h"
#include "processor/BandTypeSync.h"
#include "processor/SectionInstallNotifier.h"
#include "presets/CompareSlot.h"
#include "presets/PresetBank.h"
#include "presets/PresetValueRule.h"
#include "processor/CachedParameterValues.h"
#include "processor/SignalPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** The Plenvox audio processor: two channel sections of three bands around a signal path of
    input level with soft clip, mid/side or left/right split, routing by processing mode and
    solos, output gain, polarity, a sample-rate trim and a +28 dBFS peak guard.

    Threading contract
    - Audio thread: `processBlock` and `processBlockBypassed`, under the callback lock that every
      plug-in format layer holds around them. It reads the parameters once per block, through
      the parameter tree's atomic raw values, and the trim and output layout through atomics of
      their own; it takes no other lock and, once a block of the largest size has run, allocates
      nothing.
    - `prepareToPlay` and `setStateInformation` run on host threads (the format layer may also
      prepare on the audio thread, under the callback lock, when a block outgrows the last
      prepare). They decode the bank and build new sections and work buffers outside every
      lock, then swap them in under the callback lock and `engineLock` (always taken in that
      order), so the audio thread waits at most for a few pointer swaps and never for a bank
      to be decoded; the old objects are destroyed after the locks are released. A build that
      runs out of memory changes nothing: the plug-in keeps working with what it had. Should a
      prepare and a restore overlap, whichever installs second notices that the bank or the
      restored values changed under it and builds again, so the last one's values win.
    - Every band follows its type, frequency and gain by itself: the audio block passes the type
      the band plays (`bandTypes`) and the two parameters' values to the band, which chooses a
      changed setting's response on the audio thread without lock or allocation
      (`EqBand::followParameters`). Whatever sets a parameter (automation, a preset, the compare
      slot, the editor), the band takes the change over at the next block in which it runs.
    - Band requests from the editor go through `requestBandResponse`, under `engineLock`
      alone: they are serialised with each other and never reach a section or bank that is
      being replaced. Each band keeps the bank it was built over alive (a shared pointer), so
      a restore can build over the installed bank without holding a lock while it builds.
    - `getStateInformation` runs on any host thread, concurrently with everything; it touches
      the parameter tree only under the tree's own lock, and the preset bank's record of the
      preset shown only under the bank's lock for it (as does a restore, to note the preset
      that the state names).
    - Band reads from the editor go through `describeBand`, under `engineLock` as well: the editor
      gets a copy and never holds a section or band between calls.
    - `bandTypes` decides the type each band plays from the host's moves of its type buttons and
      type parameter, on the thread that makes them (the audio thread included, without lock or
      allocation); the parameters that follow a move are written at the start of the next block,
      and an arrival (a restore, a preset) settles its values on its own thread (see
      `BandTypeSync`).
    - Message thread: `createEditor`, the preset bank and the compare slot. The audio thread
      never touches the presets. `sectionsInstalled` is told on any thread and tells its listeners on
      the message thread.
*/
class ZeziruverezUzAudioProcessor : public juce::AudioProcessor,
                                    public PresetValueRule
{
public:
    ZeziruverezUzAudioProcessor();
    ~ZeziruverezUzAudioProcessor() override;

    const juce::String getName() const override { return "Plenvox"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The host's own bypass (the format layers call this instead of `processBlock` while it is
        on): the input passes, as with the `bypass` parameter, and the next processed block starts
        the bands from silence. */
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    // Presets are not programs: the host sees one program without a name.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void processorLayoutsChanged() override;

    /** Presets and the compare slot carry each band's type buttons and type as they play (see
        `BandTypeSync`). */
    void settlePresetToApply (juce::XmlElement& preset) const override;
    void settleStoredPreset (juce::XmlElement& preset) const override;
    bool presetValuesArriving (OtherArrival otherArrival) override;
    void presetValuesArrived() override;

    /** The output trim in dB for a sample rate: the rate in single precision, truncated to
        whole hertz, must match a row of the table exactly; any other rate takes -32 dB. */
    static float outputTrimDbForSampleRate (double sampleRate);

    /** The trim now in force: -96 dB until the first prepare. */
    float getOutputTrimDb() const noexcept { return outputTrimDb.load(); }

    /** The section that is installed now (1 or 2), or null before the first prepare. A prepare
        or restore on another thread may replace it at any moment: ask bands for responses
        through `requestBandResponse`, never through this pointer. */
    EqSection* getSection (int sectionNumber) const noexcept;

    /** Asks band bandIndex (0 high, 1 middle, 2 low) of the installed section sectionNumber
        (1 or 2) for the response of the type, frequency (Hz) and gain (dB); the band takes it
        over from its next blocks. Any thread but the audio thread; does nothing before the first
        prepare. This is the editor's way to the bands; `kind` tells whether the request only
        mirrors a parameter change, which the band follows by itself: such a request does
        nothing (see `BandRequestKind`). */
    void requestBandResponse (int sectionNumber, int bandIndex, const juce::String& typeName, double frequency, double gain,
                              BandRequestKind kind = BandRequestKind::direct);

    /** A copy of what band bandIndex (0 high, 1 middle, 2 low) of the installed section
        sectionNumber (1 or 2) shows the editor: its number, name, row flags and key lists. Before
        the first prepare the same, read from the embedded bank document without decoding it (none
        of it depends on the sample rate). Not `exists` for an index or section that does not
        exist. Any thread but the audio thread. */
    BandDescription describeBand (int sectionNumber, int bandIndex) const;

    /** Tells its listeners (on the message thread) whenever a prepare or a restore has installed
        new sections, so that an editor opened before the first prepare fills in its bands without
        being reopened. */
    SectionInstallNotifier sectionsInstalled;

    /** The type name (LE, B, MB, MS, S, HE) that each band was last built with, as of
        construction, the last prepare or the last state restore: [section - 1][band - 1]. Any
        thread but the audio thread (it takes `engineLock`). */
    std::array<std::array<juce::String, 3>, 2> getCurrentTypeNames() const;

    /** The lowest and highest sample rates (Hz) the plug-in runs at. A prepare at any other rate
        (or one that is zero or not finite) keeps what is installed: before the first prepare
        that means audio passes through unchanged. */
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;

    /** The largest host state a restore takes: its XML text in bytes, its elements (all levels,
        the root included), their attributes in all and on any one element. The plug-in writes
        about 3 KB, 86 elements, 170 attributes and two on an element; a state beyond any of these
        limits changes nothing. Within them a restore takes time in proportion to the state's size
        (see XmlSizeLimits). */
    static constexpr int maxStateTextBytes = 1 << 20;
    static constexpr int maxStateElements = 1024;
    static constexpr int maxStateAttributes = 4096;
    static constexpr int maxStateAttributesPerElement = 16;

    // Constructed in this order: the compare slot while no parameter exists yet (so it starts
    // empty), then the preset bank (which writes the factory presets when the file is missing),
    // then the parameter tree.
    CompareSlot compareSlot;
    PresetBank presetBank;
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    // After the parameters: keeps each band's lit type button and its type parameter as one.
    BandTypeSync bandTypes { *this };

private:
    using TypeNames = std::array<std::array<juce::String, 3>, 2>;

    static BandDescription describeFromOutline (int bandNumber);
    void prepareEngine (double sampleRate, int maximumExpectedSamplesPerBlock);
    void restoreState (const void* data, int sizeInBytes);
    TypeNames readTypeNames() const;
    std::unique_ptr<EqSection> buildSection (int sectionNumber, const std::shared_ptr<plenvox::ResponseBank>& bank,
                                             double sampleRate, const TypeNames& typeNames) const;
    void clearSurplusOutputs (juce::AudioBuffer<float>& buffer) const;

    // Empty until the first prepare; replaced whole by every prepare (the bank too) and restore.
    std::shared_ptr<plenvox::ResponseBank> responseBank;
    std::unique_ptr<EqSection> section1, section2;

    CachedParameterValues cachedValues;
    std::array<std::array<juce::String, 3>, 2> currentTypeNames;

    std::unique_ptr<SignalPath> signalPath;
    std::atomic<float> outputTrimDb { -96.0f };

    // Serialises band requests and guards the sections and the bank against them.
    // Mutable so that the const reader of `currentTypeNames` can take it.
    mutable juce::CriticalSection engineLock;

    // Counts restores that replaced the parameter tree: a build that started before one is stale.
    std::atomic<unsigned> restoredStates { 0 };

    std::atomic<bool> mainOutputIsMono { false };

    // Audio thread only: the last block was bypassed (by the parameter or the host), so the next
    // processed block starts the bands and the output ramps afresh.
    bool resumingFromBypass = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZeziruverezUzAudioProcessor)
};
