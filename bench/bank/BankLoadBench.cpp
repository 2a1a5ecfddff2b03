// Loading the embedded bank (ResponseBank::loadAll) at four host rates, beside its peer, the plain
// framework path (value tree, JUCE's base-64 and FLAC readers, a resampler per response), and the
// stages of loading on their own: XML parsing, base-64, FLAC decoding, resampling. A summary of
// the peer's time over ours follows the table.

#include "helpers/ReferenceBankLoader.h"

#include "engine/FlacResponseDecoder.h"
#include "common/MemoryBlockBase64.h"
#include "engine/ResponseBank.h"

#include <PlenvoxBinaryData.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>

namespace
{
// Host rates, picked by each load benchmark's argument: DenseRange (0, 3) below passes the indices
// 0 to 3, and printSummary walks the same indices, so the two must stay the same length.
const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// Builds a new ResponseBank on every iteration, so each timed pass pays for a whole load at the
// chosen rate rather than reusing a filled bank.
void loadAll (benchmark::State& state)
{
    const auto rate = rates[state.range (0)];
    for (auto _ : state)
    {
        plenvox::ResponseBank bank (rate);
        bank.loadAll();
        benchmark::DoNotOptimize (bank.getResponses().size());
    }
    state.SetLabel (std::to_string ((int) rate) + " Hz");
}

// The peer path: the same embedded XML and byte count, loaded at the same rate through the
// reference loader, so both rows of one rate read identical input.
void referenceLoad (benchmark::State& state)
{
    const auto rate = rates[state.range (0)];
    for (auto _ : state)
    {
        auto map = plenvox::test::loadReferenceBank (PlenvoxBinaryData::responses_xml, (size_t) PlenvoxBinaryData::responses_xmlSize, rate);
        benchmark::DoNotOptimize (map.size());
    }
    state.SetLabel (std::to_string ((int) rate) + " Hz");
}

// Wraps the embedded bytes as an ASCII string of exactly responses_xmlSize characters and parses
// it into an element tree owned by the returned pointer.
std::unique_ptr<juce::XmlElement> parseEmbedded()
{
    return juce::XmlDocument::parse (juce::String (juce::CharPointer_ASCII (PlenvoxBinaryData::responses_xml),
                                                   (size_t) PlenvoxBinaryData::responses_xmlSize));
}

// Visits only elements four levels below the root (band, frequency, type, response) and hands each
// one's audio64 attribute to fn; elements at any other depth are not visited.
template <typename Fn>
void forEachPayload (const juce::XmlElement& root, Fn&& fn)
{
    for (const auto* band : root.getChildIterator())
        for (const auto* frequency : band->getChildIterator())
            for (const auto* type : frequency->getChildIterator())
                for (const auto* response : type->getChildIterator())
                    fn (response->getStringAttribute ("audio64"));
}

// The returned tree is destroyed inside each iteration, so freeing it is timed along with the
// parse.
void stageParseXml (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (parseEmbedded());
}

// The tree is parsed once before timing, so each iteration measures only the base-64 decoding of
// every payload into one shared vector.
void stageBase64 (benchmark::State& state)
{
    const auto xml = parseEmbedded();
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        forEachPayload (*xml, [&] (const juce::String& text) {
            plenvox::MemoryBlockBase64::decode (text.toRawUTF8(), text.getNumBytesAsUTF8(), bytes);
            benchmark::DoNotOptimize (bytes.data());
        });
}

// Payloads are base-64 decoded once before timing, so the loop measures FLAC decoding alone, with
// one decoder and one output buffer used for every stream.
void stageFlac (benchmark::State& state)
{
    const auto xml = parseEmbedded();
    std::vector<std::vector<uint8_t>> streams;
    forEachPayload (*xml, [&] (const juce::String& text) {
        streams.emplace_back();
        plenvox::MemoryBlockBase64::decode (text.toRawUTF8(), text.getNumBytesAsUTF8(), streams.back());
    });

    plenvox::FlacResponseDecoder decoder;
    juce::AudioBuffer<float> samples;
    for (auto _ : state)
        for (const auto& s : streams)
        {
            decoder.decode (s.data(), s.size(), samples);
            benchmark::DoNotOptimize (samples.getReadPointer (0));
        }
}

// Fills 2304 samples with a repeating ramp in [-0.5, 0.5), for example i = 1 gives 919 / 1000 -
// 0.5 = 0.419, then halves it 792 times per iteration: a ratio of 2.0 turns 2304 source samples
// into 1152 output samples.
void stageResample48k (benchmark::State& state)
{
    juce::AudioBuffer<float> source (1, 2304), block (1, 8192), out (1, 1152);
    for (int i = 0; i < 2304; ++i)
        source.setSample (0, i, (float) ((i * 7919) % 1000) / 1000.0f - 0.5f);

    for (auto _ : state)
        for (int response = 0; response < 792; ++response)
        {
            // A new source and resampler per response, so each one starts from empty filter state.
            juce::MemoryAudioSource memory (source, false, false);
            juce::ResamplingAudioSource resampler (&memory, false, 1);
            resampler.setResamplingRatio (2.0);
            resampler.prepareToPlay (8192, 48000.0);
            juce::AudioSourceChannelInfo info (&block, 0, 1152);
            resampler.getNextAudioBlock (info);
            out.copyFrom (0, 0, block, 0, 0, 1152);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }
}

// Keeps each run's time so that the summary can set ours beside the peer's.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Converts each iteration run's adjusted real time to milliseconds: the multiplier gives
    // nanoseconds, and 1.0e-6 turns those into milliseconds, so 2.5 in kMillisecond gives 2.5 ×
    // 1.0e6 × 1.0e-6 = 2.5. Aggregate runs are skipped.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime() * 1.0e-6 * multiplier (run.time_unit);
        ConsoleReporter::ReportRuns (runs);
    }

    void printSummary() const
    {
        std::cout << "\nloadAll against the plain framework path (peer time / our time):\n";
        for (int i = 0; i < (int) std::size (rates); ++i)
        {
            const auto ours = find ("loadAll/" + std::to_string (i));
            const auto peer = find ("referenceLoad/" + std::to_string (i));
            // A rate is left out of the summary when either benchmark did not run, since find then
            // returns 0.
            if (ours > 0.0 && peer > 0.0)
                std::cout << "  " << (int) rates[i] << " Hz: ours " << ours << " ms, peer " << peer << " ms, ratio " << peer / ours << "\n";
        }
    }

private:
    // Factor from the run's time unit to nanoseconds.
    static double multiplier (benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond:  return 1.0;
            case benchmark::kMicrosecond: return 1.0e3;
            case benchmark::kMillisecond: return 1.0e6;
            case benchmark::kSecond:      return 1.0e9;
        }
        return 1.0;
    }

    // Returns the time of the first name, in the map's alphabetical order, that starts with
    // prefix; 0 means no such run.
    double find (const std::string& prefix) const
    {
        for (const auto& [name, ms] : milliseconds)
            if (name.rfind (prefix, 0) == 0)
                return ms;
        return 0.0;
    }

    std::map<std::string, double> milliseconds;
};
} // namespace

BENCHMARK (loadAll)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (referenceLoad)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (stageParseXml)->Unit (benchmark::kMillisecond);
BENCHMARK (stageBase64)->Unit (benchmark::kMillisecond);
BENCHMARK (stageFlac)->Unit (benchmark::kMillisecond);
BENCHMARK (stageResample48k)->Unit (benchmark::kMillisecond);

// The reporter is passed in so that run times are recorded; the summary is printed only after
// every selected benchmark has finished.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
