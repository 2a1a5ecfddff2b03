#include "engine/UniformConvolver.h"

#include "engine/FlushTiny.h"
#include "fft/FftComplex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define PLENVOX_ENGINE_SSE2 1
#else
 #define PLENVOX_ENGINE_SSE2 0
#endif

namespace plenvox
{
namespace
{
constexpr float silenceThreshold = 1.0e-12f;     // input block: below this, no transform
constexpr float partitionThreshold = 1.0e-15f;   // response partition: below this, skipped

//==============================================================================
/** y[j] = sum over k < n of reversed[k]·x[j + 1 + k] for j from first to count - 1, x holding
    n + count samples. Every output is summed in the order of k, so every path below gives the
    same bits, and the result does not depend on how the input was cut into blocks.
*/
void convolveDirectScalar (const double* reversed, int n, const double* x, float* y, int first, int count) noexcept
{
    for (int j = first; j < count; ++j)
    {
        double sum = 0.0;

        for (int k = 0; k < n; ++k)
            sum += reversed[k] * x[j + 1 + k];

        y[j] = (float) sum;
    }
}

#if PLENVOX_ENGINE_SSE2
/** Eight outputs at a time in four independent sums; returns the number of outputs done. */
int convolveDirectSse2 (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    int j = 0;

    for (; j + 8 <= count; j += 8)
    {
        auto s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
        const auto* xj = x + j + 1;

        for (int k = 0; k < n; ++k)
        {
            const auto h = _mm_set1_pd (reversed[k]);
            s0 = _mm_add_pd (s0, _mm_mul_pd (h, _mm_loadu_pd (xj + k)));
            s1 = _mm_add_pd (s1, _mm_mul_pd (h, _mm_loadu_pd (xj + k + 2)));
            s2 = _mm_add_pd (s2, _mm_mul_pd (h, _mm_loadu_pd (xj + k + 4)));
            s3 = _mm_add_pd (s3, _mm_mul_pd (h, _mm_loadu_pd (xj + k + 6)));
        }

        _mm_storeu_ps (y + j,     _mm_movelh_ps (_mm_cvtpd_ps (s0), _mm_cvtpd_ps (s1)));
        _mm_storeu_ps (y + j + 4, _mm_movelh_ps (_mm_cvtpd_ps (s2), _mm_cvtpd_ps (s3)));
    }

    return j;
}
#endif

#if PLENVOX_ENGINE_SSE2 && defined(__GNUC__)
 #define PLENVOX_ENGINE_AVX 1
 #include <immintrin.h>

/** The same sums with four doubles per register, sixteen outputs at a time, for processors that
    have AVX (checked at run time; the build itself targets the x86-64 baseline). No fused
    multiply-add, so the bits are those of the other paths.
*/
__attribute__ ((target ("avx")))
int convolveDirectAvx (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    int j = 0;

    for (; j + 16 <= count; j += 16)
    {
        auto s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd(), s2 = _mm256_setzero_pd(), s3 = _mm256_setzero_pd();
        const auto* xj = x + j + 1;

        for (int k = 0; k < n; ++k)
        {
            const auto h = _mm256_broadcast_sd (reversed + k);
            s0 = _mm256_add_pd (s0, _mm256_mul_pd (h, _mm256_loadu_pd (xj + k)));
            s1 = _mm256_add_pd (s1, _mm256_mul_pd (h, _mm256_loadu_pd (xj + k + 4)));
            s2 = _mm256_add_pd (s2, _mm256_mul_pd (h, _mm256_loadu_pd (xj + k + 8)));
            s3 = _mm256_add_pd (s3, _mm256_mul_pd (h, _mm256_loadu_pd (xj + k + 12)));
        }

        _mm_storeu_ps (y + j,      _mm256_cvtpd_ps (s0));
        _mm_storeu_ps (y + j + 4,  _mm256_cvtpd_ps (s1));
        _mm_storeu_ps (y + j + 8,  _mm256_cvtpd_ps (s2));
        _mm_storeu_ps (y + j + 12, _mm256_cvtpd_ps (s3));
    }

    return j;
}

bool processorHasAvx() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx") != 0;
    return hasAvx;
}
#else
 #define PLENVOX_ENGINE_AVX 0
#endif

void convolveDirect (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    int done = 0;

   #if PLENVOX_ENGINE_AVX
    if (processorHasAvx())
        done = convolveDirectAvx (reversed, n, x, y, count);
   #endif

   #if PLENVOX_ENGINE_SSE2
    done += convolveDirectSse2 (reversed, n, x + done, y + done, count - done);
   #endif

    convolveDirectScalar (reversed, n, x, y, done, count);
}

//==============================================================================
constexpr int maxPairsPerPass = 8;

/** acc (+)= sum over p < count of a[p]·b[p] (count at most maxPairsPerPass), element by element
    over numFloats / 2 interleaved complex values: numFloats a multiple of 8, every pointer 16-byte
    aligned. The sum replaces acc unless addToAcc is set.
*/
void multiplyAccumulate (float* acc, const float* const* a, const float* const* b, int count, int numFloats, bool addToAcc) noexcept
{
   #if PLENVOX_ENGINE_SSE2
    const auto negateReal = _mm_castsi128_ps (_mm_set_epi32 (0, (int) 0x80000000, 0, (int) 0x80000000));

    const auto product = [negateReal] (__m128 x, __m128 w) noexcept
    {
        // (xr·wr - xi·wi, xr·wi + xi·wr) for two complex values at once
        const auto xRe = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0));
        const auto xIm = _mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 1, 1));
        const auto wSwapped = _mm_shuffle_ps (w, w, _MM_SHUFFLE (2, 3, 0, 1));
        return _mm_add_ps (_mm_mul_ps (xRe, w), _mm_xor_ps (_mm_mul_ps (xIm, wSwapped), negateReal));
    };

    for (int i = 0; i < numFloats; i += 8)
    {
        auto sum0 = addToAcc ? _mm_load_ps (acc + i) : _mm_setzero_ps();
        auto sum1 = addToAcc ? _mm_load_ps (acc + i + 4) : _mm_setzero_ps();

        for (int p = 0; p < count; ++p)
        {
            sum0 = _mm_add_ps (sum0, product (_mm_load_ps (a[p] + i),     _mm_load_ps (b[p] + i)));
            sum1 = _mm_add_ps (sum1, product (_mm_load_ps (a[p] + i + 4), _mm_load_ps (b[p] + i + 4)));
        }

        _mm_store_ps (acc + i, sum0);
        _mm_store_ps (acc + i + 4, sum1);
    }
   #else
    for (int i = 0; i < numFloats; i += 2)
    {
        float re = addToAcc ? acc[i] : 0.0f;
        float im = addToAcc ? acc[i + 1] : 0.0f;

        for (int p = 0; p < count; ++p)
        {
            const auto xr = a[p][i], xi = a[p][i + 1], wr = b[p][i], wi = b[p][i + 1];
            re += xr * wr - xi * wi;
            im += xr * wi + xi * wr;
        }

        acc[i] = re;
        acc[i + 1] = im;
    }
   #endif
}
} // namespace

//==============================================================================
void UniformConvolver::loadPart (const ImpulseSet& response, int keptChannels, int partOffset, int partLength, int newFftSize) noexcept
{
    *this = UniformConvolver();

    impulseChannels = std::clamp (keptChannels, 1, std::min (maxChannels, response.getNumChannels()));
    fftSize = newFftSize;
    offset = std::max (partOffset, 0);
    impulseLength = std::max (0, std::min (response.getLength() - offset, partLength));

    const bool loaded = fftSize == 0 ? loadDirect (response) : loadFft (response);

    if (! loaded)
    {
        for (auto& b : impulse)       b.resize (0, true);
        for (auto& b : impulseFlags)  b.resize (0, true);
        impulseMissing = true;
    }
}

bool UniformConvolver::loadDirect (const ImpulseSet& response) noexcept
{
    for (int k = 0; k < impulseChannels; ++k)
    {
        const auto n = impulseLength;
        directLength[k] = n;

        if (n < 1)
            continue;

        if (! impulse[k].resizeFloats (2 * n, false))
            return false;

        const auto* h = response.getChannel (k);
        auto* reversed = reinterpret_cast<double*> (impulse[k].getFloats());

        for (int m = 0; m < n; ++m)
            reversed[n - 1 - m] = (double) h[m];
    }

    return true;
}

bool UniformConvolver::loadFft (const ImpulseSet& response) noexcept
{
    if (fftSize < 128 || fftSize > 32768 || (fftSize & (fftSize - 1)) != 0)
        return false;

    const auto n = fftSize;
    const auto h = n / 2;
    numPartitions = (impulseLength + h - 1) / h;
    const auto scale = 1.0f / (float) n;

    for (int k = 0; k < impulseChannels; ++k)
    {
        if (! impulse[k].resizeFloats (numPartitions * 2 * n, false) || ! impulseFlags[k].setSize (numPartitions, false))
            return false;

        const auto* re = response.getChannel (k) + offset;
        const auto* im = k + 1 < impulseChannels ? response.getChannel (k + 1) + offset : nullptr;
        auto* flags = static_cast<unsigned char*> (impulseFlags[k].getData());

        for (int p = 0; p < numPartitions; ++p)
        {
            auto* spectrum = impulse[k].getFloats() + (std::size_t) p * 2 * (std::size_t) n;
            std::memset (spectrum, 0, sizeof (float) * 2 * (std::size_t) n);

            const auto start = p * h;
            const auto count = std::min (h, impulseLength - start);
            float peakRe = 0.0f, peakIm = 0.0f;

            for (int j = 0; j < count; ++j)
            {
                peakRe = std::max (peakRe, std::abs (re[start + j]));
                spectrum[2 * j] = flushTiny (re[start + j] * scale);

                if (im != nullptr)
                {
                    peakIm = std::max (peakIm, std::abs (im[start + j]));
                    spectrum[2 * j + 1] = flushTiny (im[start + j] * scale);
                }
            }

            flags[p] = peakRe > partitionThreshold ? 2 : (peakIm > partitionThreshold ? 1 : 0);

            if (flags[p] != 0)
                fftComplex (spectrum, n, 0);
        }
    }

    return true;
}

//==============================================================================
void UniformConvolver::add (const float* const* inputs, int numSamples, int newNumChannels) noexcept
{
    newNumChannels = std::clamp (newNumChannels, 0, maxChannels);

    if (newNumChannels != numChannels)
        configureChannels (newNumChannels);

    if (numSamples <= 0)
        return;

    if (impulseMissing)
    {
        // This part of the response is lost: its share of the output is silence.
        for (int c = 0; c < numChannels; ++c)
            output[c].append (nullptr, numSamples);

        return;
    }

    if (fftSize == 0)
        addDirect (inputs, numSamples);
    else
        addFft (inputs, numSamples);
}

void UniformConvolver::configureChannels (int newNumChannels) noexcept
{
    const auto oldNumChannels = numChannels;
    numChannels = newNumChannels;

    for (int c = 0; c < maxChannels; ++c)
    {
        if (c < numChannels)
        {
            if (c < oldNumChannels)
                continue;   // a channel that goes on running keeps its state

            // A new channel starts from silence, level with channel 0 when that one is running:
            // as much output and as much queued input, and the same ring position, so that the
            // two stay paired in one transform.
            output[c].reset();
            history[c].reset();
            input[c].clear();

            if (fftSize != 0 && ! impulseMissing && ! configureFftChannel (c))
                continue;

            if (c > 0)
            {
                output[c].append (nullptr, output[0].available());
                input[c].append (nullptr, input[0].getQueuedBytes());
                ringPos[c] = ringPos[0];
            }
            else
            {
                ringPos[c] = 0;
            }
        }
        else
        {
            output[c].release();
            history[c].release();
            input[c].clear();
            spectra[c].resize (0, true);
            spectraFlags[c].resize (0, true);
            overlap[c].resize (0, true);
        }
    }
}

bool UniformConvolver::configureFftChannel (int c) noexcept
{
    const auto n = fftSize;
    const auto ok = numPartitions > 0
                 && accumulator.resizeFloats (4 * n, false)
                 && spectra[c].resizeFloats (numPartitions * 2 * n, true)
                 && spectraFlags[c].setSize (numPartitions, true)
                 && overlap[c].resizeFloats (n / 2, true);

    if (! ok)
    {
        spectra[c].resize (0, true);
        spectraFlags[c].resize (0, true);
        overlap[c].resize (0, true);
        return false;
    }

    std::memset (spectra[c].getFloats(), 0, sizeof (float) * 2 * (std::size_t) n * (std::size_t) numPartitions);
    std::memset (spectraFlags[c].getData(), 0, (std::size_t) numPartitions);
    std::memset (overlap[c].getFloats(), 0, sizeof (float) * (std::size_t) (n / 2));
    return true;
}

bool UniformConvolver::isConfigured (int c) const noexcept
{
    return spectra[c].size() > 0 && overlap[c].size() > 0 && spectraFlags[c].size() == numPartitions;
}

//==============================================================================
void UniformConvolver::addDirect (const float* const* inputs, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = inputs != nullptr ? inputs[c] : nullptr;
        const auto n = directLength[responseChannelFor (c)];

        if (n == 0)
        {
            // An empty response passes its input through.
            output[c].append (in, numSamples);
            continue;
        }

        auto& past = history[c];

        if (past.available() < n)
            past.append (nullptr, n - past.available());

        if (past.available() < n || ! past.append (in, numSamples))
            continue;

        auto* y = output[c].appendZeros (numSamples);

        if (y == nullptr)
        {
            past.discardNewest (numSamples);
            continue;
        }

        // The last n + numSamples input samples, in double precision.
        const auto span = n + numSamples;

        if (directScratch.resizeFloats (2 * span, false))
        {
            const auto* x = past.readPointer() + (past.available() - span);
            auto* xd = reinterpret_cast<double*> (directScratch.getFloats());

            for (int i = 0; i < span; ++i)
                xd[i] = (double) x[i];

            convolveDirect (reinterpret_cast<const double*> (impulse[responseChannelFor (c)].getFloats()), n, xd, y, numSamples);
        }

        past.advance (past.available() - n);
    }
}

void UniformConvolver::addFft (const float* const* inputs, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (isConfigured (c))
            input[c].append (inputs != nullptr ? inputs[c] : nullptr, numSamples * (int) sizeof (float));
}

//==============================================================================
void UniformConvolver::fill (int target) noexcept
{
    if (fftSize == 0 || impulseMissing)
        return;

    const auto blockBytes = fftSize / 2 * (int) sizeof (float);

    for (int c = 0; c < numChannels; ++c)
    {
        if (! isConfigured (c))
            continue;

        const bool paired = impulseChannels == 1
                         && c + 1 < numChannels
                         && isConfigured (c + 1)
                         && input[c].getQueuedBytes() == input[c + 1].getQueuedBytes()
                         && output[c].available() == output[c + 1].available();

        while (output[c].available() < target && input[c].getQueuedBytes() >= blockBytes)
            if (! computeBlock (c, paired))
                break;

        if (paired)
            ++c;
    }
}

bool UniformConvolver::computeBlock (int c, bool paired) noexcept
{
    const auto n = fftSize;
    const auto h = n / 2;

    // Room for the block's output first, so that a failed growth consumes no input.
    auto* out0 = output[c].appendZeros (h);

    if (out0 == nullptr)
        return false;

    float* out1 = nullptr;

    if (paired && (out1 = output[c + 1].appendZeros (h)) == nullptr)
    {
        output[c].discardNewest (h);
        return false;
    }

    auto pos = ringPos[c] + 1;

    if (pos == numPartitions)
        pos = 0;

    ringPos[c] = pos;

    if (paired)
        ringPos[c + 1] = pos;

    // Input block, flushed, into the ring slot: the first channel in the real part, the second
    // (when paired) in the imaginary part.
    auto* acc = accumulator.getFloats();
    auto* staging = acc + 2 * n;
    input[c].peek (staging, h * (int) sizeof (float));
    input[c].advance (h * (int) sizeof (float));

    if (paired)
    {
        input[c + 1].peek (staging + h, h * (int) sizeof (float));
        input[c + 1].advance (h * (int) sizeof (float));
    }

    auto* slot = spectra[c].getFloats() + (std::size_t) pos * 2 * (std::size_t) n;
    bool silent = true;

    for (int k = 0; k < h; ++k)
    {
        const auto re = flushTiny (staging[k]);
        const auto im = paired ? flushTiny (staging[h + k]) : 0.0f;
        slot[2 * k] = re;
        slot[2 * k + 1] = im;
        silent = silent && std::abs (re) <= silenceThreshold && std::abs (im) <= silenceThreshold;
    }

    auto* slotFlags = static_cast<unsigned char*> (spectraFlags[c].getData());
    slotFlags[pos] = silent ? 0 : 2;

    // Forward transform
    if (! silent)
    {
        std::memset (slot + n, 0, sizeof (float) * (std::size_t) n);
        fftComplex (slot, n, 0);
    }

    // Multiply-accumulate: partition j with the input spectrum j blocks old.
    const auto r = responseChannelFor (c);
    const auto* partitionFlags = static_cast<const unsigned char*> (impulseFlags[r].getData());
    const auto* ringBase = spectra[c].getFloats();
    const auto* impulseBase = impulse[r].getFloats();
    const float* slotsUsed[maxPairsPerPass];
    const float* partitionsUsed[maxPairsPerPass];
    int numUsed = 0;
    bool accumulated = false;

    for (int j = 0; j < numPartitions; ++j)
    {
        auto hp = pos - j;

        if (hp < 0)
            hp += numPartitions;

        if (partitionFlags[j] < 2 || slotFlags[hp] == 0)
            continue;

        slotsUsed[numUsed] = ringBase + (std::size_t) hp * 2 * (std::size_t) n;
        partitionsUsed[numUsed] = impulseBase + (std::size_t) j * 2 * (std::size_t) n;

        if (++numUsed == maxPairsPerPass)
        {
            multiplyAccumulate (acc, slotsUsed, partitionsUsed, numUsed, 2 * n, accumulated);
            accumulated = true;
            numUsed = 0;
        }
    }

    if (numUsed > 0)
    {
        multiplyAccumulate (acc, slotsUsed, partitionsUsed, numUsed, 2 * n, accumulated);
        accumulated = true;
    }

    // Inverse transform, skipped when nothing was accumulated.
    if (accumulated)
        fftComplex (acc, n, 1);
    else
        std::memset (acc, 0, sizeof (float) * 2 * (std::size_t) n);

    // Overlap-add: the first half of the result completes this block's output, the second half
    // waits for the next block.
    auto* tail0 = overlap[c].getFloats();

    for (int k = 0; k < h; ++k)
    {
        out0[k] = acc[2 * k] + tail0[k];
        tail0[k] = acc[2 * (h + k)];
    }

    if (paired)
    {
        auto* tail1 = overlap[c + 1].getFloats();

        for (int k = 0; k < h; ++k)
        {
            out1[k] = acc[2 * k + 1] + tail1[k];
            tail1[k] = acc[2 * (h + k) + 1];
        }
    }

    return true;
}
} // namespace plenvox
