#include "engine/UniformConvolver.h"

#include "engine/FlushTiny.h"
#include "fft/FftComplex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define PLENVOX_ENGINE_SSE2 1
#else
 #define PLENVOX_ENGINE_SSE2 0
#endif

// AVX paths are compiled for their own functions only and chosen at run time.
#if PLENVOX_ENGINE_SSE2 && defined(__GNUC__)
 #include <immintrin.h>
 #define PLENVOX_ENGINE_AVX 1
#else
 #define PLENVOX_ENGINE_AVX 0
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

#if PLENVOX_ENGINE_AVX

/** The same sums with four doubles per register, for processors that have AVX (checked at run
    time; the build itself targets the x86-64 baseline), numSums registers of sums at a time:
    eight (32 outputs) while they last, then four (16 outputs). An addition delivers its result
    several cycles after it starts, so with only four running sums the arithmetic units would sit
    waiting on their own results. Returns the index after the last output done.
*/
template <std::size_t numSums>
__attribute__ ((target ("avx")))
int convolveDirectAvxRun (const double* reversed, int n, const double* x, float* y, int first, int count) noexcept
{
    constexpr int width = 4 * (int) numSums;
    int j = first;

    for (; j + width <= count; j += width)
    {
        __m256d s[numSums];

        for (auto& sum : s)
            sum = _mm256_setzero_pd();

        for (int k = 0; k < n; ++k)
        {
            const auto h = _mm256_broadcast_sd (reversed + k);
            const auto* xk = x + j + 1 + k;

            for (std::size_t r = 0; r < numSums; ++r)
                s[r] = _mm256_add_pd (s[r], _mm256_mul_pd (h, _mm256_loadu_pd (xk + 4 * r)));
        }

        for (std::size_t r = 0; r < numSums; ++r)
            _mm_storeu_ps (y + j + 4 * r, _mm256_cvtpd_ps (s[r]));
    }

    return j;
}

/** The same with fused multiply-adds. A product of two floats is exact in double precision, so
    rounding h·x + s once gives the same bits as rounding the product (exactly) and then the sum:
    the result is bit for bit that of the other paths, at half the arithmetic.
*/
template <std::size_t numSums>
__attribute__ ((target ("avx,fma")))
int convolveDirectFmaRun (const double* reversed, int n, const double* x, float* y, int first, int count) noexcept
{
    constexpr int width = 4 * (int) numSums;
    int j = first;

    for (; j + width <= count; j += width)
    {
        __m256d s[numSums];

        for (auto& sum : s)
            sum = _mm256_setzero_pd();

        for (int k = 0; k < n; ++k)
        {
            const auto h = _mm256_broadcast_sd (reversed + k);
            const auto* xk = x + j + 1 + k;

            for (std::size_t r = 0; r < numSums; ++r)
                s[r] = _mm256_fmadd_pd (h, _mm256_loadu_pd (xk + 4 * r), s[r]);
        }

        for (std::size_t r = 0; r < numSums; ++r)
            _mm_storeu_ps (y + j + 4 * r, _mm256_cvtpd_ps (s[r]));
    }

    return j;
}

int convolveDirectAvx (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    return convolveDirectAvxRun<4> (reversed, n, x, y, convolveDirectAvxRun<8> (reversed, n, x, y, 0, count), count);
}

int convolveDirectFma (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    return convolveDirectFmaRun<4> (reversed, n, x, y, convolveDirectFmaRun<8> (reversed, n, x, y, 0, count), count);
}

// What the processor offers, read once when the library loads rather than on the audio thread.
const bool processorHasAvx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

const bool processorHasFma = processorHasAvx && __builtin_cpu_supports ("fma") != 0;
const bool processorHasAvx2 = processorHasAvx && __builtin_cpu_supports ("avx2") != 0;
#endif

void convolveDirect (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    int done = 0;

   #if PLENVOX_ENGINE_AVX
    if (processorHasFma)
        done = convolveDirectFma (reversed, n, x, y, count);
    else if (processorHasAvx)
        done = convolveDirectAvx (reversed, n, x, y, count);
   #endif

   #if PLENVOX_ENGINE_SSE2
    done += convolveDirectSse2 (reversed, n, x + done, y + done, count - done);
   #endif

    convolveDirectScalar (reversed, n, x, y, done, count);
}

//==============================================================================
constexpr int maxPairsPerPass = 8;

/** Spectra enter the multiply-accumulate in a split layout: each group of 16 complex values (32
    floats) holds its 16 real parts and then its 16 imaginary parts, so that a complex product is
    four plain products and two sums on whole registers, with no shuffling. Within a group the
    values are in the order 0 1 8 9, 2 3 10 11, 4 5 12 13, 6 7 14 15: the order in which one shuffle
    per four floats takes them apart, whatever the register width. n (complex values) is a
    multiple of 16 for every engine.
*/
constexpr int groupFloats = 32;

#if PLENVOX_ENGINE_AVX
/** The shuffles below work within each 128-bit lane, so on 256-bit registers they pair the same
    four-float pieces as on 128-bit ones and give the same layout, two pieces at a time.
*/
__attribute__ ((target ("avx")))
void splitComplexAvx (float* data, int n) noexcept
{
    for (auto* group = data; group < data + 2 * n; group += groupFloats)
    {
        __m256 chunk[4];

        for (int q = 0; q < 4; ++q)
            chunk[q] = _mm256_loadu_ps (group + 8 * q);

        for (int q = 0; q < 2; ++q)
        {
            _mm256_storeu_ps (group + 8 * q,      _mm256_shuffle_ps (chunk[q], chunk[2 + q], _MM_SHUFFLE (2, 0, 2, 0)));
            _mm256_storeu_ps (group + 16 + 8 * q, _mm256_shuffle_ps (chunk[q], chunk[2 + q], _MM_SHUFFLE (3, 1, 3, 1)));
        }
    }
}

__attribute__ ((target ("avx")))
void interleaveComplexAvx (float* data, int n) noexcept
{
    for (auto* group = data; group < data + 2 * n; group += groupFloats)
    {
        __m256 re[2], im[2];

        for (int q = 0; q < 2; ++q)
        {
            re[q] = _mm256_loadu_ps (group + 8 * q);
            im[q] = _mm256_loadu_ps (group + 16 + 8 * q);
        }

        for (int q = 0; q < 2; ++q)
        {
            _mm256_storeu_ps (group + 8 * q,      _mm256_unpacklo_ps (re[q], im[q]));
            _mm256_storeu_ps (group + 16 + 8 * q, _mm256_unpackhi_ps (re[q], im[q]));
        }
    }
}
#endif

/** Interleaved (re, im) pairs to the split layout, in place. */
void splitComplex (float* data, int n) noexcept
{
   #if PLENVOX_ENGINE_AVX
    if (processorHasAvx)
        return splitComplexAvx (data, n);
   #endif

    for (auto* group = data; group < data + 2 * n; group += groupFloats)
    {
       #if PLENVOX_ENGINE_SSE2
        __m128 chunk[8];

        for (int q = 0; q < 8; ++q)
            chunk[q] = _mm_load_ps (group + 4 * q);

        for (int q = 0; q < 4; ++q)
        {
            _mm_store_ps (group + 4 * q,      _mm_shuffle_ps (chunk[q], chunk[4 + q], _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_store_ps (group + 16 + 4 * q, _mm_shuffle_ps (chunk[q], chunk[4 + q], _MM_SHUFFLE (3, 1, 3, 1)));
        }
       #else
        float in[groupFloats];
        std::memcpy (in, group, sizeof (in));

        for (int q = 0; q < 4; ++q)
        {
            const float* lo = in + 4 * q;
            const float* hi = in + 16 + 4 * q;
            const float re[4] { lo[0], lo[2], hi[0], hi[2] };
            const float im[4] { lo[1], lo[3], hi[1], hi[3] };
            std::memcpy (group + 4 * q, re, sizeof (re));
            std::memcpy (group + 16 + 4 * q, im, sizeof (im));
        }
       #endif
    }
}

/** The split layout back to interleaved (re, im) pairs, in place. */
void interleaveComplex (float* data, int n) noexcept
{
   #if PLENVOX_ENGINE_AVX
    if (processorHasAvx)
        return interleaveComplexAvx (data, n);
   #endif

    for (auto* group = data; group < data + 2 * n; group += groupFloats)
    {
       #if PLENVOX_ENGINE_SSE2
        __m128 re[4], im[4];

        for (int q = 0; q < 4; ++q)
        {
            re[q] = _mm_load_ps (group + 4 * q);
            im[q] = _mm_load_ps (group + 16 + 4 * q);
        }

        for (int q = 0; q < 4; ++q)
        {
            _mm_store_ps (group + 4 * q,      _mm_unpacklo_ps (re[q], im[q]));
            _mm_store_ps (group + 16 + 4 * q, _mm_unpackhi_ps (re[q], im[q]));
        }
       #else
        float in[groupFloats];
        std::memcpy (in, group, sizeof (in));

        for (int q = 0; q < 4; ++q)
        {
            const float* re = in + 4 * q;
            const float* im = in + 16 + 4 * q;
            const float lo[4] { re[0], im[0], re[1], im[1] };
            const float hi[4] { re[2], im[2], re[3], im[3] };
            std::memcpy (group + 4 * q, lo, sizeof (lo));
            std::memcpy (group + 16 + 4 * q, hi, sizeof (hi));
        }
       #endif
    }
}

/** acc (+)= sum over p < count of a[p]·w[p], element by element over n complex values, all in the
    split layout, every pointer 16-byte aligned. The sum replaces acc unless addToAcc is set. Each
    term is added as (re a·re w - im a·im w, im a·re w + re a·im w); every path adds, lane by lane,
    the same terms in the same order, so they give the same bits.
*/
#if ! PLENVOX_ENGINE_SSE2
void multiplyAccumulateScalar (float* acc, const float* const* a, const float* const* w, int count, int n, bool addToAcc) noexcept
{
    for (int i = 0; i < 2 * n; i += groupFloats)
    {
        for (int l = 0; l < groupFloats / 2; ++l)
        {
            auto re = addToAcc ? acc[i + l] : 0.0f;
            auto im = addToAcc ? acc[i + 16 + l] : 0.0f;

            for (int p = 0; p < count; ++p)
            {
                const auto ar = a[p][i + l], ai = a[p][i + 16 + l];
                const auto wr = w[p][i + l], wi = w[p][i + 16 + l];
                re += ar * wr - ai * wi;
                im += ai * wr + ar * wi;
            }

            acc[i + l] = re;
            acc[i + 16 + l] = im;
        }
    }
}
#endif

#if PLENVOX_ENGINE_SSE2
void multiplyAccumulateSse2 (float* acc, const float* const* a, const float* const* w, int count, int n, bool addToAcc) noexcept
{
    for (int i = 0; i < 2 * n; i += groupFloats)
    {
        for (int l = 0; l < groupFloats / 2; l += 4)
        {
            auto re = addToAcc ? _mm_load_ps (acc + i + l) : _mm_setzero_ps();
            auto im = addToAcc ? _mm_load_ps (acc + i + 16 + l) : _mm_setzero_ps();

            for (int p = 0; p < count; ++p)
            {
                const auto ar = _mm_load_ps (a[p] + i + l), ai = _mm_load_ps (a[p] + i + 16 + l);
                const auto wr = _mm_load_ps (w[p] + i + l), wi = _mm_load_ps (w[p] + i + 16 + l);
                re = _mm_add_ps (re, _mm_sub_ps (_mm_mul_ps (ar, wr), _mm_mul_ps (ai, wi)));
                im = _mm_add_ps (im, _mm_add_ps (_mm_mul_ps (ai, wr), _mm_mul_ps (ar, wi)));
            }

            _mm_store_ps (acc + i + l, re);
            _mm_store_ps (acc + i + 16 + l, im);
        }
    }
}
#endif

#if PLENVOX_ENGINE_AVX
__attribute__ ((target ("avx")))
void multiplyAccumulateAvx (float* acc, const float* const* a, const float* const* w, int count, int n, bool addToAcc) noexcept
{
    // A whole group per pass over the pairs: two registers of real parts and two of imaginary
    // parts, so that the pointers of each pair are fetched once per 16 complex values.
    for (int i = 0; i < 2 * n; i += groupFloats)
    {
        auto re0 = addToAcc ? _mm256_loadu_ps (acc + i) : _mm256_setzero_ps();
        auto re1 = addToAcc ? _mm256_loadu_ps (acc + i + 8) : _mm256_setzero_ps();
        auto im0 = addToAcc ? _mm256_loadu_ps (acc + i + 16) : _mm256_setzero_ps();
        auto im1 = addToAcc ? _mm256_loadu_ps (acc + i + 24) : _mm256_setzero_ps();

        for (int p = 0; p < count; ++p)
        {
            const auto* x = a[p] + i;
            const auto* y = w[p] + i;
            const auto ar0 = _mm256_loadu_ps (x),      ar1 = _mm256_loadu_ps (x + 8);
            const auto ai0 = _mm256_loadu_ps (x + 16), ai1 = _mm256_loadu_ps (x + 24);
            const auto wr0 = _mm256_loadu_ps (y),      wr1 = _mm256_loadu_ps (y + 8);
            const auto wi0 = _mm256_loadu_ps (y + 16), wi1 = _mm256_loadu_ps (y + 24);
            re0 = _mm256_add_ps (re0, _mm256_sub_ps (_mm256_mul_ps (ar0, wr0), _mm256_mul_ps (ai0, wi0)));
            re1 = _mm256_add_ps (re1, _mm256_sub_ps (_mm256_mul_ps (ar1, wr1), _mm256_mul_ps (ai1, wi1)));
            im0 = _mm256_add_ps (im0, _mm256_add_ps (_mm256_mul_ps (ai0, wr0), _mm256_mul_ps (ar0, wi0)));
            im1 = _mm256_add_ps (im1, _mm256_add_ps (_mm256_mul_ps (ai1, wr1), _mm256_mul_ps (ar1, wi1)));
        }

        _mm256_storeu_ps (acc + i, re0);
        _mm256_storeu_ps (acc + i + 8, re1);
        _mm256_storeu_ps (acc + i + 16, im0);
        _mm256_storeu_ps (acc + i + 24, im1);
    }
}
#endif

void multiplyAccumulate (float* acc, const float* const* a, const float* const* w, int count, int n, bool addToAcc) noexcept
{
   #if PLENVOX_ENGINE_AVX
    if (processorHasAvx)
        return multiplyAccumulateAvx (acc, a, w, count, n, addToAcc);
   #endif

   #if PLENVOX_ENGINE_SSE2
    multiplyAccumulateSse2 (acc, a, w, count, n, addToAcc);
   #else
    multiplyAccumulateScalar (acc, a, w, count, n, addToAcc);
   #endif
}

#if PLENVOX_ENGINE_AVX
/** interleaveFlushed, eight samples at a time; count a multiple of 8. flushTiny's test on the
    exponent, on the magnitude instead: kept when at least 2^-54 and below infinity (a NaN fails
    both comparisons).
*/
__attribute__ ((target ("avx")))
inline __m256 flushTinyAvx (__m256 v) noexcept
{
    const auto magnitude = _mm256_and_ps (v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
    const auto keep = _mm256_and_ps (_mm256_cmp_ps (magnitude, _mm256_set1_ps (0x1.0p-54f), _CMP_GE_OQ),
                                     _mm256_cmp_ps (magnitude, _mm256_set1_ps (std::numeric_limits<float>::infinity()), _CMP_LT_OQ));
    return _mm256_and_ps (v, keep);
}

__attribute__ ((target ("avx")))
float interleaveFlushedAvx (float* dst, const float* re, const float* im, int count) noexcept
{
    const auto magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    auto peak = _mm256_setzero_ps();

    for (int k = 0; k < count; k += 8)
    {
        const auto r = flushTinyAvx (_mm256_loadu_ps (re + k));
        const auto i = im != nullptr ? flushTinyAvx (_mm256_loadu_ps (im + k)) : _mm256_setzero_ps();
        peak = _mm256_max_ps (peak, _mm256_max_ps (_mm256_and_ps (r, magnitudeMask), _mm256_and_ps (i, magnitudeMask)));

        // unpack pairs within each 128-bit lane; the lane swap puts the pairs back in order
        const auto low = _mm256_unpacklo_ps (r, i), high = _mm256_unpackhi_ps (r, i);
        _mm256_storeu_ps (dst + 2 * k,     _mm256_permute2f128_ps (low, high, 0x20));
        _mm256_storeu_ps (dst + 2 * k + 8, _mm256_permute2f128_ps (low, high, 0x31));
    }

    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, peak);
    return *std::max_element (lanes, lanes + 8);
}
#endif

/** Writes (flushTiny (re[k]), flushTiny (im[k])) (im null: 0) as interleaved complex values for
    k < count (a multiple of 4); returns the largest magnitude written.
*/
float interleaveFlushed (float* dst, const float* re, const float* im, int count) noexcept
{
   #if PLENVOX_ENGINE_AVX
    if (processorHasAvx && count % 8 == 0)
        return interleaveFlushedAvx (dst, re, im, count);
   #endif

   #if PLENVOX_ENGINE_SSE2
    const auto exponentMask = _mm_set1_epi32 (0xff);
    const auto smallest = _mm_set1_epi32 (72);
    const auto infinite = _mm_set1_epi32 (255);
    const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    const auto flush = [&] (__m128 v) noexcept
    {
        const auto exponent = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (v), 23), exponentMask);
        const auto keep = _mm_andnot_si128 (_mm_cmpeq_epi32 (exponent, infinite), _mm_cmpgt_epi32 (exponent, smallest));
        return _mm_and_ps (v, _mm_castsi128_ps (keep));
    };

    auto peak = _mm_setzero_ps();

    for (int k = 0; k < count; k += 4)
    {
        const auto r = flush (_mm_loadu_ps (re + k));
        const auto i = im != nullptr ? flush (_mm_loadu_ps (im + k)) : _mm_setzero_ps();
        peak = _mm_max_ps (peak, _mm_max_ps (_mm_and_ps (r, magnitudeMask), _mm_and_ps (i, magnitudeMask)));
        _mm_store_ps (dst + 2 * k,     _mm_unpacklo_ps (r, i));
        _mm_store_ps (dst + 2 * k + 4, _mm_unpackhi_ps (r, i));
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peak);
    return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
   #else
    float peak = 0.0f;

    for (int k = 0; k < count; ++k)
    {
        const auto r = flushTiny (re[k]);
        const auto i = im != nullptr ? flushTiny (im[k]) : 0.0f;
        dst[2 * k] = r;
        dst[2 * k + 1] = i;
        peak = std::max (peak, std::max (std::abs (r), std::abs (i)));
    }

    return peak;
   #endif
}

#if PLENVOX_ENGINE_AVX
/** The real (or imaginary) parts of the eight complex values in a and b, in order: the shuffle
    picks them within each 128-bit lane, the 64-bit reordering puts the lanes' halves in order.
*/
__attribute__ ((target ("avx2")))
inline __m256 pickPartsAvx2 (__m256 a, __m256 b, bool imaginary) noexcept
{
    const auto parts = imaginary ? _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)) : _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (parts), _MM_SHUFFLE (3, 1, 2, 0)));
}

/** overlapAdd, eight samples at a time; h a multiple of 8. */
__attribute__ ((target ("avx2")))
void overlapAddAvx2 (float* out, float* tail, const float* acc, int h, bool imaginary) noexcept
{
    for (int k = 0; k < h; k += 8)
    {
        const auto head = pickPartsAvx2 (_mm256_loadu_ps (acc + 2 * k), _mm256_loadu_ps (acc + 2 * k + 8), imaginary);
        const auto next = pickPartsAvx2 (_mm256_loadu_ps (acc + 2 * (h + k)), _mm256_loadu_ps (acc + 2 * (h + k) + 8), imaginary);
        _mm256_storeu_ps (out + k, _mm256_add_ps (head, _mm256_loadu_ps (tail + k)));
        _mm256_storeu_ps (tail + k, next);
    }
}
#endif

/** Overlap-add of one block from the inverse transform in acc (n = 2h complex values): out[k] =
    part (acc[k]) + tail[k] and tail[k] = part (acc[h + k]) for k < h (a multiple of 4), part being
    the real part when imaginary is false.
*/
void overlapAdd (float* out, float* tail, const float* acc, int h, bool imaginary) noexcept
{
   #if PLENVOX_ENGINE_AVX
    if (processorHasAvx2 && h % 8 == 0)
        return overlapAddAvx2 (out, tail, acc, h, imaginary);
   #endif

   #if PLENVOX_ENGINE_SSE2
    const auto pick = [imaginary] (__m128 a, __m128 b) noexcept
    {
        return imaginary ? _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)) : _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    };

    for (int k = 0; k < h; k += 4)
    {
        const auto head = pick (_mm_load_ps (acc + 2 * k), _mm_load_ps (acc + 2 * k + 4));
        const auto next = pick (_mm_load_ps (acc + 2 * (h + k)), _mm_load_ps (acc + 2 * (h + k) + 4));
        _mm_storeu_ps (out + k, _mm_add_ps (head, _mm_load_ps (tail + k)));
        _mm_store_ps (tail + k, next);
    }
   #else
    const int part = imaginary ? 1 : 0;

    for (int k = 0; k < h; ++k)
    {
        out[k] = acc[2 * k + part] + tail[k];
        tail[k] = acc[2 * (h + k) + part];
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

    if ((long long) numPartitions * 2 * n > INT_MAX / 8)
        return false;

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
            {
                fftComplex (spectrum, n, 0);
                splitComplex (spectrum, n);
            }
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

            if (c == 0)
                blocksSincePaired = std::numeric_limits<int>::max();
            else
                pairingOff = blocksSincePaired < numPartitions;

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
                         && ! pairingOff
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

    if (c == 0)
        blocksSincePaired = paired ? 0 : std::min (blocksSincePaired, numPartitions - 1) + 1; // counts up to "turned over"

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
    const bool silent = interleaveFlushed (slot, staging, paired ? staging + h : nullptr, h) <= silenceThreshold;

    auto* slotFlags = static_cast<unsigned char*> (spectraFlags[c].getData());
    slotFlags[pos] = silent ? 0 : 2;

    // Forward transform
    if (! silent)
    {
        std::memset (slot + n, 0, sizeof (float) * (std::size_t) n);
        fftComplex (slot, n, 0);
        splitComplex (slot, n);
    }

    // Multiply-accumulate: partition j with the input spectrum j blocks old.
    const auto r = responseChannelFor (c);
    const auto* partitionFlags = static_cast<const unsigned char*> (impulseFlags[r].getData());
    const auto* ringBase = spectra[c].getFloats();
    const auto* impulseBase = impulse[r].getFloats();
    bool accumulated = false;

    for (int j = 0; j < numPartitions;)
    {
        // The next pairs that count, up to maxPairsPerPass of them, in one pass over the spectra.
        const float* slotsUsed[maxPairsPerPass];
        const float* partitionsUsed[maxPairsPerPass];
        int numUsed = 0;

        for (; j < numPartitions && numUsed < maxPairsPerPass; ++j)
        {
            auto hp = pos - j;

            if (hp < 0)
                hp += numPartitions;

            if (partitionFlags[j] < 2 || slotFlags[hp] == 0)
                continue;

            slotsUsed[numUsed] = ringBase + (std::size_t) hp * 2 * (std::size_t) n;
            partitionsUsed[numUsed] = impulseBase + (std::size_t) j * 2 * (std::size_t) n;
            ++numUsed;
        }

        if (numUsed > 0)
        {
            multiplyAccumulate (acc, slotsUsed, partitionsUsed, numUsed, n, accumulated);
            accumulated = true;
        }
    }

    // Inverse transform, skipped when nothing was accumulated.
    if (accumulated)
    {
        interleaveComplex (acc, n);
        fftComplex (acc, n, 1);
    }
    else
        std::memset (acc, 0, sizeof (float) * 2 * (std::size_t) n);

    // Overlap-add: the first half of the result completes this block's output, the second half
    // waits for the next block.
    overlapAdd (out0, overlap[c].getFloats(), acc, h, false);

    if (paired)
        overlapAdd (out1, overlap[c + 1].getFloats(), acc, h, true);

    return true;
}
} // namespace plenvox
