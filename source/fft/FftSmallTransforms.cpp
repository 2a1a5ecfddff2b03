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

    Complex u[4], v[4];

    for (int j = 0; j < 4; ++j)
    {
        const Complex g0 = x[j], g1 = x[j + 4], g2 = x[j + 8], g3 = x[j + 12];
        x[j]     = g0 + g2;
        x[j + 4] = g1 + g3;

        const Complex d = g0 - g2, e = g1 - g3;
        u[j] = plusI (d, e);
        v[j] = minusI (d, e);
    }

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

constexpr int lowComplex = 0x3, highComplex = 0xc, imaginaryParts = 0xa;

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

/** u·(c + i·s) = (u.re·c - u.im·s, u.im·c + u.re·s) */
inline V multiply (V u, V c, V s) noexcept      { return _mm_addsub_ps (mul (u, c), mul (swapParts (u), s)); }

/** u·(c - i·s) = (u.re·c + u.im·s, u.im·c - u.re·s) */
inline V multiplyConjugate (V u, V c, V s) noexcept
{
    const V a = mul (u, c), b = mul (swapParts (u), s);
    return _mm_blend_ps (add (a, b), sub (a, b), imaginaryParts);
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

/** P = u + v and T = -i·(u - v) = (u.im - v.im, v.re - u.re) of each complex value. */
inline void combine (V u, V v, V& p, V& t) noexcept
{
    p = add (u, v);
    const V uv = sub (u, v), vu = sub (v, u);
    t = swapParts (_mm_blend_ps (vu, uv, imaginaryParts));
}

inline void forward8 (V r0, V r1, V r2, V r3, V h, float* out) noexcept
{
    const V s01 = add (r0, r2), s23 = add (r1, r3);
    const V d01 = sub (r0, r2), e01 = sub (r1, r3);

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
    forward8 (load (data), load (data + 4), load (data + 8), load (data + 12), h, data);
}

void forward16 (float* data) noexcept
{
    const float* table16 = FftTwiddleTables::get<16>();
    const V c = _mm_set1_ps (table16[0]), s = _mm_set1_ps (table16[1]);
    const V h = _mm_set1_ps (FftTwiddleTables::sqrtHalf());

    V r[8];

    for (int i = 0; i < 8; ++i)
        r[i] = load (data + 4 * i);

    // Pass of 16 on the pairs of indices (0, 1) and (2, 3).
    const V d01 = sub (r[0], r[4]), d23 = sub (r[1], r[5]);
    const V e01 = sub (r[2], r[6]), e23 = sub (r[3], r[7]);
    const V u01 = plusI (d01, e01), u23 = plusI (d23, e23);
    const V v01 = minusI (d01, e01), v23 = minusI (d23, e23);

    const V w01 = _mm_blend_ps (u01, multiply (u01, c, s), highComplex);
    const V w23 = _mm_blend_ps (multiply (u23, s, c), rotateEighth (u23, h), lowComplex);
    const V z01 = _mm_blend_ps (v01, multiplyConjugate (v01, c, s), highComplex);
    const V z23 = _mm_blend_ps (multiplyConjugate (v23, s, c), rotateMinusEighth (v23, h), lowComplex);

    V o0, o1;
    forward4 (w01, w23, o0, o1);
    store (data + 16, o0);
    store (data + 20, o1);

    forward4 (z01, z23, o0, o1);
    store (data + 24, o0);
    store (data + 28, o1);

    forward8 (add (r[0], r[4]), add (r[1], r[5]), add (r[2], r[6]), add (r[3], r[7]), h, data);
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
    const V c = _mm_set1_ps (table16[0]), s = _mm_set1_ps (table16[1]);
    const V h = _mm_set1_ps (FftTwiddleTables::sqrtHalf());

    V s01, s23, s45, s67, a01, a23, b01, b23;
    inverse8 (load (data), load (data + 4), load (data + 8), load (data + 12), h, s01, s23, s45, s67);
    inverse4 (load (data + 16), load (data + 20), a01, a23);
    inverse4 (load (data + 24), load (data + 28), b01, b23);

    // Indices 0 (no product) and 1 (π/8).
    V p01, t01;
    combine (_mm_blend_ps (a01, multiplyConjugate (a01, c, s), highComplex),
             _mm_blend_ps (b01, multiply (b01, c, s), highComplex), p01, t01);

    // Indices 2 (π/4, merged into the sums) and 3 (3π/8).
    V p23, t23;
    combine (multiplyConjugate (a23, s, c), multiply (b23, s, c), p23, t23);
    const V pt2 = inverseEighth (_mm_movelh_ps (a23, b23), h);
    p23 = _mm_blend_ps (p23, pt2, lowComplex);
    t23 = _mm_blend_ps (t23, _mm_movehl_ps (pt2, pt2), lowComplex);

    store (data,      add (s01, p01));
    store (data + 16, sub (s01, p01));
    store (data + 4,  add (s23, p23));
    store (data + 20, sub (s23, p23));
    store (data + 8,  add (s45, t01));
    store (data + 24, sub (s45, t01));
    store (data + 12, add (s67, t23));
    store (data + 28, sub (s67, t23));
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

    numVariants = (int) (sizeof (variants) / sizeof (variants[0]));

   #if PLENVOX_FFT_X86
    if (! cpuHasAvx)
        --numVariants;
   #endif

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
