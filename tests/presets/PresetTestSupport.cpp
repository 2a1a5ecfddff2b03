/*
 * Builds the fixtures that the preset tests share. These are a private temporary folder, a small
 * processor whose parameters follow the id list, and a recorder of listener callbacks. The factory
 * presets are rebuilt from a shared table and a per-preset table, together with the exact bytes
 * the writer is expected to produce. The remaining helpers fake hard conditions: a full disk,
 * either as a small tmpfs or as a write function that spends a shared byte budget; a flock that
 * always fails; and a forked child that holds the preset lock until its pipe closes. Replaced
 * functions are put back by the destructors, so each helper must outlive the code under test that
 * it affects.
 */
#include "PresetTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace plenvox::test
{
TemporaryFolder::TemporaryFolder()
{
    // mkdtemp picks and creates the name in one step, so test programs running in parallel
    // never share a folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("plenvox-presets-XXXXXX").getFullPathName().toStdString();

    // mkdtemp rewrites the trailing X characters in place inside the string's own buffer, which is
    // why pattern.data() is passed and pattern is read back below. On failure the constructor
    // throws, so no object with an unset folder is ever built.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary folder");

    folder = juce::File (pattern);
}

TemporaryFolder::~TemporaryFolder()
{
    // Deletes the folder and everything the test wrote below it, nested preset folders included.
    folder.deleteRecursively();
}

const std::vector<juce::String>& storableParameterIds()
{
    // Built once, on the first call, and the same vector is handed out afterwards. The count is 18
    // fixed ids plus 33 per section (3 frequencies, 18 buttons, and 3 each of type, gain, out and
    // active). Two sections make 84.
    static const auto ids = []
    {
        std::vector<juce::String> list { "bypass", "input_level", "gain", "solo", "phase", "gain_L",
                                         "link_gain", "gain_R", "phase_L", "phase_R", "process_L",
                                         "process_R", "process_M", "process_S", "process_A",
                                         "link_MSLR", "solo_1", "solo_2" };

        for (const juce::String section : { "1", "2" })
        {
            // Appends prefix, section, underscore and band. For example, in section 1 it adds
            // frequency_1_1, frequency_1_2 and frequency_1_3, in that order.
            const auto perBand = [&] (const juce::String& prefix)
            {
                for (const juce::String band : { "1", "2", "3" })
                    list.push_back (prefix + section + "_" + band);
            };

            perBand ("frequency_");

            // Buttons are ordered band first, then type. Section 1 band 1 therefore yields
            // button_LE_1_1 through button_HE_1_1 before band 2 starts.
            for (const juce::String band : { "1", "2", "3" })
                for (const juce::String type : { "LE", "B", "MB", "MS", "S", "HE" })
                    list.push_back ("button_" + type + "_" + section + "_" + band);

            perBand ("type_");
            perBand ("gain_");
            perBand ("out_");
            perBand ("active_");
        }

        return list;
    }();

    return ids;
}

std::vector<juce::String> allParameterIds()
{
    auto ids = storableParameterIds();
    // Inserting at index 1 puts preset right after bypass, giving 85 ids. The copy leaves the
    // cached list of 84 unchanged.
    ids.insert (ids.begin() + 1, "preset");
    return ids;
}

//==============================================================================
PresetTestProcessor::PresetTestProcessor (const juce::File& userDataFolder)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      compareSlot (*this),
      presetBank (*this, getName() + "/presets.xml", userDataFolder)
{
    // Parameters are added in allParameterIds order, so parameter index i is the i-th id, and
    // snapshot() follows the same order.
    for (const auto& id : allParameterIds())
    {
        if (id == "preset")
            addParameter (new juce::AudioParameterInt (juce::ParameterID { id, 1 }, "Preset", 0, 100, 0));
        else
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, id,
                                                         juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    }
}

// Linear search by paramID. An unknown id throws std::out_of_range, so value() and set() fail
// loudly on a misspelt id.
juce::AudioProcessorParameter& PresetTestProcessor::parameter (const juce::String& id) const
{
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == id)
            return *p;

    throw std::out_of_range (("no parameter " + id).toStdString());
}

std::vector<float> PresetTestProcessor::snapshot() const
{
    std::vector<float> values;

    // Normalised values in the order getParameters returns them, which is the order the
    // constructor added them.
    for (auto* p : getParameters())
        values.push_back (p->getValue());

    return values;
}

//==============================================================================
ParameterChangeRecorder::ParameterChangeRecorder (juce::AudioProcessor& p)
    : processor (p)
{
    // Listens only to the parameters that exist now; any added later are not recorded.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

ParameterChangeRecorder::~ParameterChangeRecorder()
{
    // Unregisters from each parameter, so the recorder must be destroyed before the processor it
    // watches.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

int ParameterChangeRecorder::count (const juce::String& id) const
{
    const auto& parameters = processor.getParameters();
    int n = 0;

    // changes keeps indexes, not ids, so each index is mapped back through the processor's
    // parameter array. A parameter without an id is never counted.
    for (const auto& [index, value] : changes)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[index]); withId != nullptr && withId->paramID == id)
            ++n;

    return n;
}

void ParameterChangeRecorder::parameterValueChanged (int parameterIndex, float newValue)
{
    // Each notification is kept in arrival order, repeats included.
    changes.emplace_back (parameterIndex, newValue);
}

//==============================================================================
juce::String FactoryPreset::valueOf (const juce::String& id) const
{
    // Returns the text of the first attribute with this name. An absent id yields an empty string.
    for (const auto& [name, text] : attributes)
        if (name == id)
            return text;

    return {};
}

const std::vector<FactoryPreset>& documentedFactoryPresets()
{
    // Texts shared by presets 2 to 8.
    const std::vector<std::pair<const char*, std::vector<const char*>>> sharedValues {
        { "0.0",
          { "bypass", "phase", "phase_L", "phase_R", "process_L", "process_R", "process_S",
            "button_B_1_1", "button_MS_1_1", "button_S_1_1", "button_LE_1_2", "button_B_1_3",
            "button_MB_1_3", "button_S_1_3", "frequency_2_1", "frequency_2_2", "frequency_2_3",
            "button_B_2_1", "button_MB_2_1", "button_MS_2_1", "button_S_2_1", "button_B_2_2",
            "button_MB_2_2", "button_MS_2_2", "button_S_2_2", "button_B_2_3", "button_MB_2_3",
            "button_MS_2_3", "button_S_2_3" } },
        { "0.6242951154708862", { "input_level", "gain_L", "gain_R" } },
        { "1.0",
          { "solo", "link_gain", "solo_1", "solo_2", "active_1_1", "active_1_2", "active_1_3",
            "active_2_1", "active_2_2", "active_2_3" } },
        { "0.5", { "gain_2_1" } },
    };

    // The other 41 ids: the texts of presets 2, 3, 4, 5, 6, 7 and 8.
    const std::vector<std::pair<const char*, std::array<const char*, 7>>> perPresetValues {
        { "gain",           { "0.6242951154708862", "0.6242951154708862", "0.6242951154708862", "0.5334721803665161", "0.6242951154708862", "0.6242951154708862", "0.6242951154708862" } },
        { "process_M",      { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "process_A",      { "1.0", "1.0", "0.0", "1.0", "1.0", "1.0", "1.0" } },
        { "link_MSLR",      { "1.0", "1.0", "1.0", "1.0", "1.0", "1.0", "0.0" } },
        { "frequency_1_1",  { "0.6000000238418579", "0.2000000029802322", "0.2000000029802322", "0.2000000029802322", "1.0", "0.2000000029802322", "0.0" } },
        { "frequency_1_2",  { "0.0", "1.0", "1.0", "1.0", "1.0", "0.4285714328289032", "0.0" } },
        { "frequency_1_3",  { "0.0", "0.0", "1.0", "0.4285714328289032", "1.0", "1.0", "0.4285714328289032" } },
        { "button_LE_1_1",  { "1.0", "0.0", "0.0", "0.0", "1.0", "0.0", "1.0" } },
        { "button_MB_1_1",  { "0.0", "0.0", "0.0", "0.0", "0.0", "1.0", "0.0" } },
        { "button_HE_1_1",  { "0.0", "1.0", "1.0", "1.0", "0.0", "0.0", "0.0" } },
        { "button_B_1_2",   { "1.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0" } },
        { "button_MB_1_2",  { "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "1.0" } },
        { "button_MS_1_2",  { "0.0", "1.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "button_S_1_2",   { "0.0", "0.0", "0.0", "1.0", "0.0", "1.0", "0.0" } },
        { "button_HE_1_2",  { "0.0", "0.0", "0.0", "0.0", "1.0", "0.0", "0.0" } },
        { "button_LE_1_3",  { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "1.0" } },
        { "button_MS_1_3",  { "1.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0" } },
        { "button_HE_1_3",  { "0.0", "1.0", "0.0", "1.0", "1.0", "1.0", "0.0" } },
        { "type_1_1",       { "0.0", "1.0", "1.0", "1.0", "0.0", "1.0", "0.0" } },
        { "type_1_2",       { "1.0", "1.0", "1.0", "1.0", "1.0", "1.0", "0.4000000059604645" } },
        { "type_1_3",       { "1.0", "1.0", "0.0", "1.0", "1.0", "1.0", "0.0" } },
        { "gain_1_1",       { "0.5", "0.0", "0.0", "0.6000000238418579", "1.0", "0.8999999761581421", "0.8999999761581421" } },
        { "gain_1_2",       { "0.5", "0.0", "0.0", "0.1000000014901161", "0.2000000029802322", "0.800000011920929", "1.0" } },
        { "gain_1_3",       { "0.8999999761581421", "1.0", "1.0", "0.2000000029802322", "0.0", "0.2000000029802322", "0.8999999761581421" } },
        { "out_1_1",        { "0.5", "0.5", "0.5", "1.0", "0.5", "0.7416667342185974", "0.5" } },
        { "out_1_2",        { "0.5", "0.5", "0.5", "0.6500000357627869", "0.5", "0.9500000476837158", "0.5" } },
        { "out_1_3",        { "0.5", "0.5", "0.5", "0.5", "0.5", "0.375", "0.5" } },
        { "button_LE_2_1",  { "1.0", "1.0", "0.0", "1.0", "1.0", "1.0", "1.0" } },
        { "button_HE_2_1",  { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "button_LE_2_2",  { "1.0", "1.0", "0.0", "1.0", "1.0", "1.0", "1.0" } },
        { "button_HE_2_2",  { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "button_LE_2_3",  { "1.0", "1.0", "0.0", "1.0", "1.0", "1.0", "1.0" } },
        { "button_HE_2_3",  { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "type_2_1",       { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "type_2_2",       { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "type_2_3",       { "0.0", "0.0", "1.0", "0.0", "0.0", "0.0", "0.0" } },
        { "gain_2_2",       { "0.5", "0.5", "0.0", "0.5", "0.5", "0.5", "0.5" } },
        { "gain_2_3",       { "0.5", "0.5", "0.0", "0.5", "0.5", "0.5", "0.5" } },
        { "out_2_1",        { "0.5", "0.5", "0.0", "0.5", "0.5", "0.5", "0.5" } },
        { "out_2_2",        { "0.5", "0.5", "0.0", "0.5", "0.5", "0.5", "0.5" } },
        { "out_2_3",        { "0.5", "0.5", "0.0", "0.5", "0.5", "0.5", "0.5" } },
    };

    // Initialised on the first call only; later calls return the same list.
    static const auto presets = [&]
    {
        // Index 0 names preset 1. Index n names preset n + 1.
        const std::array<const char*, 8> names { "Load preset...", "Airy", "Just ", "Play off", "Nice Piano",
                                                 "Synth Lifter", "Vocal Clarifier", "Synth Grind" };

        std::map<juce::String, std::array<juce::String, 7>> textById;

        for (const auto& [text, ids] : sharedValues)
            for (const auto* id : ids)
                textById[id].fill (text);

        for (const auto& [id, texts] : perPresetValues)
            for (size_t i = 0; i < texts.size(); ++i)
                textById[id][i] = texts[i];

        std::vector<FactoryPreset> list;
        // Preset 1 stores only bypass and its name, so loading it touches no other parameter.
        list.push_back ({ "preset1", { { "bypass", "0.0" }, { "presetName", names[0] } } });

        // For position p, the tag is preset<p>, the texts come from slot p - 2, and the name comes
        // from names[p - 1]. For example, position 5 uses slot 3 and names[4], "Nice Piano".
        for (size_t position = 2; position <= 8; ++position)
        {
            FactoryPreset preset { "preset" + juce::String (position), {} };

            for (const auto& id : storableParameterIds())
                preset.attributes.emplace_back (id, textById.at (id).at (position - 2));

            // presetName goes last, after all 84 parameter attributes, matching the documented
            // attribute order.
            preset.attributes.emplace_back ("presetName", names[position - 1]);
            list.push_back (std::move (preset));
        }

        return list;
    }();

    return presets;
}

std::string documentedLayout (const std::vector<FactoryPreset>& presets)
{
    const std::string newLine = "\r\n";
    // No line end follows the opening tag here, because each preset begins with its own CR LF. An
    // empty list therefore gives the opening tag, CR LF, and the closing tag.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + newLine + newLine + "<PRESETS>";

    for (const auto& preset : presets)
    {
        const auto tag = preset.tag.toStdString();
        text += newLine + "  <" + tag;
        // lineLength counts only the attributes written on the current line, not the indent or the
        // tag. It restarts for every preset.
        size_t lineLength = 0;

        for (const auto& [name, value] : preset.attributes)
        {
            // The test runs before an attribute is added, so a line breaks only once it already
            // exceeds 60 characters, and a line can run past 60 by one whole attribute.
            if (lineLength > 60)
            {
                // The continuation indent is 2 + tag length + 1 spaces, the width of "  <tag". For
                // preset2 that is 10 spaces, so the next attribute's leading space lines up under
                // the first one's.
                text += newLine + std::string (2 + tag.size() + 1, ' ');
                lineLength = 0;
            }

            const auto attribute = " " + name.toStdString() + "=\"" + value.toStdString() + "\"";
            text += attribute;
            lineLength += attribute.size();
        }

        text += "/>";
    }

    return text + newLine + "</PRESETS>" + newLine;
}

std::string readBytes (const juce::File& file)
{
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    // Binary mode keeps CR LF unchanged. A missing file yields an empty string rather than an
    // error.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // Creates the parent folder first, so a test can place a file under the nested preset path
    // before anything else has made it. Any existing content is truncated.
    file.getParentDirectory().createDirectory();
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), (std::streamsize) bytes.size());
}

//==============================================================================
namespace
{
    // Bytes the faked disk can still take. It is shared by every write that goes through
    // writeWithinBudget while it is installed.
    std::atomic<std::size_t> writeBudget { 0 };

    // write() on a disk with `writeBudget` bytes left: a short write where the rest does not
    // fit, then "no space".
    ssize_t writeWithinBudget (int descriptor, const void* data, size_t numBytes)
    {
        const auto left = writeBudget.load();

        // A zero-byte write still reaches write() even when nothing is left.
        if (left == 0 && numBytes > 0)
        {
            errno = ENOSPC;
            return -1;
        }

        // With 10 bytes left, a 25-byte write passes only 10 to write(), returns 10 and leaves the
        // budget at 0. The writer's next call then fails with ENOSPC.
        const auto written = ::write (descriptor, data, std::min (numBytes, left));

        if (written > 0)
            writeBudget -= (std::size_t) written;

        return written;
    }
}

NearlyFullDisk::NearlyFullDisk (FullDiskKind diskKind, const juce::File& folder)
    : kind (diskKind)
{
    // Only the tmpfs kind acts at construction, mounting a 1 MiB file system (1 << 20 bytes). The
    // injected kind changes nothing until leaveFree.
    if (kind == FullDiskKind::tmpfs)
        tmpfs = std::make_unique<ScopedTmpfs> (folder, (std::size_t) 1 << 20);
}

NearlyFullDisk::~NearlyFullDisk()
{
    // Restores the writer's original write function only if leaveFree installed the replacement.
    if (previousWrite != nullptr)
        replacePresetFileWriteFunction (previousWrite);
}

void NearlyFullDisk::leaveFree (std::size_t bytes)
{
    if (kind == FullDiskKind::tmpfs)
    {
        tmpfs->fillLeaving (bytes);
        return;
    }

    // For the injected kind, sets the shared budget. The replacement is installed on the first
    // call only, so later calls just reset the budget and never record writeWithinBudget itself as
    // the previous function.
    writeBudget = bytes;

    if (previousWrite == nullptr)
        previousWrite = replacePresetFileWriteFunction (writeWithinBudget);
}

juce::StringArray filesStartingWith (const juce::File& folder, const juce::String& prefix)
{
    juce::StringArray names;

    // Searches folder alone, not its subfolders, for files only; the prefix followed by a star is
    // the wildcard. The result holds file names, not full paths.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, prefix + "*"))
        names.add (f.getFileName());

    return names;
}
//==============================================================================
namespace
{
    int flockWithoutLocks (int, int)
    {
        // Ignores descriptor and operation and fails with ENOLCK, as flock does on a file system
        // that offers no locks.
        errno = ENOLCK;
        return -1;
    }
}

// Keeps whichever function was installed before, so the destructor restores it, not necessarily
// the system flock.
ScopedNoFlock::ScopedNoFlock() : previous (PresetFileLock::replaceLockFunction (flockWithoutLocks)) {}
ScopedNoFlock::~ScopedNoFlock() { PresetFileLock::replaceLockFunction (previous); }

juce::int64 nowOnTheFilesClock (const juce::File& folder)
{
    // The time is taken from a fresh file's stat stamp. It comes from the file system that holds
    // folder, which need not agree with the process's own clock.
    const auto stamp = folder.getNonexistentChildFile ("clock-stamp", ".tmp", false);
    writeBytes (stamp, "");
    struct stat info {};
    const auto stamped = ::stat (stamp.getFullPathName().toRawUTF8(), &info) == 0;
    stamp.deleteFile();

    // Throws when stat failed rather than return a time; the stamp file is deleted either way.
    if (! stamped)
        throw std::runtime_error ("no file can be stamped in " + folder.getFullPathName().toStdString());

    // Combines seconds and nanoseconds into one count. For example, 2 s and 500 ns give
    // 2,000,000,500.
    return (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
}

void setAgeOnTheFilesClock (const juce::File& path, double ageSeconds)
{
    // The age is measured against the parent folder's clock. An age of 1.5 s gives a time
    // 1,500,000,000 ns before a fresh stamp in that folder.
    const auto when = nowOnTheFilesClock (path.getParentDirectory()) - (juce::int64) (ageSeconds * 1.0e9);
    timespec times[2] {};
    times[0].tv_sec = times[1].tv_sec = (time_t) (when / 1000000000);
    // Splits the count back into parts: 2,000,000,500 gives tv_sec 2 and tv_nsec 500. Access and
    // modification times get the same value.
    times[0].tv_nsec = times[1].tv_nsec = (long) (when % 1000000000);

    // AT_SYMLINK_NOFOLLOW changes a link's own time rather than that of the file it names.
    if (::utimensat (AT_FDCWD, path.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error ("cannot set the age of " + path.getFullPathName().toStdString());
}

LockHolder::LockHolder (const juce::File& presetsFile)
{
    // holding carries one byte from the child telling whether it took the lock. Nothing is ever
    // written to release: the parent closes its write end, and the child's read then returns at
    // end of file.
    int holding[2] {}, release[2] {};

    // If either pipe cannot be made, no child is forked, held stays false and letGo does nothing.
    if (::pipe (holding) != 0 || ::pipe (release) != 0)
        return;

    pid = ::fork();

    if (pid == 0)
    {
        ::close (holding[0]);
        ::close (release[1]);
        // The child takes the lock with PresetFileLock's default wait.
        const PresetFileLock lock (presetsFile);
        const char taken = lock.isLocked() ? 1 : 0;
        char go = 0;

        // The child blocks on release only after its report arrived. If the report fails it exits
        // at once; _exit skips the destructors and exit handlers copied from the test program.
        if (::write (holding[1], &taken, 1) == 1)
            juce::ignoreUnused (::read (release[0], &go, 1));

        ::_exit (0);
    }

    ::close (holding[1]);
    ::close (release[0]);
    releaseEnd = release[1];
    char taken = 0;
    // Blocks until the child reports, so the lock is already held when the constructor returns
    // with held true. If fork failed, the parent has closed the only write end of holding, so this
    // read returns at end of file and held stays false.
    held = ::read (holding[0], &taken, 1) == 1 && taken == 1;
    ::close (holding[0]);
}

void LockHolder::letGo()
{
    // Closing the write end ends the child's read, and waitpid waits until the child has exited.
    // Setting releaseEnd to -1 makes a second call, such as the one from the destructor, do
    // nothing.
    if (releaseEnd >= 0)
    {
        ::close (releaseEnd);
        releaseEnd = -1;
        ::waitpid (pid, nullptr, 0);
    }
}
}
