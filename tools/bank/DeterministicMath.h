#pragma once

#include <cmath>
#include <cstdint>

// Elementary functions built only from IEEE-754 additions, multiplications and divisions, so that
// the bank generator gives the same bits on every machine and C library. The system's exp, log,
// sin and cos may differ in their last bit between libraries and CPU paths, and one such bit can
// flip a rounding of a 24-bit sample. Accuracy is a few ulps over the ranges the generator uses;
// the tool is compiled without contraction into fused multiply-adds.
namespace plenvox::bankgen
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double ln2 = 0.693147180559945309417232121458176568;
constexpr double ln10 = 2.302585092994045684017991454684364208;

inline double detExp (double x)
{
    if (x < -700.0) return 0.0;
    if (x > 700.0)  return HUGE_VAL;

    // x = k ln2 + r with |r| <= ln2 / 2; ln2 split so that k * ln2Hi is exact.
    constexpr double ln2Hi = 6.93147180369123816490e-01;
    constexpr double ln2Lo = 1.90821492927058770002e-10;
    const auto k = std::nearbyint (x / ln2);
    const auto r = (x - k * ln2Hi) - k * ln2Lo;

    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 24; ++n)
    {
        term = term * r / (double) n;
        sum += term;
    }
    return std::ldexp (sum, (int) k);
}

inline double detLog (double x)
{
    if (! (x > 0.0))
        return -HUGE_VAL;

    int e = 0;
    auto m = std::frexp (x, &e); // m in [0.5, 1)
    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --e;
    }

    // log m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172.
    const auto s = (m - 1.0) / (m + 1.0);
    const auto s2 = s * s;
    double power = s, sum = 0.0;
    for (int n = 1; n < 48; n += 2)
    {
        sum += power / (double) n;
        power *= s2;
    }
    return 2.0 * sum + (double) e * ln2;
}

inline double detPow10 (double x) { return detExp (x * ln10); }
inline double detDbToGain (double db) { return detPow10 (db / 20.0); }
inline double detGainToDb (double gain) { return 20.0 * detLog (gain) / ln10; }
inline double detLog2 (double x) { return detLog (x) / ln2; }
inline double detExp2 (double x) { return detExp (x * ln2); }

namespace detail
{
    // Taylor series of sin and cos for |r| <= pi / 4.
    inline double sinSeries (double r)
    {
        const auto r2 = r * r;
        double term = r, sum = r;
        for (int n = 3; n < 30; n += 2)
        {
            term = -term * r2 / (double) ((n - 1) * n);
            sum += term;
        }
        return sum;
    }

    inline double cosSeries (double r)
    {
        const auto r2 = r * r;
        double term = 1.0, sum = 1.0;
        for (int n = 2; n < 30; n += 2)
        {
            term = -term * r2 / (double) ((n - 1) * n);
            sum += term;
        }
        return sum;
    }
}

// sin and cos of x, reduced by quarter turns; x is expected within a few turns of 0.
inline void detSinCos (double x, double& sinOut, double& cosOut)
{
    const auto quarter = std::nearbyint (x / (pi / 2.0));
    const auto r = x - quarter * (pi / 2.0);
    const auto s = detail::sinSeries (r);
    const auto c = detail::cosSeries (r);

    switch (((int64_t) quarter % 4 + 4) % 4)
    {
        case 0:  sinOut = s;  cosOut = c;  break;
        case 1:  sinOut = c;  cosOut = -s; break;
        case 2:  sinOut = -s; cosOut = -c; break;
        default: sinOut = -c; cosOut = s;  break;
    }
}
} // namespace plenvox::bankgen
