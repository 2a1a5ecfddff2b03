#include "engine/DirectKernels.h"

#include "engine/ProcessorFeatures.h"

#include <cstddef>

namespace plenvox
{
namespace
{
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
#endif

} // namespace

void DirectKernels::convolve (const double* reversed, int n, const double* x, float* y, int count) noexcept
{
    int done = 0;

   #if PLENVOX_ENGINE_AVX
    if (ProcessorFeatures::fma)
        done = convolveDirectFma (reversed, n, x, y, count);
    else if (ProcessorFeatures::avx)
        done = convolveDirectAvx (reversed, n, x, y, count);
   #endif

   #if PLENVOX_ENGINE_SSE2
    done += convolveDirectSse2 (reversed, n, x + done, y + done, count - done);
   #endif

    convolveDirectScalar (reversed, n, x, y, done, count);
}
} // namespace plenvox
