// The split-radix combining passes for blocks of 32 to 32768 values.
//
// A pass of N = 8·count values couples, for each index j < N/4, the four values j, j + N/4,
// j + N/2 and j + 3N/4 (a, b, c, d below) through the twiddle w = e^{+2πij/N} = (cs, sn):
//
//   forward:  a ← a + c;  b ← b + d;  with D = a - c, E = b - d:
//             c ← (D + iE)·w;  d ← (D - iE)·conj (w)
//   inverse:  with U = c·conj (w), V = d·w, P = U + V, T = -i·(U - V):
//             a ← a + P;  c ← a - P;  b ← b + T;  d ← b - T
//
// j = 0 makes no product. The small passes (N ≤ 512) read entry j - 1 of a table with one entry
// per index; the large ones read entry j - 1 below π/4, apply √½ at π/4 (merged into the sums as
// the 8- and 16-point leaves do) and, above π/4, read entry N/4 - j - 1 with its parts exchanged.
// Every index is independent of the others, so the order in which they are done changes no bit.

#include "FftKernels.h"
#include "FftTwiddleTables.h"
#include "FftSmallPieces.h"

using namespace plenvox::fft;

namespace
{
inline void forwardIndex (Complex* x, std::uint32_t j, std::uint32_t quarter, float c, float s) noexcept
{
    const Complex a = x[j], b = x[j + quarter], cc = x[j + 2 * quarter], d = x[j + 3 * quarter];
    x[j]           = a + cc;
    x[j + quarter] = b + d;

    const Complex dd = a - cc, e = b - d;
    x[j + 2 * quarter] = multiply (plusI (dd, e), c, s);
    x[j + 3 * quarter] = multiplyConjugate (minusI (dd, e), c, s);
}

inline void forwardIndexZero (Complex* x, std::uint32_t quarter) noexcept
{
    const Complex a = x[0], b = x[quarter], cc = x[2 * quarter], d = x[3 * quarter];
    x[0]       = a + cc;
    x[quarter] = b + d;

    const Complex dd = a - cc, e = b - d;
    x[2 * quarter] = plusI (dd, e);
    x[3 * quarter] = minusI (dd, e);
}

inline void forwardIndexEighth (Complex* x, std::uint32_t j, std::uint32_t quarter, float sqrtHalf) noexcept
{
    const Complex a = x[j], b = x[j + quarter], cc = x[j + 2 * quarter], d = x[j + 3 * quarter];
    x[j]           = a + cc;
    x[j + quarter] = b + d;

    const Complex dd = a - cc, e = b - d;
    x[j + 2 * quarter] = rotateEighth (plusI (dd, e), sqrtHalf);
    x[j + 3 * quarter] = rotateMinusEighth (minusI (dd, e), sqrtHalf);
}

inline void inverseIndex (Complex* x, std::uint32_t j, std::uint32_t quarter, float c, float s) noexcept
{
    inverseCombine (x + j, 0, (int) quarter,
                    multiplyConjugate (x[j + 2 * quarter], c, s),
                    multiply (x[j + 3 * quarter], c, s));
}
} // namespace

void fftPassForward (float* data, const float* table, std::uint32_t count) noexcept
{
    auto* x = reinterpret_cast<Complex*> (data);
    const std::uint32_t quarter = 2 * count;

    forwardIndexZero (x, quarter);

    for (std::uint32_t j = 1; j < quarter; ++j)
        forwardIndex (x, j, quarter, table[2 * j - 2], table[2 * j - 1]);
}

void fftPassForwardLarge (float* data, const float* table, std::uint32_t count) noexcept
{
    auto* x = reinterpret_cast<Complex*> (data);
    const std::uint32_t quarter = 2 * count, eighth = count;

    forwardIndexZero (x, quarter);

    for (std::uint32_t j = 1; j < eighth; ++j)
        forwardIndex (x, j, quarter, table[2 * j - 2], table[2 * j - 1]);

    forwardIndexEighth (x, eighth, quarter, FftTwiddleTables::sqrtHalf());

    for (std::uint32_t j = eighth + 1; j < quarter; ++j)
    {
        const std::uint32_t l = quarter - j - 1;
        forwardIndex (x, j, quarter, table[2 * l + 1], table[2 * l]);
    }
}

void fftPassInverse (float* data, const float* table, std::uint32_t count) noexcept
{
    auto* x = reinterpret_cast<Complex*> (data);
    const std::uint32_t quarter = 2 * count;

    inverseCombine (x, 0, (int) quarter, x[2 * quarter], x[3 * quarter]);

    for (std::uint32_t j = 1; j < quarter; ++j)
        inverseIndex (x, j, quarter, table[2 * j - 2], table[2 * j - 1]);
}

void fftPassInverseLarge (float* data, const float* table, std::uint32_t count) noexcept
{
    auto* x = reinterpret_cast<Complex*> (data);
    const std::uint32_t quarter = 2 * count, eighth = count;

    inverseCombine (x, 0, (int) quarter, x[2 * quarter], x[3 * quarter]);

    for (std::uint32_t j = 1; j < eighth; ++j)
        inverseIndex (x, j, quarter, table[2 * j - 2], table[2 * j - 1]);

    inverseCombineEighth (x, (int) eighth, (int) quarter, x[eighth + 2 * quarter], x[eighth + 3 * quarter],
                          FftTwiddleTables::sqrtHalf());

    for (std::uint32_t j = eighth + 1; j < quarter; ++j)
    {
        const std::uint32_t l = quarter - j - 1;
        inverseIndex (x, j, quarter, table[2 * l + 1], table[2 * l]);
    }
}
