// Reloading the preset file (reloadPresetFile, as the preset bar's watch and every Save do) for
// files of every shape the reader accepts (entity-heavy values and new names among them), for
// three hostile files beyond its limits, and for files of one piece repeated (entities and their
// fragments, as text and in a value, at two sizes). The reader's limits come from the longest list a
// user can build - 101 presets of 84 values and a name - which the run prints first, with what it
// takes against each limit. Each file is then reloaded cold, in a process of its own that has
// read no file before (the framework pools every attribute name it meets, so a first read of
// many new names costs most): the table gives that reload's time and how far the child's own
// peak memory rose during it. Google Benchmark then times warm reloads, ours against the
// framework's plain reader (XmlDocument::parse), which guards against nothing, and an
// uncontended lock alone and Save of a list of 100 presets, with flock() and without.

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include "EntityFills.h"
#include "FreshProcess.h"
#include "ScopedScratchHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

// The longest text a normalised value takes in the writer's number forms: 22 characters.
const juce::String longestValue = "0.00004999999873689376";

// One preset as the plug-in stores it, every value at `valueText`, named `name`.
juce::XmlElement presetOf (const juce::String& valueText, const juce::String& name)
{
    static const auto stored = []
    {
        ZeziruverezUzAudioProcessor processor;
        juce::XmlElement element ("preset");
        storeParametersInPreset (processor, element);
        return element;
    }();

    juce::XmlElement preset ("preset");

    for (int i = 0; i < stored.getNumAttributes(); ++i)
        preset.setAttribute (stored.getAttributeName (i), valueText);

    preset.setAttribute ("presetName", name);
    return preset;
}

// The list of `count` presets, in the writer's layout.
std::string listOf (int count, const juce::String& valueText, const juce::String& name)
{
    juce::XmlElement root ("PRESETS");

    for (int i = 0; i < count; ++i)
    {
        auto* preset = root.createNewChildElement ("preset" + juce::String (i + 1));
        *preset = presetOf (valueText, name);
        preset->setTagName ("preset" + juce::String (i + 1));
    }

    juce::MemoryOutputStream text;
    root.writeTo (text, juce::XmlElement::TextFormat());
    return text.toString().toStdString();
}

// A name of the longest saved form: every character written as the five-character "&quot;".
const juce::String longestName = juce::String::repeatedString ("\"", maxPresetNameLength);

std::string padTo (std::string text, std::size_t bytes, const std::string& closing)
{
    if (text.size() + closing.size() < bytes)
        text.append (bytes - text.size() - closing.size(), '1');
    return text + closing;
}

// Elements of `perElement` attributes until `attributes` are written, their names taken in
// falling order from `names` different ones (one more on the last element) (the framework pools a name that falls before every
// name pooled at the cost of moving them all), each value `value`; the value of the last element
// fills the file up to `bytes`.
std::string newNames (int elements, int perElement, int attributes, int names, std::size_t bytes, const std::string& value = "0.5")
{
    std::string text = declaration.toStdString() + "<PRESETS>";
    int written = 0;

    // The root and the last element are two of the `elements`.
    for (int e = 0; e < elements - 2; ++e)
    {
        text += "<p";

        for (int a = 0; a < perElement && written < attributes; ++a, ++written)
            text += " n" + std::to_string (1000000 - written % names) + "=\"" + value + "\"";

        text += "/>";
    }

    text += "<last v=\"";
    return padTo (text, bytes, "\"/></PRESETS>");
}

// The most values the reader takes, under the most new names, each value `piece` repeated `times`
// (some 50 bytes fill the file): the framework's reader pools the names and builds a string for
// every value, and each value is decoded apart.
std::string everyValueOf (const std::string& piece, int times)
{
    std::string value;

    for (int i = 0; i < times; ++i)
        value += piece;

    return newNames (maxPresetFileElements, maxPresetFileAttributesPerElement, maxPresetFileAttributes - 1,
                     maxPresetFileAttributeNames - 1, maxPresetFileBytes, value);
}

// A list of one preset whose name fills the file with `piece`, repeated.
std::string nameOf (const std::string& piece)
{
    std::string text = declaration.toStdString() + "<PRESETS><preset1 presetName=\"";
    const std::string end = "\"/></PRESETS>";

    while (text.size() + piece.size() + end.size() <= maxPresetFileBytes)
        text += piece;

    return text + end;
}

struct Shape
{
    std::string name;
    std::function<std::string()> makeText;
    bool accepted;
};

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all {
        { "101 presets, typical", [] { return listOf (101, "0.5", "User preset"); }, true },
        { "101 presets, all at their longest", [] { return listOf (101, longestValue, longestName); }, true },
        { "limit: attributes, names new", [] {
              return newNames (maxPresetFileElements, maxPresetFileAttributesPerElement, maxPresetFileAttributes - 1,
                               maxPresetFileAttributeNames - 1, maxPresetFileBytes); }, true },
        { "limit: elements of 1 attribute", [] {
              return newNames (maxPresetFileElements, 1, maxPresetFileAttributes - 1, maxPresetFileAttributeNames - 1, maxPresetFileBytes); }, true },
        { "limit: a name of 2 MB of &amp;", [] { return nameOf ("&amp;"); }, true },
        { "limit: a name of 2 MB of &#38;", [] { return nameOf ("&#38;"); }, true },
        { "limit: every value of entities", [] { return everyValueOf ("&lt;&gt;&amp;", 1); }, true },
        { "limit: every value of 25 &#", [] { return everyValueOf ("&#", 25); }, true },
        { "limit: every value of 16 &;x", [] { return everyValueOf ("&;x", 16); }, true },
        { "limit: every value of 12 &<>;", [] { return everyValueOf ("&<>;", 12); }, true },
        { "limit: every value of 5 &<!--x-->;", [] { return everyValueOf ("&<!--x-->;", 5); }, true },
        { "limit: CDATA sections", [] {
              return plenvox::bench::filledWith (declaration.toStdString() + "<PRESETS>", "<![CDATA[]]>", "</PRESETS>", maxPresetFileBytes); }, true },
        { "limit: text between CDATA sections", [] {
              return plenvox::bench::filledWith (declaration.toStdString() + "<PRESETS>", "x<![CDATA[]]>", "</PRESETS>", maxPresetFileBytes); }, true },
        { "hostile: 32767 names new", [] {
              return newNames (maxPresetFileElements, maxPresetFileAttributesPerElement, maxPresetFileAttributes - 1,
                               maxPresetFileAttributes, maxPresetFileBytes); }, false },
        { "limit: one long value", [] {
              return padTo (declaration.toStdString() + "<PRESETS><preset1 presetName=\"", maxPresetFileBytes, "\"/></PRESETS>"); }, true },
        { "limit: text", [] {
              return padTo (declaration.toStdString() + "<PRESETS>", maxPresetFileBytes, "</PRESETS>"); }, true },
        { "hostile: 4 MiB, 426 k attributes", [] {
              return newNames (1000000, 1000000, 426000, 426000, (std::size_t) 4 << 20); }, false },
        { "hostile: 2 MiB of &< ;&;, 1001 presets", [] {
              std::string presets;
              for (int i = 0; i < maxPresetFileElements; ++i)
                  presets += "<p/>";
              return plenvox::bench::filledWith (declaration.toStdString() + "<PRESETS>", "&< ;&;", presets + "</PRESETS>", maxPresetFileBytes); }, false },
        { "hostile: 474 k presets", [] {
              std::string text = declaration.toStdString() + "<PRESETS>";
              for (int i = 0; i < 474000; ++i)
                  text += "<p/>";
              return text + "</PRESETS>"; }, false },
    };
    return all;
}

juce::File fileOf (std::size_t index)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("plenvox-bench-presets-" + juce::String (::getpid()) + "-" + juce::String ((int) index) + ".xml");
}

struct ColdRun
{
    bool read = false;
    double milliseconds = -1.0;
    double megabytes = -1.0;
};

// One reload in a fresh process (this program, run again with "--reload-cold"): its time,
// whether it read the file, and how far its peak memory rose above what it used before (the
// child's own peak: exec gives it memory of its own, and the peak is reset before the reload).
// The child is stopped after 20 s.
const char* programPath = nullptr;

ColdRun reloadCold (const juce::File& file, bool framework)
{
    ColdRun run;

    if (! plenvox::bench::runInFreshProcess (programPath, { "--reload-cold", file.getFullPathName().toStdString(), framework ? "framework" : "ours" },
                                             &run, sizeof (run), 20))
        return {};

    return run;
}

// The child's side of reloadCold: one reload, reported on its standard output.
int runColdReload (const char* path, bool framework)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File file (juce::String::fromUTF8 (path));
    ColdRun run;
    const plenvox::bench::PeakMemoryRise memory;
    const auto start = std::chrono::steady_clock::now();

    if (framework)
    {
        run.read = juce::XmlDocument::parse (file) != nullptr;
    }
    else
    {
        juce::XmlElement root ("PRESETS");
        run.read = reloadPresetFile (file, root);
    }

    run.milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    run.megabytes = memory.megabytes();
    return plenvox::bench::reportToParent (&run, sizeof (run));
}

template <typename Reload>
void runReload (benchmark::State& state, Reload&& reload)
{
    const auto index = (std::size_t) state.range (0);
    const auto file = fileOf (index);

    for (auto _ : state)
        benchmark::DoNotOptimize (reload (file));

    state.SetLabel (shapes()[index].name);
}

void reload (benchmark::State& state)
{
    runReload (state, [] (const juce::File& file)
    {
        juce::XmlElement root ("PRESETS");
        return reloadPresetFile (file, root);
    });
}

void frameworkReload (benchmark::State& state)
{
    runReload (state, [] (const juce::File& file) { return juce::XmlDocument::parse (file) != nullptr; });
}

// An uncontended Save as the preset bar makes it, of a list of 100 typical presets: the lock
// (owner file, and flock() where it works), reload, append, write (synced), release.
void uncontendedSave (benchmark::State& state, bool withFlock)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plenvox-bench-save");
    const auto file = folder.getChildFile ("presets.xml");
    const auto list = juce::parseXML (juce::String::fromUTF8 (listOf (100, "0.5", "User preset").c_str()));
    const auto previous = withFlock ? nullptr : PresetFileLock::replaceLockFunction ([] (int, int) { errno = ENOLCK; return -1; });

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ignoreUnused (writePresetFile (*list, file));
        state.ResumeTiming();

        const PresetFileLock lock (file, PresetFileLock::messageThreadTimeoutMs);
        juce::XmlElement root ("PRESETS");
        reloadPresetFile (file, root);
        root.addChildElement (new juce::XmlElement (presetOf ("0.5", "Saved")));
        benchmark::DoNotOptimize (writePresetFile (root, file).wasOk());
    }

    if (! withFlock)
        PresetFileLock::replaceLockFunction (previous);

    folder.deleteRecursively();
    state.SetLabel (withFlock ? "with flock()" : "without flock()");
}

// The lock alone, uncontended: taken and released.
void uncontendedLock (benchmark::State& state, bool withFlock)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plenvox-bench-lock");
    const auto file = folder.getChildFile ("presets.xml");
    juce::ignoreUnused (folder.createDirectory());
    const auto previous = withFlock ? nullptr : PresetFileLock::replaceLockFunction ([] (int, int) { errno = ENOLCK; return -1; });

    for (auto _ : state)
    {
        const PresetFileLock lock (file, PresetFileLock::messageThreadTimeoutMs);
        benchmark::DoNotOptimize (lock.isLocked());
    }

    if (! withFlock)
        PresetFileLock::replaceLockFunction (previous);

    folder.deleteRecursively();
    state.SetLabel (withFlock ? "with flock()" : "without flock()");
}

// Each piece repeated as the text between the root's tags and as one preset's name, at 256 KiB
// and at the limit, reloaded cold: the time where it grows with the length alone grows about as
// the size (7.6 times).
void printEntityFills()
{
    constexpr std::size_t smallBytes = 256 * 1024, largeBytes = 2000000;
    const auto file = fileOf (shapes().size());

    std::printf ("Files of one piece repeated, cold reloads (ms, the fastest of three), at %zu and %zu bytes (a time linear in the size grows %.1f times),\n"
                 "and the peak memory (MB) at the limit:\n",
                 smallBytes, largeBytes, (double) largeBytes / (double) smallBytes);
    std::printf ("%-18s %-8s %6s %12s %12s %8s %8s\n", "piece", "as", "read", "256 KiB", "limit", "ratio", "MB");

    for (const auto& fill : plenvox::bench::entityFills())
    {
        for (const auto inName : { false, true })
        {
            ColdRun runs[2];

            for (const auto bytes : { smallBytes, largeBytes })
            {
                const auto text = inName ? plenvox::bench::filledWith (declaration.toStdString() + "<PRESETS><preset1 presetName=\"", fill.piece, "\"/></PRESETS>", bytes)
                                         : plenvox::bench::filledWith (declaration.toStdString() + "<PRESETS>", fill.piece, fill.textEnding + "</PRESETS>", bytes);
                file.replaceWithData (text.data(), text.size());
                runs[bytes == largeBytes] = plenvox::bench::fastestOf (3, [&] { return reloadCold (file, false); });
            }

            std::printf ("%-18s %-8s %6s", plenvox::bench::labelOf (fill, ! inName).c_str(), inName ? "name" : "text", runs[1].read ? "yes" : "no");

            for (const auto& run : runs)
                if (run.milliseconds >= 0)
                    std::printf (" %12.1f", run.milliseconds);
                else
                    std::printf (" %12s", "> 20000");

            if (runs[0].milliseconds > 0 && runs[1].milliseconds >= 0)
                std::printf (" %8.1f %8.1f\n", runs[1].milliseconds / runs[0].milliseconds, runs[1].megabytes);
            else
                std::printf (" %8s %8s\n", "-", "-");
        }
    }

    file.deleteFile();
    std::printf ("\n");
}

int countAttributes (const juce::XmlElement& element)
{
    auto count = element.getNumAttributes();

    for (auto* child : element.getChildIterator())
        count += countAttributes (*child);

    return count;
}
} // namespace

// Beyond the two lists a user builds, files take the framework's reader up to seconds each: timed
// warm for ours only.
BENCHMARK (reload)->DenseRange (0, 18)->Unit (benchmark::kMillisecond)->MinTime (0.2);
BENCHMARK (frameworkReload)->DenseRange (0, 1)->Unit (benchmark::kMillisecond)->MinTime (0.2);
BENCHMARK_CAPTURE (uncontendedLock, withFlock, true)->Unit (benchmark::kMillisecond)->MinTime (0.5);
BENCHMARK_CAPTURE (uncontendedLock, withoutFlock, false)->Unit (benchmark::kMillisecond)->MinTime (0.5);
BENCHMARK_CAPTURE (uncontendedSave, withFlock, true)->Unit (benchmark::kMillisecond)->MinTime (0.5);
BENCHMARK_CAPTURE (uncontendedSave, withoutFlock, false)->Unit (benchmark::kMillisecond)->MinTime (0.5);

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == "--reload-cold")
        return runColdReload (argv[2], std::string (argv[3]) == "framework");

    programPath = argv[0];
    const plenvox::bench::ScopedScratchHome home ("plenvox-bench-home");

    if (! home.isReady())
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;

    std::vector<std::size_t> sizes;

    for (std::size_t i = 0; i < shapes().size(); ++i)
    {
        const auto text = shapes()[i].makeText();
        sizes.push_back (text.size());
        fileOf (i).replaceWithData (text.data(), text.size());
    }

    {
        // What the longest list a user can build takes, against the reader's limits.
        const auto longest = juce::parseXML (juce::String::fromUTF8 (listOf (101, longestValue, longestName).c_str()));
        const auto* first = longest->getFirstChildElement();
        std::printf ("The longest list a user can build (101 presets, every value and name at its longest):\n");
        std::printf ("  %-28s %10s %10s %8s\n", "", "needs", "limit", "room");
        std::printf ("  %-28s %10zu %10zu %7.1fx\n", "bytes", sizes[1], maxPresetFileBytes, (double) maxPresetFileBytes / (double) sizes[1]);
        std::printf ("  %-28s %10d %10d %7.1fx\n", "elements (root and presets)", longest->getNumChildElements() + 1, maxPresetFileElements,
                     (double) maxPresetFileElements / (longest->getNumChildElements() + 1));
        std::printf ("  %-28s %10d %10d %7.1fx\n", "attributes", countAttributes (*longest), maxPresetFileAttributes,
                     (double) maxPresetFileAttributes / countAttributes (*longest));
        std::printf ("  %-28s %10d %10d %7.1fx\n\n", "attributes on one preset", first->getNumAttributes(), maxPresetFileAttributesPerElement,
                     (double) maxPresetFileAttributesPerElement / first->getNumAttributes());

        juce::XmlElement root ("PRESETS");
        std::printf ("  ...and the writer writes it: %s\n\n",
                     writePresetFile (*longest, juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                    .getChildFile ("plenvox-bench-longest/presets.xml")).wasOk() ? "yes" : "NO");
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plenvox-bench-longest").deleteRecursively();
    }

    std::printf ("Cold reloads, each in a fresh process (the CDATA sections cost most: the framework's reader alone builds\n"
                 "their text elements in the time and memory in its columns):\n");
    std::printf ("%-38s %10s %6s %10s %10s %16s %14s\n", "file", "bytes", "read", "ms", "MB", "framework (ms)", "framework MB");

    for (std::size_t i = 0; i < shapes().size(); ++i)
    {
        const auto ours = reloadCold (fileOf (i), false);
        const auto peer = reloadCold (fileOf (i), true);
        std::printf ("%-38s %10zu %6s %10.1f %10.1f", shapes()[i].name.c_str(), sizes[i], ours.read ? "yes" : "no", ours.milliseconds, ours.megabytes);

        if (peer.milliseconds >= 0)
            std::printf (" %16.1f %14.1f\n", peer.milliseconds, peer.megabytes);
        else
            std::printf (" %16s %14s\n", "> 20000", "-");

        if (ours.read != shapes()[i].accepted)
            std::printf ("  !! expected the reader to %s this file\n", shapes()[i].accepted ? "accept" : "refuse");
    }

    std::printf ("\n");
    printEntityFills();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (std::size_t i = 0; i < shapes().size(); ++i)
        fileOf (i).deleteFile();

    return 0;
}
