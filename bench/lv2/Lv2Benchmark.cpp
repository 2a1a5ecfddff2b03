// The whole plug-in through its built LV2 binary, in a small host of our own, beside the
// equalisers a Linux user would pick instead: x42 fil4 and LSP's parametric equaliser in its IIR
// and FIR modes, six filters each. All run in one process pinned to one core, round-robin: each
// pass runs every plug-in in turn over the same two seconds of noise, so that whatever else the
// machine does falls on all of them alike.
//
// Reported per rate and block size: the mean share of a core (CPU time of the thread over audio
// time) and the worst block as a share of its real-time budget, for each plug-in, and the ratios
// of ours to each peer. A block's time is the median of its passes (the input repeats, so the same
// block of every pass does the same work): a lone interrupt or page fault is not taken for the
// plug-in's work. Not part of CI; figures depend on the machine, the ratios much less.

#include "Lv2World.h"
#include "Lv2Instance.h"

#include "ScopedScratchHome.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const std::string plenvoxUri = PLENVOX_LV2_URI;
const std::string fil4Uri = "http://gareus.org/oss/lv2/fil4#stereo";
const std::string lspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

std::string plenvoxParameter (const std::string& id) { return plenvoxUri + ":" + id; }

float decibelsToGain (float db) { return std::pow (10.0f, 0.05f * db); }

// Six filters each, at comparable frequencies and gains. Ours at its defaults (section 1's three
// bands on both channels) and with both sections' six bands set, left/right.
struct Contender
{
    std::string name;
    std::string uri;
    std::vector<Lv2Instance::Setting> settings;
};

std::vector<Contender> makeContenders()
{
    struct Band { int section, band; float frequency; int type; float gain; };
    const Band bands[] { { 1, 1, 8000.0f, 1, 6.0f }, { 1, 2, 1000.0f, 2, -4.5f }, { 1, 3, 60.0f, 0, 8.0f },
                         { 2, 1, 12000.0f, 5, -3.0f }, { 2, 2, 2000.0f, 4, 10.0f }, { 2, 3, 120.0f, 3, -6.0f } };

    std::vector<Lv2Instance::Setting> sixBands { { plenvoxParameter ("process_A"), 0.0f }, { plenvoxParameter ("process_L"), 1.0f } };

    for (const auto& b : bands)
    {
        const auto suffix = "_" + std::to_string (b.section) + "_" + std::to_string (b.band);
        sixBands.push_back ({ plenvoxParameter ("frequency" + suffix), b.frequency });
        sixBands.push_back ({ plenvoxParameter ("type" + suffix), (float) b.type });
        sixBands.push_back ({ plenvoxParameter ("gain" + suffix), b.gain });
    }

    // fil4: its low shelf, four bells and high shelf, all on by default.
    const std::vector<Lv2Instance::Setting> fil4 { { "LSfreq", 60.0f }, { "LSgain", 8.0f },
                                                   { "freq1", 120.0f }, { "gain1", -6.0f },
                                                   { "freq2", 1000.0f }, { "gain2", -4.5f },
                                                   { "freq3", 2000.0f }, { "gain3", 10.0f },
                                                   { "freq4", 8000.0f }, { "gain4", 6.0f },
                                                   { "HSfreq", 12000.0f }, { "HSgain", -3.0f } };

    // LSP: six bell filters of sixteen (the others off); gains as linear factors.
    const auto lsp = [&] (float mode)
    {
        std::vector<Lv2Instance::Setting> s { { "mode", mode } };
        const float frequencies[] { 60.0f, 120.0f, 1000.0f, 2000.0f, 8000.0f, 12000.0f };
        const float gains[] { 8.0f, -6.0f, -4.5f, 10.0f, 6.0f, -3.0f };

        for (int i = 0; i < 6; ++i)
        {
            const auto n = std::to_string (i);
            s.push_back ({ "ft_" + n, 1.0f });
            s.push_back ({ "f_" + n, frequencies[i] });
            s.push_back ({ "g_" + n, decibelsToGain (gains[i]) });
        }

        return s;
    };

    return { { "Plenvox", plenvoxUri, {} },
             { "Plenvox six bands", plenvoxUri, sixBands },
             { "x42 fil4", fil4Uri, fil4 },
             { "LSP IIR", lspUri, lsp (0.0f) },
             { "LSP FIR", lspUri, lsp (1.0f) } };
}

struct Figures
{
    double meanPercent = 0.0, worstPercent = 0.0;
};

struct Configuration
{
    int rate, blockSize;
    bool operator< (const Configuration& o) const { return rate != o.rate ? rate < o.rate : blockSize < o.blockSize; }
};

std::map<Configuration, std::vector<Figures>> results; // per configuration, per contender
std::unique_ptr<Lv2World> world;

// CPU time of the calling thread: a block's own cost, without the time the scheduler gave other
// processes meanwhile.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

std::vector<float> makeNoise (std::size_t numSamples, std::uint32_t seed)
{
    std::vector<float> noise (numSamples);

    for (auto& x : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        x = 0.2f * (float) ((double) seed / 2147483648.0 - 1.0);
    }

    return noise;
}

constexpr int passes = 5;

void BM_RoundRobin (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto blocksPerPass = (int) std::ceil (2.0 * rate / blockSize);
    const auto budget = (double) blockSize / rate;
    const auto left = makeNoise ((size_t) (blocksPerPass * blockSize), 1);
    const auto right = makeNoise ((size_t) (blocksPerPass * blockSize), 2);
    const auto contenders = makeContenders();

    std::vector<std::unique_ptr<Lv2Instance>> plugins;

    try
    {
        for (const auto& c : contenders)
            plugins.push_back (std::make_unique<Lv2Instance> (*world, c.uri, (double) rate, blockSize, c.settings));
    }
    catch (const std::exception& e)
    {
        state.SkipWithError (e.what());
        return;
    }

    const auto runPass = [&] (Lv2Instance& plugin, double* blockTimes)
    {
        for (int k = 0; k < blocksPerPass; ++k)
        {
            const auto offset = (size_t) (k * blockSize);
            const auto start = threadSeconds();
            plugin.run (left.data() + offset, right.data() + offset);

            if (blockTimes != nullptr)
                blockTimes[k] = threadSeconds() - start;
        }
    };

    // times[contender][block][pass]
    std::vector<std::vector<std::array<double, passes>>> times (plugins.size(), std::vector<std::array<double, passes>> ((size_t) blocksPerPass));
    std::vector<double> passTimes ((size_t) blocksPerPass);

    for (auto _ : state)
    {
        // Warm-up: settings taken, responses and filters settled, caches and pages in use.
        for (auto& plugin : plugins)
            for (int p = 0; p < 2; ++p)
                runPass (*plugin, nullptr);

        // A plug-in that passes its input through or stays silent would be timed doing nothing.
        for (size_t c = 0; c < plugins.size(); ++c)
        {
            const auto* in = left.data() + left.size() - (size_t) blockSize;
            const auto* out = plugins[c]->getOutput (0);
            double energy = 0.0, change = 0.0;

            for (int i = 0; i < blockSize; ++i)
            {
                energy += (double) out[i] * out[i];
                change = std::max (change, (double) std::abs (out[i] - in[i]));
            }

            if (energy == 0.0 || change < 1.0e-4)
            {
                state.SkipWithError ((contenders[c].name + " is silent or passes its input through").c_str());
                return;
            }
        }

        // Our two settings must sound different, or the properties did not reach the bands.
        if (std::equal (plugins[0]->getOutput (0), plugins[0]->getOutput (0) + blockSize, plugins[1]->getOutput (0)))
        {
            state.SkipWithError ((contenders[1].name + " sounds like " + contenders[0].name + ": its settings did not take").c_str());
            return;
        }

        for (int p = 0; p < passes; ++p)
        {
            for (size_t i = 0; i < plugins.size(); ++i)
            {
                const auto c = (i + (size_t) p) % plugins.size(); // a different plug-in starts each pass
                runPass (*plugins[c], passTimes.data());

                for (int k = 0; k < blocksPerPass; ++k)
                    times[c][(size_t) k][(size_t) p] = passTimes[(size_t) k];
            }
        }
    }

    auto& figures = results[{ rate, blockSize }];
    figures.assign (plugins.size(), {});

    for (size_t c = 0; c < plugins.size(); ++c)
    {
        double total = 0.0, worst = 0.0;

        for (auto& block : times[c])
        {
            for (auto t : block)
                total += t;

            std::nth_element (block.begin(), block.begin() + passes / 2, block.end());
            worst = std::max (worst, block[passes / 2]);
        }

        figures[c].meanPercent = 100.0 * total / (passes * blocksPerPass * budget);
        figures[c].worstPercent = 100.0 * worst / budget;
        state.counters["mean% " + contenders[c].name] = figures[c].meanPercent;
        state.counters["worst% " + contenders[c].name] = figures[c].worstPercent;
    }
}

BENCHMARK (BM_RoundRobin)->Args ({ 48000, 64 })->Args ({ 48000, 512 })->Args ({ 96000, 64 })
    ->Iterations (1)->Unit (benchmark::kMillisecond);

// Pins the process to one core: the one it runs on now, or PLENVOX_BENCH_CPU.
int pinToOneCore()
{
    const char* chosen = std::getenv ("PLENVOX_BENCH_CPU");
    const auto cpu = chosen != nullptr ? std::atoi (chosen) : sched_getcpu();

    if (cpu < 0)
        return -1;

    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET ((size_t) cpu, &set);

    if (sched_setaffinity (0, sizeof (set), &set) != 0)
        return -1;

    return cpu;
}
} // namespace

int main (int argc, char** argv)
{
    // A HOME of its own also keeps plug-ins installed in the user's ~/.lv2 out of the run.
    const plenvox::bench::ScopedScratchHome home ("plenvox-lv2-bench");

    if (! home.isReady())
        return 1;

    const auto cpu = pinToOneCore();

    // As hosts do on their audio threads: denormals flushed to zero.
    _mm_setcsr (_mm_getcsr() | _MM_FLUSH_ZERO_ON | 0x0040u); // flush to zero, denormals are zero

    world = std::make_unique<Lv2World> (std::vector<std::string> { PLENVOX_LV2_BUNDLE });

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const auto contenders = makeContenders();
    std::printf ("\nPinned to CPU %d. Mean: %% of one core. Worst: the worst block, %% of its real-time budget.\n", cpu);
    std::printf ("%-6s %-5s", "rate", "block");

    for (const auto& c : contenders)
        std::printf (" %18s", c.name.c_str());

    std::printf ("\n");

    for (const auto& [configuration, figures] : results)
    {
        std::printf ("%-6d %-5d", configuration.rate, configuration.blockSize);

        for (const auto& f : figures)
            std::printf ("      %5.2f / %5.1f", f.meanPercent, f.worstPercent);

        std::printf ("\n");
    }

    std::printf ("\nRatios, ours over each peer (mean / worst block):\n%-6s %-5s %-18s", "rate", "block", "ours");

    for (size_t p = 2; p < contenders.size(); ++p)
        std::printf (" %16s", contenders[p].name.c_str());

    std::printf ("\n");

    for (const auto& [configuration, figures] : results)
    {
        for (size_t ours = 0; ours < 2; ++ours)
        {
            std::printf ("%-6d %-5d %-18s", configuration.rate, configuration.blockSize, contenders[ours].name.c_str());

            for (size_t p = 2; p < figures.size(); ++p)
                std::printf ("    %5.2f / %5.2f", figures[ours].meanPercent / figures[p].meanPercent,
                             figures[ours].worstPercent / figures[p].worstPercent);

            std::printf ("\n");
        }
    }

    world.reset();
    return 0;
}
