// The 8- and 16-point leaves of the split-radix FFT, and the 2- and 4-point pieces they are
// made of. Every value is formed exactly as the comments of FftSmallPieces.h write it: each copy
// of a leaf (a call here, the leaves of a larger transform) then gives the same bits, signed
// zeros included.
//
// Each leaf exists twice: once value by value (portable), and once for processors with AVX,
// holding two complex values per 128-bit register and doing the very same operations on each
// part, so both give the same bits. The public leaves pick one at run time.

#include "FftKernels.h"
#include "FftCpu.h"
#include "FftSmallPieces.h"
#include "FftTwiddleTables.h"

#if PLENVOX_FFT_X86
 #include <immintrin.h>
#endif

using namespace plenvox::fft;

namespace
{
namespace portable
{
void forward8 (float* data) noexcept
{
    const float c = FftTwiddleTables::sqrtHalf();
    auto* x = reinterpret_cast<Complex*> (data);

    // Pass of 8: the sums go to 0..3, the twiddled differences to 4..7.
    const Complex x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const Complex x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];

    x[0] = x0 + x4;
    x[1] = x1 + x5;
    x[2] = x2 + x6;
    x[3] = x3 + x7;

    const Complex d0 = x0 - x4, e0 = x2 - x6;
    const Complex d1 = x1 - x5, e1 = x3 - x7;
    const Complex u0 = plusI (d0, e0), v0 = minusI (d0, e0);
    const Complex u1 = plusI (d1, e1), v1 = minusI (d1, e1);

    x[4] = u0;
    x[5] = rotateEighth (u1, c);
    x[6] = v0;
    x[7] = rotateMinusEighth (v1, c);

    forward4 (x);
    butterfly2 (x + 4);
    butterfly2 (x + 6);
}

void forward16 (float* data) noexcept
{
    const float* table16 = FftTwiddleTables::get<16>();
    const float c = table16[0], s = table16[1];   // π/8
    const float h = FftTwiddleTables::sqrtHalf();

    auto* x = reinterpret_cast<Complex*> (data);

    // Pass of 16, index by index: the sums stay in place, U = D + iE and V = D - iE are kept.
    Complex u[4], v[4];

    const auto sumsAndDifferences = [x, &u, &v] (int j)
    {
        const Complex g0 = x[j], g1 = x[j + 4], g2 = x[j + 8], g3 = x[j + 12];
        x[j]     = g0 + g2;
        x[j + 4] = g1 + g3;

        const Complex d = g0 - g2, e = g1 - g3;
        u[j] = plusI (d, e);
        v[j] = minusI (d, e);
    };

    sumsAndDifferences (0);
    sumsAndDifferences (1);
    sumsAndDifferences (2);
    sumsAndDifferences (3);

    x[8]  = u[0];
    x[12] = v[0];
    x[9]  = multiply (u[1], c, s);
    x[13] = multiplyConjugate (v[1], c, s);
    x[10] = rotateEighth (u[2], h);
    x[14] = rotateMinusEighth (v[2], h);
    x[11] = multiply (u[3], s, c);                // 3π/8: the π/8 entry with its parts exchanged
    x[15] = multiplyConjugate (v[3], s, c);

    forward4 (x + 8);
    forward4 (x + 12);
    forward8 (data);
}

void inverse8 (float* data) noexcept
{
    plenvox::fft::inverse8 (reinterpret_cast<Complex*> (data), FftTwiddleTables::sqrtHalf());
}

void inverse16 (float* data) noexcept
{
    const float* table16 = FftTwiddleTables::get<16>();
    const float c = table16[0], s = table16[1];   // π/8
    const float h = FftTwiddleTables::sqrtHalf();

    auto* x = reinterpret_cast<Complex*> (data);

    plenvox::fft::inverse8 (x, h);
    inverse4 (x + 8);
    inverse4 (x + 12);

    // Inverse pass of 16: j = 0 has no product, j = 2 merges √½ into the sums.
    inverseCombine (x, 0, 4, x[8], x[12]);
    inverseCombine (x, 1, 4, multiplyConjugate (x[9], c, s), multiply (x[13], c, s));
    inverseCombineEighth (x, 2, 4, x[10], x[14], h);
    inverseCombine (x, 3, 4, multiplyConjugate (x[11], s, c), multiply (x[15], s, c));
}
} // namespace portable

#if PLENVOX_FFT_X86
PLENVOX_FFT_BEGIN_AVX_REGION

namespace avx
{
// A register holds two complex values (re0, im0, re1, im1). Every helper does, part by part, the
// operation of its namesake in FftSmallPieces.h; where one lane needs a sum and the other a
// difference, both are formed and blended, so no operand is ever negated instead.
using V = __m128;

constexpr int highComplex = 0xc, imaginaryParts = 0xa;

inline V load (const float* p) noexcept          { return _mm_loadu_ps (p); }
inline void store (float* p, V v) noexcept      { _mm_storeu_ps (p, v); }
inline V add (V a, V b) noexcept                { return _mm_add_ps (a, b); }
inline V sub (V a, V b) noexcept                { return _mm_sub_ps (a, b); }
inline V mul (V a, V b) noexcept                { return _mm_mul_ps (a, b); }

/** (im, re) of each complex value. */
inline V swapParts (V a) noexcept               { return _mm_permute_ps (a, _MM_SHUFFLE (2, 3, 0, 1)); }

/** d + i·e = (d.re - e.im, d.im + e.re) */
inline V plusI (V d, V e) noexcept              { return _mm_addsub_ps (d, swapParts (e)); }

/** d - i·e = (d.re + e.im, d.im - e.re) */
inline V minusI (V d, V e) noexcept
{
    const V es = swapParts (e);
    return _mm_blend_ps (add (d, es), sub (d, es), imaginaryParts);
}

/** (√½·(re - im), √½·(re + im)) */
inline V rotateEighth (V u, V h) noexcept
{
    const V us = swapParts (u);
    return mul (h, _mm_blend_ps (sub (u, us), add (us, u), imaginaryParts));
}

/** (√½·(re + im), √½·(im - re)) */
inline V rotateMinusEighth (V u, V h) noexcept
{
    const V us = swapParts (u);
    return mul (h, _mm_blend_ps (add (u, us), sub (u, us), imaginaryParts));
}

/** The 4-point forward transform of p0 ... p3 given as (p0, p1) and (p2, p3): out01 becomes
    (p0 + p2) + (p1 + p3) and (p0 + p2) - (p1 + p3), out23 becomes (p0 - p2) ± i·(p1 - p3).
*/
inline void forward4 (V p01, V p23, V& out01, V& out23) noexcept
{
    const V sums = add (p01, p23), difs = sub (p01, p23);
    const V x = _mm_movelh_ps (sums, difs);                                   // (p0 + p2, p0 - p2)
    const V y = _mm_permute_ps (_mm_movehl_ps (difs, sums), _MM_SHUFFLE (2, 3, 1, 0));   // (p1 + p3, swapped p1 - p3)
    const V plus = add (x, y), minus = sub (x, y);
    out01 = _mm_movelh_ps (plus, minus);
    out23 = _mm_movehl_ps (_mm_blend_ps (plus, minus, 0x8), _mm_blend_ps (plus, minus, 0x4));
}

/** The 4-point inverse transform of (p0, p1), (p2, p3) in split-radix order, natural order out:
    with e = p0 + p1, f = p0 - p1, g = p2 + p3, h = (p2.im - p3.im, p3.re - p2.re), the outputs
    are e + g, f + h, e - g, f - h.
*/
inline void inverse4 (V p01, V p23, V& out01, V& out23) noexcept
{
    const V a = _mm_movelh_ps (p01, p23), b = _mm_movehl_ps (p23, p01);      // (p0, p2), (p1, p3)
    const V sums = add (a, b);                                               // (e, g)
    const V difs = sub (a, b), reversed = sub (b, a);                        // (f, p2 - p3), (., p3 - p2)
    const V ef = _mm_movelh_ps (sums, difs);
    const V hParts = _mm_shuffle_ps (difs, reversed, _MM_SHUFFLE (2, 2, 3, 3));
    const V gh = _mm_shuffle_ps (sums, hParts, _MM_SHUFFLE (2, 0, 3, 2));
    out01 = add (ef, gh);
    out23 = sub (ef, gh);
}

/** The π/4 index of an inverse pass with √½ merged into the sums, from (p, q, p', q'): returns
    (P, T) with P = √½·((p + q) + (p' - q'), (q - p) + (p' + q')) and
    T = √½·((q - p) - (p' + q'), (p' - q') - (p + q)).
*/
inline V inverseEighth (V pqpq, V h) noexcept
{
    const V swapped = swapParts (pqpq);
    const V sums = add (pqpq, swapped);        // (p + q, ., p' + q', .)
    const V difs = sub (swapped, pqpq);        // (q - p, ., ., p' - q')
    const V parts = _mm_shuffle_ps (sums, difs, _MM_SHUFFLE (3, 0, 2, 0));   // (p + q, p' + q', q - p, p' - q')
    const V left  = _mm_permute_ps (parts, _MM_SHUFFLE (3, 2, 2, 0));      // (p + q, q - p, q - p, p' - q')
    const V right = _mm_permute_ps (parts, _MM_SHUFFLE (0, 1, 1, 3));      // (p' - q', p' + q', p' + q', p + q)
    return mul (h, _mm_blend_ps (add (left, right), sub (left, right), highComplex));
}

/** The 8-point forward transform from its pairwise sums s = x[j] + x[j + 4] and differences
    d = x[j] - x[j + 4], as (s0, s1), (s2, s3), (d0, d1), (d2, d3).
*/
inline void forward8 (V s01, V s23, V d01, V e01, V h, float* out) noexcept
{
    const V u = plusI (d01, e01), v = minusI (d01, e01);
    const V uTwiddled = _mm_blend_ps (u, rotateEighth (u, h), highComplex);
    const V vTwiddled = _mm_blend_ps (v, rotateMinusEighth (v, h), highComplex);

    V o01, o23;
    forward4 (s01, s23, o01, o23);

    // (u0, v0) ± (u1·w, v1·conj (w))
    const V x = _mm_movelh_ps (uTwiddled, vTwiddled), y = _mm_movehl_ps (vTwiddled, uTwiddled);
    const V plus = add (x, y), minus = sub (x, y);

    store (out,      o01);
    store (out + 4,  o23);
    store (out + 8,  _mm_movelh_ps (plus, minus));
    store (out + 12, _mm_movehl_ps (minus, plus));
}

void forward8 (float* data) noexcept
{
    const V h = _mm_set1_ps (FftTwiddleTables::sqrtHalf());
    const V r0 = load (data), r1 = load (data + 4), r2 = load (data + 8), r3 = load (data + 12);
    forward8 (add (r0, r2), add (r1, r3), sub (r0, r2), sub (r1, r3), h, data);
}

// The 16-point leaves hold four complex values per 256-bit register for their pass of 16 and
// their two 4-point transforms, which then run side by side in the two halves.
using W = __m256;

constexpr int complex0 = 0x03, complex2 = 0x30, wideImaginaryParts = 0xaa;

inline W swapParts (W a) noexcept     { return _mm256_permute_ps (a, _MM_SHUFFLE (2, 3, 0, 1)); }
inline W add (W a, W b) noexcept      { return _mm256_add_ps (a, b); }
inline W sub (W a, W b) noexcept      { return _mm256_sub_ps (a, b); }
inline W mul (W a, W b) noexcept      { return _mm256_mul_ps (a, b); }
inline W pairOf (V low, V high) noexcept   { return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1); }
inline V lowHalf (W a) noexcept      { return _mm256_castps256_ps128 (a); }
inline V highHalf (W a) noexcept     { return _mm256_extractf128_ps (a, 1); }

inline W plusI (W d, W e) noexcept    { return _mm256_addsub_ps (d, swapParts (e)); }

inline W minusI (W d, W e) noexcept
{
    const W es = swapParts (e);
    return _mm256_blend_ps (add (d, es), sub (d, es), wideImaginaryParts);
}

inline W multiply (W u, W c, W s) noexcept   { return _mm256_addsub_ps (mul (u, c), mul (swapParts (u), s)); }

inline W multiplyConjugate (W u, W c, W s) noexcept
{
    const W a = mul (u, c), b = mul (swapParts (u), s);
    return _mm256_blend_ps (add (a, b), sub (a, b), wideImaginaryParts);
}

inline W rotateEighth (W u, W h) noexcept
{
    const W us = swapParts (u);
    return mul (h, _mm256_blend_ps (sub (u, us), add (us, u), wideImaginaryParts));
}

inline W rotateMinusEighth (W u, W h) noexcept
{
    const W us = swapParts (u);
    return mul (h, _mm256_blend_ps (add (u, us), sub (u, us), wideImaginaryParts));
}

/** forward4 on p0 ... p3 and on q0 ... q3 at once: out0 = (p0', p1', p2', p3'), out1 likewise. */
inline void forward4Twice (W p, W q, W& outP, W& outQ) noexcept
{
    const W a = _mm256_permute2f128_ps (p, q, 0x20), b = _mm256_permute2f128_ps (p, q, 0x31);   // (p01 | q01), (p23 | q23)
    const W sums = add (a, b), difs = sub (a, b);
    const W x = _mm256_shuffle_ps (sums, difs, _MM_SHUFFLE (1, 0, 1, 0));
    const W y = _mm256_shuffle_ps (sums, difs, _MM_SHUFFLE (2, 3, 3, 2));
    const W plus = add (x, y), minus = sub (x, y);
    const W out01 = _mm256_shuffle_ps (plus, minus, _MM_SHUFFLE (1, 0, 1, 0));
    const W out23 = _mm256_shuffle_ps (_mm256_blend_ps (plus, minus, 0x44), _mm256_blend_ps (plus, minus, 0x88),
                                       _MM_SHUFFLE (3, 2, 3, 2));
    outP = _mm256_permute2f128_ps (out01, out23, 0x20);
    outQ = _mm256_permute2f128_ps (out01, out23, 0x31);
}

/** inverse4 on p0 ... p3 and on q0 ... q3 at once. */
inline void inverse4Twice (W p, W q, W& outP, W& outQ) noexcept
{
    const W a = _mm256_permute2f128_ps (p, q, 0x20), b = _mm256_permute2f128_ps (p, q, 0x31);   // (p01 | q01), (p23 | q23)
    const W x = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (1, 0, 1, 0)), y = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 2, 3, 2));
    const W sums = add (x, y);
    const W difs = sub (x, y), reversed = sub (y, x);
    const W ef = _mm256_shuffle_ps (sums, difs, _MM_SHUFFLE (1, 0, 1, 0));
    const W hParts = _mm256_shuffle_ps (difs, reversed, _MM_SHUFFLE (2, 2, 3, 3));
    const W gh = _mm256_shuffle_ps (sums, hParts, _MM_SHUFFLE (2, 0, 3, 2));
    const W out01 = add (ef, gh), out23 = sub (ef, gh);
    outP = _mm256_permute2f128_ps (out01, out23, 0x20);
    outQ = _mm256_permute2f128_ps (out01, out23, 0x31);
}

void forward16 (float* data) noexcept
{
    const float* table16 = FftTwiddleTables::get<16>();
    const float c = table16[0], s = table16[1];
    const W cosines = _mm256_setr_ps (c, c, c, c, s, s, s, s);   // index 1: π/8; index 3: 3π/8
    const W sines   = _mm256_setr_ps (s, s, s, s, c, c, c, c);
    const W h = _mm256_set1_ps (FftTwiddleTables::sqrtHalf());

    const W g0 = _mm256_loadu_ps (data), g1 = _mm256_loadu_ps (data + 8);
    const W g2 = _mm256_loadu_ps (data + 16), g3 = _mm256_loadu_ps (data + 24);

    // Pass of 16 on the four indices at once: index 0 takes no product, index 2 the √½ form.
    const W d = sub (g0, g2), e = sub (g1, g3);
    const W u = plusI (d, e), v = minusI (d, e);
    const W uTwiddled = _mm256_blend_ps (_mm256_blend_ps (multiply (u, cosines, sines), u, complex0), rotateEighth (u, h), complex2);
    const W vTwiddled = _mm256_blend_ps (_mm256_blend_ps (multiplyConjugate (v, cosines, sines), v, complex0), rotateMinusEighth (v, h), complex2);

    W upper, lower;
    forward4Twice (uTwiddled, vTwiddled, upper, lower);
    _mm256_storeu_ps (data + 16, upper);
    _mm256_storeu_ps (data + 24, lower);

    // The 8-point transform of the sums g0 + g2 (elements 0 to 3) and g1 + g3 (4 to 7).
    const W first = add (g0, g2), second = add (g1, g3);
    const W sums = add (first, second), difs = sub (first, second);
    forward8 (lowHalf (sums), highHalf (sums), lowHalf (difs), highHalf (difs), _mm256_castps256_ps128 (h), data);
}

/** The 8-point inverse of r0 ... r3 (pairs of values in split-radix order), natural order out. */
inline void inverse8 (V r0, V r1, V r2, V r3, V h, V& o01, V& o23, V& o45, V& o67) noexcept
{
    V s01, s23;
    inverse4 (r0, r1, s01, s23);

    // Butterflies of (y4, y5) and (y6, y7): pp = (a0, b0), mm = (a1, b1).
    const V x = _mm_movelh_ps (r2, r3), y = _mm_movehl_ps (r3, r2);
    const V pp = add (x, y), mm = sub (x, y);

    // j = 0: P0 = a0 + b0, T0 = (a0.im - b0.im, b0.re - a0.re); j = 1 at π/4.
    const V halvesSwapped = _mm_permute_ps (pp, _MM_SHUFFLE (1, 0, 3, 2));
    const V sum0 = add (pp, halvesSwapped), dif0 = sub (pp, halvesSwapped);
    const V pt1 = inverseEighth (mm, h);

    const V p = _mm_movelh_ps (sum0, pt1);
    const V t = _mm_shuffle_ps (dif0, pt1, _MM_SHUFFLE (3, 2, 2, 1));

    o01 = add (s01, p);
    o45 = sub (s01, p);
    o23 = add (s23, t);
    o67 = sub (s23, t);
}

void inverse8 (float* data) noexcept
{
    const V h = _mm_set1_ps (FftTwiddleTables::sqrtHalf());
    V o01, o23, o45, o67;
    inverse8 (load (data), load (data + 4), load (data + 8), load (data + 12), h, o01, o23, o45, o67);
    store (data, o01);
    store (data + 4, o23);
    store (data + 8, o45);
    store (data + 12, o67);
}

void inverse16 (float* data) noexcept
{
    const float* table16 = FftTwiddleTables::get<16>();
    const float c = table16[0], s = table16[1];
    const W cosines = _mm256_setr_ps (c, c, c, c, s, s, s, s);   // index 1: π/8; index 3: 3π/8
    const W sines   = _mm256_setr_ps (s, s, s, s, c, c, c, c);
    const V h = _mm_set1_ps (FftTwiddleTables::sqrtHalf());

    V s01, s23, s45, s67;
    inverse8 (load (data), load (data + 4), load (data + 8), load (data + 12), h, s01, s23, s45, s67);

    W a, b;
    inverse4Twice (_mm256_loadu_ps (data + 16), _mm256_loadu_ps (data + 24), a, b);

    // Inverse pass of 16 on the four indices at once: index 0 takes no product, index 2 merges
    // √½ into the sums.
    const W u = _mm256_blend_ps (multiplyConjugate (a, cosines, sines), a, complex0);
    const W v = _mm256_blend_ps (multiply (b, cosines, sines), b, complex0);
    const W uv = sub (u, v), vu = sub (v, u);
    W p = add (u, v);
    W t = swapParts (_mm256_blend_ps (vu, uv, wideImaginaryParts));

    const V pt2 = inverseEighth (_mm_movelh_ps (highHalf (a), highHalf (b)), h);
    p = _mm256_blend_ps (p, pairOf (pt2, pt2), complex2);
    t = _mm256_blend_ps (t, pairOf (pt2, _mm_movehl_ps (pt2, pt2)), complex2);

    const W s0123 = pairOf (s01, s23), s4567 = pairOf (s45, s67);
    _mm256_storeu_ps (data,      add (s0123, p));
    _mm256_storeu_ps (data + 16, sub (s0123, p));
    _mm256_storeu_ps (data + 8,  add (s4567, t));
    _mm256_storeu_ps (data + 24, sub (s4567, t));
}
} // namespace avx

PLENVOX_FFT_END_AVX_REGION
#endif
} // namespace

namespace plenvox::fft
{
const LeafVariant* getLeafVariants (int& numVariants) noexcept
{
    static const LeafVariant variants[] = {
        { "Portable", portable::forward8, portable::forward16, portable::inverse8, portable::inverse16 },
       #if PLENVOX_FFT_X86
        { "AVX", avx::forward8, avx::forward16, avx::inverse8, avx::inverse16 },
       #endif
    };

    numVariants = countRunnableVariants (variants);
    return variants;
}
} // namespace plenvox::fft

#if PLENVOX_FFT_X86
 #define PLENVOX_FFT_LEAF(name)   if (cpuHasAvx) avx::name (data); else portable::name (data);
#else
 #define PLENVOX_FFT_LEAF(name)   portable::name (data);
#endif

void fftForward8 (float* data) noexcept    { PLENVOX_FFT_LEAF (forward8) }
void fftForward16 (float* data) noexcept   { PLENVOX_FFT_LEAF (forward16) }
void fftInverse8 (float* data) noexcept    { PLENVOX_FFT_LEAF (inverse8) }
void fftInverse16 (float* data) noexcept   { PLENVOX_FFT_LEAF (inverse16) }
