#pragma once

namespace plenvox
{
/** The direct head's arithmetic: a short convolution in double precision, with vector paths for
    SSE2, AVX and AVX with fused multiply-adds that all give the same bits.

    Threading: none; the functions keep no state.
*/
struct DirectKernels
{
    /** y[j] = sum over k < n of reversed[k]·x[j + 1 + k] for j below count, x holding n + count
        samples. Every output is summed in the order of k, so the result does not depend on the
        path taken nor on how the input was cut into blocks.
    */
    static void convolve (const double* reversed, int n, const double* x, float* y, int count) noexcept;
};
} // namespace plenvox
