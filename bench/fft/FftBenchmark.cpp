// Times fftComplex against FFTW (single precision, in place, planned with FFTW_MEASURE before
// timing), KissFFT and juce::dsp::FFT: forward, inverse and a round trip (forward then inverse)
// at the sizes the convolver uses. Prints nanoseconds per transform and, at the end, our time as
// a ratio of each peer's (below 1 means we are faster).
//
// Every peer transforms the same random data. Values grow by up to N per unscaled transform,
// so every peer restores its block from the source every eighth iteration, starting small
// enough that nothing overflows or becomes subnormal in between.

#include "fft/FftComplex.h"
#include "fft/FftTwiddleTables.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>

#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int benchSizes[] = { 128, 512, 2048, 8192, 32768 };
const char* const peers[] = { "Plenvox", "FFTW", "KissFFT", "JUCE" };
const char* const operations[] = { "forward", "inverse", "roundtrip" };
constexpr int restoreInterval = 8;

std::vector<float> sourceBlock (int size)
{
    std::vector<float> block ((std::size_t) (2 * size));
    std::uint32_t state = 12345u;

    for (auto& v : block)
    {
        state = state * 1664525u + 1013904223u;
        v = ((float) (state >> 8) * (1.0f / 16777216.0f) - 0.5f) * 1.0e-6f;
    }

    return block;
}

void benchPlenvox (benchmark::State& state, int size, int operation)
{
    FftTwiddleTables::fill();
    const auto source = sourceBlock (size);
    auto block = source;
    int count = 0;

    for (auto _ : state)
    {
        if (++count == restoreInterval)
        {
            std::copy (source.begin(), source.end(), block.begin());
            count = 0;
        }

        if (operation != 1) fftComplex (block.data(), size, 0);
        if (operation != 0) fftComplex (block.data(), size, 1);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }
}

struct FftwBuffer
{
    explicit FftwBuffer (int size) : data (fftwf_alloc_complex ((std::size_t) size)) {}
    ~FftwBuffer() { fftwf_free (data); }
    fftwf_complex* data;
};

void benchFftw (benchmark::State& state, int size, int operation)
{
    const auto source = sourceBlock (size);
    FftwBuffer buffer (size);
    auto* floats = reinterpret_cast<float*> (buffer.data);

    // Planning with FFTW_MEASURE overwrites the buffer, so it happens before the data goes in.
    auto* forward = fftwf_plan_dft_1d (size, buffer.data, buffer.data, FFTW_FORWARD, FFTW_MEASURE);
    auto* inverse = fftwf_plan_dft_1d (size, buffer.data, buffer.data, FFTW_BACKWARD, FFTW_MEASURE);
    std::copy (source.begin(), source.end(), floats);
    int count = 0;

    for (auto _ : state)
    {
        if (++count == restoreInterval)
        {
            std::copy (source.begin(), source.end(), floats);
            count = 0;
        }

        if (operation != 1) fftwf_execute (forward);
        if (operation != 0) fftwf_execute (inverse);
        benchmark::DoNotOptimize (floats);
        benchmark::ClobberMemory();
    }

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
}

// Out of place, ping-pong between two buffers: the peers below copy into a temporary buffer
// (KissFFT allocates one per call) when asked to work in place, which would not be a fair
// comparison. transform (in, out, inverse) runs one transform.
template <typename Complex, typename Transform>
void benchOutOfPlace (benchmark::State& state, int size, int operation, Transform&& transform)
{
    const auto source = sourceBlock (size);
    std::vector<Complex> a ((std::size_t) size), b ((std::size_t) size);
    std::copy (source.begin(), source.end(), reinterpret_cast<float*> (a.data()));
    int count = 0;

    for (auto _ : state)
    {
        if (++count == restoreInterval)
        {
            std::copy (source.begin(), source.end(), reinterpret_cast<float*> (a.data()));
            count = 0;
        }

        if (operation == 0)       { transform (a.data(), b.data(), false); std::swap (a, b); }
        else if (operation == 1)  { transform (a.data(), b.data(), true);  std::swap (a, b); }
        else                      { transform (a.data(), b.data(), false); transform (b.data(), a.data(), true); }

        benchmark::DoNotOptimize (a.data());
        benchmark::ClobberMemory();
    }
}

void benchKiss (benchmark::State& state, int size, int operation)
{
    auto* forward = kiss_fft_alloc (size, 0, nullptr, nullptr);
    auto* inverse = kiss_fft_alloc (size, 1, nullptr, nullptr);

    benchOutOfPlace<kiss_fft_cpx> (state, size, operation, [&] (const kiss_fft_cpx* in, kiss_fft_cpx* out, bool isInverse)
    {
        kiss_fft (isInverse ? inverse : forward, in, out);
    });

    kiss_fft_free (forward);
    kiss_fft_free (inverse);
}

void benchJuce (benchmark::State& state, int size, int operation)
{
    juce::dsp::FFT fft (juce::roundToInt (std::log2 (size)));

    using Complex = juce::dsp::Complex<float>;
    benchOutOfPlace<Complex> (state, size, operation, [&] (const Complex* in, Complex* out, bool isInverse)
    {
        fft.perform (in, out, isInverse);
    });
}

std::string benchName (const char* peer, const char* operation, int size)
{
    return std::string (peer) + "/" + operation + "/" + std::to_string (size);
}

/** Prints the usual console report and keeps each benchmark's time for the summary. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (! run.error_occurred && run.run_type == Run::RT_Iteration)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();

        ConsoleReporter::ReportRuns (runs);
    }

    void printSummary() const
    {
        std::printf ("\nPlenvox time as a ratio of each peer's (below 1: Plenvox is faster)\n");
        std::printf ("%-10s %6s %12s %8s %8s %8s\n", "operation", "size", "Plenvox ns", "FFTW", "KissFFT", "JUCE");

        for (auto* operation : operations)
        {
            for (auto size : benchSizes)
            {
                const auto ours = find (benchName ("Plenvox", operation, size));
                std::printf ("%-10s %6d %12.0f", operation, size, ours);

                for (auto* peer : { "FFTW", "KissFFT", "JUCE" })
                {
                    const auto theirs = find (benchName (peer, operation, size));
                    std::printf (" %8.2f", theirs > 0 ? ours / theirs : 0.0);
                }

                std::printf ("\n");
            }
        }
    }

private:
    double find (const std::string& name) const
    {
        const auto it = nanoseconds.find (name);
        return it != nanoseconds.end() ? it->second : 0.0;
    }

    std::map<std::string, double> nanoseconds;
};
} // namespace

int main (int argc, char** argv)
{
    using BenchFunction = void (*) (benchmark::State&, int, int);
    const BenchFunction functions[] = { benchPlenvox, benchFftw, benchKiss, benchJuce };

    for (int operation = 0; operation < 3; ++operation)
        for (auto size : benchSizes)
            for (std::size_t peer = 0; peer < std::size (peers); ++peer)
                benchmark::RegisterBenchmark (benchName (peers[peer], operations[operation], size).c_str(),
                                              functions[peer], size, operation)
                    ->Unit (benchmark::kNanosecond);

    benchmark::Initialize (&argc, argv);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
