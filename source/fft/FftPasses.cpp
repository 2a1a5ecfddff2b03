// The split-radix combining passes for blocks of 32 to 32768 values.
//
// A pass of N = 8·count values couples, for each index j < N/4, the four values j, j + N/4,
// j + N/2 and j + 3N/4 (a, b, c, d below) through the twiddle w = e^{+2πij/N} = (c, s):
//
//   forward:  a ← a + c;  b ← b + d;  with D = a - c, E = b - d:
//             c ← (D + iE)·w;  d ← (D - iE)·conj (w)
//   inverse:  with U = c·conj (w), V = d·w, P = U + V, T = -i·(U - V):
//             a ← a + P;  c ← a - P;  b ← b + T;  d ← b - T
//
// j = 0 makes no product. The small passes (N ≤ 512) read entry j - 1 of a table with one entry
// per index; the large ones read entry j - 1 below π/4, apply √½ at π/4 (merged into the sums as
// the 8- and 16-point leaves do) and, above π/4, read entry N/4 - j - 1 with its parts exchanged.
// Every index is independent of the others, so the order and the vector width in which they are
// done change no bit: the same body (FftPassBodies.h) is compiled for one lane, for SSE and, on
// processors that have it, for AVX, and each pass runs the widest that divides its count.

#include "FftKernels.h"
#include "FftCpu.h"
#include "FftTwiddleTables.h"

#if PLENVOX_FFT_X86
 #include <immintrin.h>
#endif

using plenvox::fft::cpuHasAvx;

namespace
{
namespace scalar
{
struct Simd
{
    using V = float;
    static constexpr std::uint32_t width = 1;

    static V add (V a, V b) noexcept           { return a + b; }
    static V sub (V a, V b) noexcept           { return a - b; }
    static V mul (V a, V b) noexcept           { return a * b; }
    static V broadcast (float x) noexcept      { return x; }
    static V withFirstLaneOf (V, V b) noexcept { return b; }

    static void loadComplex (const float* p, V& re, V& im) noexcept   { re = p[0]; im = p[1]; }
    static void storeComplex (float* p, V re, V im) noexcept          { p[0] = re; p[1] = im; }
    static void loadTwiddles (const float* e, V& c, V& s) noexcept    { c = e[0]; s = e[1]; }
    static void loadMirroredTwiddles (const float* e, V& c, V& s) noexcept  { c = e[1]; s = e[0]; }
    static void loadFirstTwiddles (const float*, V& c, V& s) noexcept       { c = 1.0f; s = 0.0f; }
    static void loadEighthTwiddles (const float*, V& c, V& s) noexcept      { c = 1.0f; s = 0.0f; }
};

#include "FftPassBodies.h"
} // namespace scalar

#if PLENVOX_FFT_X86
namespace sse
{
struct Simd
{
    using V = __m128;
    static constexpr std::uint32_t width = 4;

    static V add (V a, V b) noexcept              { return _mm_add_ps (a, b); }
    static V sub (V a, V b) noexcept              { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) noexcept              { return _mm_mul_ps (a, b); }
    static V broadcast (float x) noexcept         { return _mm_set1_ps (x); }
    static V withFirstLaneOf (V a, V b) noexcept  { return _mm_move_ss (a, b); }

    // Four interleaved complex values to separate real and imaginary registers, and back.
    static void loadComplex (const float* p, V& re, V& im) noexcept
    {
        const V lo = _mm_loadu_ps (p), hi = _mm_loadu_ps (p + 4);
        re = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        im = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
    }

    static void storeComplex (float* p, V re, V im) noexcept
    {
        _mm_storeu_ps (p,     _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re, im));
    }

    static void loadTwiddles (const float* e, V& c, V& s) noexcept   { loadComplex (e, c, s); }

    // Entries e[3], e[2], e[1], e[0] for the four lanes, each with its parts exchanged.
    static void loadMirroredTwiddles (const float* e, V& c, V& s) noexcept
    {
        const V lo = _mm_loadu_ps (e), hi = _mm_loadu_ps (e + 4);
        const V first = _mm_shuffle_ps (hi, hi, _MM_SHUFFLE (0, 1, 2, 3));
        const V second = _mm_shuffle_ps (lo, lo, _MM_SHUFFLE (0, 1, 2, 3));
        c = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        s = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
    }

    // Entries e[0], e[1], e[2] and a zero entry, reading nothing beyond e[2].
    static void loadThreeEntries (const float* e, V& lo, V& hi) noexcept
    {
        lo = _mm_loadu_ps (e);
        // A 64-bit integer load: it may alias the floats, where a double load may not.
        hi = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (e + 4)));
    }

    // Lanes 1 to 3 get entries 0 to 2; lane 0 is a placeholder.
    static void loadFirstTwiddles (const float* table, V& c, V& s) noexcept
    {
        V lo, hi;
        loadThreeEntries (table, lo, hi);
        const V shiftedLo = _mm_movelh_ps (_mm_setzero_ps(), lo);
        const V shiftedHi = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (1, 0, 3, 2));
        c = _mm_shuffle_ps (shiftedLo, shiftedHi, _MM_SHUFFLE (2, 0, 2, 0));
        s = _mm_shuffle_ps (shiftedLo, shiftedHi, _MM_SHUFFLE (3, 1, 3, 1));
    }

    // As loadMirroredTwiddles, with a zero entry in place of e[3], which lies beyond the table.
    static void loadEighthTwiddles (const float* e, V& c, V& s) noexcept
    {
        V lo, hi;
        loadThreeEntries (e, lo, hi);
        const V first = _mm_shuffle_ps (hi, hi, _MM_SHUFFLE (0, 1, 2, 3));
        const V second = _mm_shuffle_ps (lo, lo, _MM_SHUFFLE (0, 1, 2, 3));
        c = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        s = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));
    }
};

#include "FftPassBodies.h"
} // namespace sse

PLENVOX_FFT_BEGIN_AVX_REGION

namespace avx
{
struct Simd
{
    using V = __m256;
    static constexpr std::uint32_t width = 8;

    static V add (V a, V b) noexcept              { return _mm256_add_ps (a, b); }
    static V sub (V a, V b) noexcept              { return _mm256_sub_ps (a, b); }
    static V mul (V a, V b) noexcept              { return _mm256_mul_ps (a, b); }
    static V broadcast (float x) noexcept         { return _mm256_set1_ps (x); }
    static V withFirstLaneOf (V a, V b) noexcept  { return _mm256_blend_ps (a, b, 1); }

    // The in-lane shuffles leave the eight values in the order 0, 1, 4, 5, 2, 3, 6, 7; every
    // operand (data and twiddles) goes through the same shuffle and the store undoes it, so the
    // lanes still pair up index by index.
    static void loadComplexFrom (V lo, V hi, V& re, V& im) noexcept
    {
        re = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        im = _mm256_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
    }

    static void loadComplex (const float* p, V& re, V& im) noexcept
    {
        loadComplexFrom (_mm256_loadu_ps (p), _mm256_loadu_ps (p + 8), re, im);
    }

    static void storeComplex (float* p, V re, V im) noexcept
    {
        _mm256_storeu_ps (p,     _mm256_unpacklo_ps (re, im));
        _mm256_storeu_ps (p + 8, _mm256_unpackhi_ps (re, im));
    }

    static void loadTwiddles (const float* e, V& c, V& s) noexcept   { loadComplex (e, c, s); }

    static V reverse (V x) noexcept
    {
        return _mm256_permute_ps (_mm256_permute2f128_ps (x, x, 1), _MM_SHUFFLE (0, 1, 2, 3));
    }

    // Entries e[7] down to e[0] for the eight lanes, each with its parts exchanged.
    static void loadMirroredTwiddles (const float* e, V& c, V& s) noexcept
    {
        const V first = reverse (_mm256_loadu_ps (e + 8)), second = reverse (_mm256_loadu_ps (e));
        loadComplexFrom (first, second, c, s);
    }

    // Entries e[0] to e[6] and a zero entry; the masked load reads nothing beyond e[6].
    static void loadSevenEntries (const float* e, V& lo, V& hi) noexcept
    {
        lo = _mm256_loadu_ps (e);
        hi = _mm256_maskload_ps (e + 8, _mm256_setr_epi32 (-1, -1, -1, -1, -1, -1, 0, 0));
    }

    // Lanes 1 to 7 get entries 0 to 6; lane 0 is a placeholder.
    static void loadFirstTwiddles (const float* table, V& c, V& s) noexcept
    {
        V lo, hi;
        loadSevenEntries (table, lo, hi);

        // Moves every entry up by one across the 128-bit halves: (0, e0, e1, e2 | e3, e4, e5, e6).
        const V shiftedLo = _mm256_shuffle_ps (_mm256_permute2f128_ps (lo, lo, 0x08), lo, _MM_SHUFFLE (1, 0, 3, 2));
        const V shiftedHi = _mm256_shuffle_ps (_mm256_permute2f128_ps (lo, hi, 0x21), hi, _MM_SHUFFLE (1, 0, 3, 2));
        loadComplexFrom (shiftedLo, shiftedHi, c, s);
    }

    // As loadMirroredTwiddles, with a zero entry in place of e[7], which lies beyond the table.
    static void loadEighthTwiddles (const float* e, V& c, V& s) noexcept
    {
        V lo, hi;
        loadSevenEntries (e, lo, hi);
        const V first = reverse (hi), second = reverse (lo);
        loadComplexFrom (first, second, c, s);
    }
};

#include "FftPassBodies.h"
} // namespace avx

PLENVOX_FFT_END_AVX_REGION
#endif

} // namespace

namespace plenvox::fft
{
const PassVariant* getPassVariants (int& numVariants) noexcept
{
    static const PassVariant variants[] = {
        { "Scalar", scalar::forwardPassBody<false>, scalar::forwardPassBody<true>, scalar::inversePassBody<false>, scalar::inversePassBody<true>, 1 },
       #if PLENVOX_FFT_X86
        { "SSE",    sse::forwardPassBody<false>,    sse::forwardPassBody<true>,    sse::inversePassBody<false>,    sse::inversePassBody<true>, 4 },
        { "AVX",    avx::forwardPassBody<false>,    avx::forwardPassBody<true>,    avx::inversePassBody<false>,    avx::inversePassBody<true>, 8 },
       #endif
    };

    numVariants = countRunnableVariants (variants);
    return variants;
}
} // namespace plenvox::fft

// Each public pass takes the widest body whose width divides the indices it loops over: all
// N/4 of them for the small passes, each half of them for the large ones.
#if PLENVOX_FFT_X86
 #define PLENVOX_FFT_DISPATCH(body, indices) \
    if (cpuHasAvx && (indices) % 8 == 0)   avx::body (data, table, count); \
    else if ((indices) % 4 == 0)        sse::body (data, table, count); \
    else                                scalar::body (data, table, count);
#else
 #define PLENVOX_FFT_DISPATCH(body, indices)  scalar::body (data, table, count);
#endif

void fftPassForward (float* data, const float* table, std::uint32_t count) noexcept
{
    PLENVOX_FFT_DISPATCH (forwardPassBody<false>, 2 * count)
}

void fftPassForwardLarge (float* data, const float* table, std::uint32_t count) noexcept
{
    PLENVOX_FFT_DISPATCH (forwardPassBody<true>, count)
}

void fftPassInverse (float* data, const float* table, std::uint32_t count) noexcept
{
    PLENVOX_FFT_DISPATCH (inversePassBody<false>, 2 * count)
}

void fftPassInverseLarge (float* data, const float* table, std::uint32_t count) noexcept
{
    PLENVOX_FFT_DISPATCH (inversePassBody<true>, count)
}
