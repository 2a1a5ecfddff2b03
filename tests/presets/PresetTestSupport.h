#pragma once

// Support for the preset tests: a throw-away folder per test, a small processor with the
// plug-in's parameter ids in host order, a recorder of parameter notifications, the factory
// preset content as the product documentation states it, and a nearly full disk.

#include "helpers/ScopedTmpfs.h"
#include "presets/CompareSlot.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plenvox::test
{
/** A fresh empty folder below the system's temporary folder, deleted with its content. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const noexcept { return folder; }

    /** Where a preset bank built over this folder keeps its file. */
    juce::File presetsFile() const { return folder.getChildFile ("Trevik/Plenvox/presets.xml"); }

private:
    juce::File folder;
};

/** The 84 ids a preset stores, in the plug-in's parameter order (every id but `preset`). */
const std::vector<juce::String>& storableParameterIds();

/** The 85 parameter ids in host order: `bypass`, `preset`, then the rest as above. */
std::vector<juce::String> allParameterIds();

/** A processor laid out like the plug-in's: the compare slot first, then the preset bank, then
    the 85 parameters. Every parameter but `preset` is a float on 0..1 with no step, so that its
    normalised value is exactly what a preset stores; `preset` is an int from 0 to 100. */
class PresetTestProcessor : public juce::AudioProcessor
{
public:
    explicit PresetTestProcessor (const juce::File& userDataFolder);

    juce::AudioProcessorParameter& parameter (const juce::String& id) const;
    float value (const juce::String& id) const { return parameter (id).getValue(); }

    /** Sets a parameter the way a host would (value and notification). */
    void set (const juce::String& id, float normalisedValue) { parameter (id).setValueNotifyingHost (normalisedValue); }

    /** Every parameter's normalised value, in host order. */
    std::vector<float> snapshot() const;

    const juce::String getName() const override { return "Plenvox"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    CompareSlot compareSlot;
    PresetBank presetBank;
};

/** Records every value-change notification of every parameter of a processor. */
class ParameterChangeRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterChangeRecorder (juce::AudioProcessor& processor);
    ~ParameterChangeRecorder() override;

    /** Notifications received for the parameter with this id. */
    int count (const juce::String& id) const;
    int total() const noexcept { return (int) changes.size(); }
    void clear() { changes.clear(); }

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    std::vector<std::pair<int, float>> changes;
};

/** One factory preset: tag, attributes in document order (presetName last). */
struct FactoryPreset
{
    juce::String tag;
    std::vector<std::pair<juce::String, juce::String>> attributes;

    juce::String valueOf (const juce::String& id) const;
};

/** The eight factory presets as documented: names, attribute order and the exact value texts. */
const std::vector<FactoryPreset>& documentedFactoryPresets();

/** The documented file layout of the preset writer, built from scratch: XML declaration, blank
    line, `PRESETS`, one self-closed element per preset indented by two spaces, attributes wrapped
    once a line's attributes exceed 60 characters, CR LF line ends. */
std::string documentedLayout (const std::vector<FactoryPreset>& presets);

/** How a test fills the disk under the preset file. */
enum class FullDiskKind
{
    tmpfs,             // a small file system of its own, mounted over the folder (needs root)
    injectedShortWrite // the preset writer's write call takes only so many bytes more
};

/** A disk with little room left at `folder`, the folder of a preset file. Nothing is limited
    until `leaveFree`; the folder may be filled as usual before. */
class NearlyFullDisk
{
public:
    NearlyFullDisk (FullDiskKind kind, const juce::File& folder);
    ~NearlyFullDisk();

    /** False when this kind cannot be had here (a tmpfs without the right to mount). */
    bool isAvailable() const noexcept { return kind != FullDiskKind::tmpfs || tmpfs->isMounted(); }

    /** From now on only about `bytes` more can be written (whole pages on a tmpfs). */
    void leaveFree (std::size_t bytes);

private:
    FullDiskKind kind;
    std::unique_ptr<ScopedTmpfs> tmpfs;
    PresetFileWriteFunction previousWrite = nullptr;
};

inline std::string nameOf (FullDiskKind kind) { return kind == FullDiskKind::tmpfs ? "SmallTmpfs" : "InjectedShortWrite"; }

/** How the preset writer's temporary files are named: hidden, the plug-in's prefix, then the
    target's name and a random token (".plenvox-presets.xml-<32 hexadecimal digits>"). */
inline const juce::String temporaryFilePrefix { ".plenvox-" };

/** The file names in `folder` that start with `prefix` (temporary files left behind, say). */
juce::StringArray filesStartingWith (const juce::File& folder, const juce::String& prefix);

/** Makes flock() fail as on a file system without it, for as long as it lives, in this process
    and the children it forks: the preset file lock falls back to its owner file. */
class ScopedNoFlock
{
public:
    ScopedNoFlock();
    ~ScopedNoFlock();

private:
    PresetFileLock::LockFunction previous;
};

/** Now on the clock that stamps files in `folder` (the modification time of a file made there
    for the purpose), in nanoseconds since 1970. */
juce::int64 nowOnTheFilesClock (const juce::File& folder);

/** Sets the modification time of `path` (a link itself, not what it names) to `ageSeconds`
    before now on the clock that stamps the files of its folder. */
void setAgeOnTheFilesClock (const juce::File& path, double ageSeconds);

/** The file's bytes, exactly. */
std::string readBytes (const juce::File& file);
void writeBytes (const juce::File& file, const std::string& bytes);

/** Another process (a copy of this test program, forked here) that takes the preset file's lock
    and keeps it until told to let go. Build it while this process holds no lock: a child
    inherits a held one. */
class LockHolder
{
public:
    explicit LockHolder (const juce::File& presetsFile);
    ~LockHolder() { letGo(); }

    /** Lets go of the lock and waits for the other process to end. */
    void letGo();

    /** Whether the other process took the lock. */
    bool held = false;

private:
    pid_t pid = -1;
    int releaseEnd = -1;

    LockHolder (const LockHolder&) = delete;
    LockHolder& operator= (const LockHolder&) = delete;
};
}
