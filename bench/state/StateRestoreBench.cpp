// Restoring a host state (setStateInformation into a prepared processor) for states of every
// shape a host could hand back: the state the plug-in writes, the plug-in's state with thousands
// of extra attributes on its root, and states of 1 MB built each a different way (attributes on
// one element, many parameter elements, many other elements, many attributes on many elements,
// one long value, long text, one value of escaped characters). Each is either restored or refused; either way the time must grow
// no faster than the state's size. The peer is the framework's plain restore of the same blob
// (getXmlFromBinary, then the parameter tree's replaceState), which guards against nothing and
// keeps whatever the tree holds. Its figures are mostly the warm ones: the framework pools every
// attribute name it reads in one sorted list, whose unused names it drops at most every 30 s, so
// within a run mainly its first pass over a state of many new names pays for inserting them (the
// cost that our restore's guard refuses such states to avoid). The table after the run gives
// each state's size, both times and their ratio. Last, states of one piece repeated (entities
// and their fragments, as text and in a value) are restored cold, each in a fresh process, at
// 256 KiB and at 1 MB: where the time grows with the length alone it grows about as the size.

#include "processor/ZeziruverezUzAudioProcessor.h"

#include "EntityFills.h"
#include "FreshProcess.h"
#include "ScopedScratchHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t oneMegabyte = 1000000;

const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// The text in the framework's binary envelope, as a host hands it back.
juce::MemoryBlock envelope (const juce::String& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return blob;
}

// The state the plug-in itself writes, as text without its envelope.
juce::String writtenStateText()
{
    ZeziruverezUzAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

// Pieces made by `piece` (given their index) until the text reaches `bytes`.
juce::String repeatUpTo (std::size_t bytes, const std::function<juce::String (int)>& piece)
{
    juce::MemoryOutputStream out;
    for (int i = 0; out.getDataSize() < bytes; ++i)
        out << piece (i);
    return out.toUTF8();
}

juce::String attribute (int i) { return " a" + juce::String (i) + "=\"\""; }

// The written state with `count` extra attributes on its root element.
juce::String extraRootAttributes (int count)
{
    juce::MemoryOutputStream attributes;
    for (int i = 0; i < count; ++i)
        attributes << attribute (i);
    return writtenStateText().replaceFirstOccurrenceOf ("<Plenvox", "<Plenvox" + attributes.toUTF8());
}

struct Shape
{
    std::string name;
    std::function<juce::String()> makeText;
};

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all {
        { "written state", [] { return writtenStateText(); } },
        { "16000 attributes on the root", [] { return extraRootAttributes (16000); } },
        { "32000 attributes on the root", [] { return extraRootAttributes (32000); } },
        { "100000 attributes on the root", [] { return extraRootAttributes (100000); } },
        { "1 MB: attributes on the root", [] {
              return declaration + "<Plenvox" + repeatUpTo (oneMegabyte - 40, attribute) + "/>"; } },
        { "1 MB: parameter elements", [] {
              return declaration + "<Plenvox>" + repeatUpTo (oneMegabyte - 60, [] (int i) {
                  return "<PARAM id=\"gain_1_1\" value=\"" + juce::String (i % 2 == 0 ? 3.0 : -3.0) + "\"/>"; }) + "</Plenvox>"; } },
        { "1 MB: empty elements", [] {
              return declaration + "<Plenvox>" + repeatUpTo (oneMegabyte - 60, [] (int) { return juce::String ("<a/>"); }) + "</Plenvox>"; } },
        { "1 MB: elements of 60 attributes", [] {
              juce::String element ("<PARAM");
              for (int i = 0; i < 60; ++i)
                  element << attribute (i);
              element << "/>";
              return declaration + "<Plenvox>" + repeatUpTo (oneMegabyte - 60, [&] (int) { return element; }) + "</Plenvox>"; } },
        { "1 MB: at every limit a state has", [] {
              // As many elements and attributes as a restore takes, every name new, values long.
              const auto padding = juce::String::repeatedString ("0", 305);
              juce::MemoryOutputStream children;
              for (int i = 0; i < ZeziruverezUzAudioProcessor::maxStateElements - 1; ++i)
                  children << "<PARAM id=\"gain_1_1\" value=\"" << (i % 2 == 0 ? "3." : "-3.") << padding << "\" x" << i << "=\""
                           << padding << "\" y" << i << "=\"" << padding << "\"/>";
              return declaration + "<Plenvox>" + children.toUTF8() + "</Plenvox>"; } },
        { "1 MB: one long value", [] {
              return declaration + "<Plenvox><PARAM id=\"gain_1_1\" value=\"" + juce::String::repeatedString ("1", (int) oneMegabyte - 100)
                     + "\"/></Plenvox>"; } },
        { "1 MB: text", [] {
              return declaration + "<Plenvox>" + juce::String::repeatedString ("x", (int) oneMegabyte - 60) + "</Plenvox>"; } },
        { "1 MB: one value of entities", [] {
              return declaration + "<Plenvox presetName=\"" + juce::String::repeatedString ("&amp;", (int) oneMegabyte / 5 - 20)
                     + "\"><PARAM id=\"gain_1_1\" value=\"3.0\"/></Plenvox>"; } },
    };
    return all;
}

std::map<std::string, std::size_t> sizes;

// Runs `restoreBlob` on a prepared processor of ours for one shape's blob.
template <typename Restore>
void runRestore (benchmark::State& state, Restore&& restoreBlob)
{
    const auto& shape = shapes()[(std::size_t) state.range (0)];
    const auto blob = envelope (shape.makeText());
    sizes[shape.name] = blob.getSize();

    ZeziruverezUzAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    for (auto _ : state)
        restoreBlob (processor, blob);

    state.SetLabel (shape.name);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) blob.getSize());
}

void restore (benchmark::State& state)
{
    runRestore (state, [] (ZeziruverezUzAudioProcessor& processor, const juce::MemoryBlock& blob)
                { processor.setStateInformation (blob.getData(), (int) blob.getSize()); });
}

void frameworkRestore (benchmark::State& state)
{
    runRestore (state, [] (ZeziruverezUzAudioProcessor& processor, const juce::MemoryBlock& blob)
                {
                    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
                        if (xml->hasTagName (processor.parameters.state.getType()))
                            processor.parameters.replaceState (juce::ValueTree::fromXml (*xml));
                });
}

struct ColdRun
{
    double milliseconds = -1.0;
    double megabytes = -1.0;
};

// One restore into a prepared processor in a fresh process (this program, run again with
// "--restore-cold" and the blob's file): its time, or -1 where it did not end within 20 s, and
// how far the child's own peak memory rose during it.
ColdRun restoreCold (const char* program, const juce::File& blobFile)
{
    ColdRun run;

    if (! plenvox::bench::runInFreshProcess (program, { "--restore-cold", blobFile.getFullPathName().toStdString() },
                                             &run, sizeof (run), 20))
        return {};

    return run;
}

// The child's side of restoreCold.
int runColdRestore (const char* path)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock blob;

    if (! juce::File (juce::String::fromUTF8 (path)).loadFileAsData (blob))
        return 1;

    ZeziruverezUzAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    ColdRun run;
    const plenvox::bench::PeakMemoryRise memory;
    const auto start = std::chrono::steady_clock::now();
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    run.milliseconds = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    run.megabytes = memory.megabytes();
    return plenvox::bench::reportToParent (&run, sizeof (run));
}

void printEntityFills (const char* program)
{
    constexpr std::size_t smallBytes = 256 * 1024, largeBytes = oneMegabyte;
    const auto blobFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("plenvox-bench-state-" + juce::String (::getpid()) + ".bin");

    std::printf ("\nStates of one piece repeated, cold restores (ms, the fastest of three), at %zu and %zu bytes of text (a time linear in the size grows %.1f times),\n"
                 "and the peak memory (MB) at 1 MB:\n",
                 smallBytes, largeBytes, (double) largeBytes / (double) smallBytes);
    std::printf ("%-18s %-8s %12s %12s %8s %8s\n", "piece", "as", "256 KiB", "1 MB", "ratio", "MB");

    for (const auto& fill : plenvox::bench::entityFills())
    {
        for (const auto inValue : { false, true })
        {
            ColdRun runs[2];

            for (const auto bytes : { smallBytes, largeBytes })
            {
                const auto text = inValue ? plenvox::bench::filledWith (declaration.toStdString() + "<Plenvox presetName=\"", fill.piece, "\"/>", bytes)
                                          : plenvox::bench::filledWith (declaration.toStdString() + "<Plenvox>", fill.piece, fill.textEnding + "</Plenvox>", bytes);
                const auto blob = envelope (juce::String::fromUTF8 (text.data(), (int) text.size()));
                blobFile.replaceWithData (blob.getData(), blob.getSize());
                runs[bytes == largeBytes] = plenvox::bench::fastestOf (3, [&] { return restoreCold (program, blobFile); });
            }

            std::printf ("%-18s %-8s", plenvox::bench::labelOf (fill, ! inValue).c_str(), inValue ? "value" : "text");

            for (const auto& run : runs)
                if (run.milliseconds >= 0)
                    std::printf (" %12.2f", run.milliseconds);
                else
                    std::printf (" %12s", "> 20000");

            if (runs[0].milliseconds > 0 && runs[1].milliseconds >= 0)
                std::printf (" %8.1f %8.1f\n", runs[1].milliseconds / runs[0].milliseconds, runs[1].megabytes);
            else
                std::printf (" %8s %8s\n", "-", "-");
        }
    }

    blobFile.deleteFile();
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto isPeer = run.benchmark_name().rfind ("frameworkRestore", 0) == 0;
            (isPeer ? peerMilliseconds : milliseconds)[run.report_label] = run.GetAdjustedRealTime();
        }
    }

    std::map<std::string, double> milliseconds, peerMilliseconds;
};
} // namespace

BENCHMARK (restore)->DenseRange (0, 11)->Unit (benchmark::kMillisecond)->MinTime (0.2);
BENCHMARK (frameworkRestore)->DenseRange (0, 11)->Unit (benchmark::kMillisecond)->MinTime (0.2);

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "--restore-cold")
        return runColdRestore (argv[2]);

    const plenvox::bench::ScopedScratchHome home ("plenvox-bench-home");

    if (! home.isReady())
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);
        benchmark::Shutdown();

        std::printf ("\n%-34s %12s %14s %16s %10s\n", "state", "bytes", "Plenvox (ms)", "framework (ms)", "speed-up");
        for (const auto& shape : shapes())
        {
            if (reporter.milliseconds.count (shape.name) == 0)
                continue;

            const auto ours = reporter.milliseconds[shape.name];
            std::printf ("%-34s %12zu %14.4f", shape.name.c_str(), sizes[shape.name], ours);

            if (const auto peer = reporter.peerMilliseconds.find (shape.name); peer != reporter.peerMilliseconds.end())
                std::printf (" %16.4f %10.2f\n", peer->second, peer->second / ours);
            else
                std::printf ("\n");
        }

        printEntityFills (argv[0]);
    }

    return 0;
}
