#include "engine/SpectrumKernels.h"

#include "engine/FlushTiny.h"
#include "engine/ProcessorFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace plenvox
{
namespace
{
// A group of the split layout (see SpectrumKernels.h): 16 real parts, then 16 imaginary parts.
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
    if (ProcessorFeatures::avx)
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
    if (ProcessorFeatures::avx)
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
    if (ProcessorFeatures::avx)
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
    if (ProcessorFeatures::avx && count % 8 == 0)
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
    if (ProcessorFeatures::avx2 && h % 8 == 0)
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

void SpectrumKernels::split (float* data, int n) noexcept
{
    splitComplex (data, n);
}

void SpectrumKernels::interleave (float* data, int n) noexcept
{
    interleaveComplex (data, n);
}

void SpectrumKernels::multiplyAccumulate (float* acc, const float* const* a, const float* const* w, int count, int n, bool addToAcc) noexcept
{
    plenvox::multiplyAccumulate (acc, a, w, count, n, addToAcc);
}

float SpectrumKernels::interleaveFlushed (float* dst, const float* re, const float* im, int count) noexcept
{
    return plenvox::interleaveFlushed (dst, re, im, count);
}

void SpectrumKernels::overlapAdd (float* out, float* tail, const float* acc, int h, bool imaginary) noexcept
{
    plenvox::overlapAdd (out, tail, acc, h, imaginary);
}
} // namespace plenvox
