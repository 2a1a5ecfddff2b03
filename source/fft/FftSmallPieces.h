#pragma once

// Complex arithmetic for the FFT kernels, each operation written out part by part so that the
// grouping, and therefore every bit of the result, is fixed. Included only by the sources in
// source/fft, which are compiled without contraction into fused multiply-adds.

namespace plenvox::fft
{
struct Complex
{
    float re, im;
};

inline Complex operator+ (Complex a, Complex b) noexcept  { return { a.re + b.re, a.im + b.im }; }
inline Complex operator- (Complex a, Complex b) noexcept  { return { a.re - b.re, a.im - b.im }; }

/** d + i·e */
inline Complex plusI (Complex d, Complex e) noexcept       { return { d.re - e.im, d.im + e.re }; }

/** d - i·e */
inline Complex minusI (Complex d, Complex e) noexcept      { return { d.re + e.im, d.im - e.re }; }

/** u·(c + i·s) */
inline Complex multiply (Complex u, float c, float s) noexcept
{
    return { u.re * c - u.im * s, u.im * c + u.re * s };
}

/** u·(c - i·s) */
inline Complex multiplyConjugate (Complex u, float c, float s) noexcept
{
    return { u.re * c + u.im * s, u.im * c - u.re * s };
}

/** u·e^{+iπ/4}: one sum or difference, then one product by √½ per part. */
inline Complex rotateEighth (Complex u, float sqrtHalf) noexcept
{
    return { sqrtHalf * (u.re - u.im), sqrtHalf * (u.re + u.im) };
}

/** u·e^{-iπ/4} */
inline Complex rotateMinusEighth (Complex u, float sqrtHalf) noexcept
{
    return { sqrtHalf * (u.re + u.im), sqrtHalf * (u.im - u.re) };
}

/** (a, b) becomes (a + b, a - b): the whole transform of 2 points in either direction. */
inline void butterfly2 (Complex* x) noexcept
{
    const Complex a = x[0], b = x[1];
    x[0] = a + b;
    x[1] = a - b;
}

/** Forward transform of 4 points; frequencies 0, 2, 1, 3 out. */
inline void forward4 (Complex* x) noexcept
{
    const Complex p0 = x[0], p1 = x[1], p2 = x[2], p3 = x[3];
    const Complex sum02 = p0 + p2, sum13 = p1 + p3;
    const Complex dif02 = p0 - p2, dif13 = p1 - p3;
    x[0] = sum02 + sum13;
    x[1] = sum02 - sum13;
    x[2] = plusI (dif02, dif13);
    x[3] = minusI (dif02, dif13);
}

/** Inverse transform of 4 points, frequencies 0, 2, 1, 3 in, natural order out. */
inline void inverse4 (Complex* x) noexcept
{
    const Complex p0 = x[0], p1 = x[1], p2 = x[2], p3 = x[3];
    const Complex e = p0 + p1, f = p0 - p1, g = p2 + p3;
    const Complex h { p2.im - p3.im, p3.re - p2.re };   // -i·(p2 - p3)
    x[0] = e + g;
    x[2] = e - g;
    x[1] = f + h;
    x[3] = f - h;
}

/** One index j of an inverse pass over a block whose quarter holds `quarter` values, given the
    already twiddled third- and fourth-quarter values a and b: P = a + b, T = -i·(a - b).
*/
inline void inverseCombine (Complex* x, int j, int quarter, Complex a, Complex b) noexcept
{
    const Complex p = a + b;
    const Complex t { a.im - b.im, b.re - a.re };
    const Complex s0 = x[j], s1 = x[j + quarter];
    x[j]               = s0 + p;
    x[j + 2 * quarter] = s0 - p;
    x[j + quarter]     = s1 + t;
    x[j + 3 * quarter] = s1 - t;
}

/** The index at π/4 of an inverse pass: √½ is applied once per part after combining, to the
    untwiddled third- and fourth-quarter values a = (p, q) and b = (p', q').
*/
inline void inverseCombineEighth (Complex* x, int j, int quarter, Complex a, Complex b, float sqrtHalf) noexcept
{
    const float p = a.re, q = a.im, pp = b.re, qq = b.im;
    const Complex sum { sqrtHalf * ((p + q) + (pp - qq)), sqrtHalf * ((q - p) + (pp + qq)) };
    const Complex t   { sqrtHalf * ((q - p) - (pp + qq)), sqrtHalf * ((pp - qq) - (p + q)) };
    const Complex s0 = x[j], s1 = x[j + quarter];
    x[j]               = s0 + sum;
    x[j + 2 * quarter] = s0 - sum;
    x[j + quarter]     = s1 + t;
    x[j + 3 * quarter] = s1 - t;
}

/** Inverse transform of 8 points in split-radix order, natural order out. */
inline void inverse8 (Complex* x, float sqrtHalf) noexcept
{
    inverse4 (x);
    butterfly2 (x + 4);
    butterfly2 (x + 6);

    const Complex a0 = x[4], a1 = x[5], b0 = x[6], b1 = x[7];
    inverseCombine (x, 0, 2, a0, b0);
    inverseCombineEighth (x, 1, 2, a1, b1, sqrtHalf);
}
} // namespace plenvox::fft
