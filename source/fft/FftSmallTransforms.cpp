// The 8- and 16-point leaves of the split-radix FFT, and the 2- and 4-point pieces they are
// made of. Every value is formed exactly as the comments write it: each copy of a leaf (a call
// here, the leaves of a larger transform) then gives the same bits, signed zeros included.

#include "FftKernels.h"
#include "FftTwiddleTables.h"
#include "FftSmallPieces.h"

using namespace plenvox::fft;

void fftForward8 (float* data) noexcept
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

void fftForward16 (float* data) noexcept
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
    fftForward8 (data);
}

void fftInverse8 (float* data) noexcept
{
    inverse8 (reinterpret_cast<Complex*> (data), FftTwiddleTables::sqrtHalf());
}

void fftInverse16 (float* data) noexcept
{
    const float* table16 = FftTwiddleTables::get<16>();
    const float c = table16[0], s = table16[1];   // π/8
    const float h = FftTwiddleTables::sqrtHalf();

    auto* x = reinterpret_cast<Complex*> (data);

    inverse8 (x, h);
    inverse4 (x + 8);
    inverse4 (x + 12);

    // Inverse pass of 16: j = 0 has no product, j = 2 merges √½ into the sums.
    inverseCombine (x, 0, 4, x[8], x[12]);
    inverseCombine (x, 1, 4, multiplyConjugate (x[9], c, s), multiply (x[13], c, s));
    inverseCombineEighth (x, 2, 4, x[10], x[14], h);
    inverseCombine (x, 3, 4, multiplyConjugate (x[11], s, c), multiply (x[15], s, c));
}
