#pragma once

/** In-place, unscaled complex FFT of interleaved single-precision (re, im) pairs.

    size must be a power of two from 2 to 32768; any other value returns at once and leaves the
    data untouched. inverse == 0 is the forward transform X[k] = Σ x[n]·e^{+2πi·nk/N}, which
    leaves the spectrum in split-radix order (position p holds frequency P_N[p], with P_2 = (0, 1)
    and P_N = 2·P_{N/2}, then 4·P_{N/4} + 1, then 4·P_{N/4} - 1 mod N); any other value is the
    inverse y[m] = Σ z[p]·e^{-2πi·m·P_N[p]/N}, which takes split-radix order and returns natural
    order. A forward transform followed by the inverse multiplies the data by N.

    The spectrum is never rearranged into natural frequency order: it is only meant for pointwise
    products with other spectra of the same size made by this routine, and for the inverse.

    Reentrant and real-time safe: no state, no lock, no allocation. The data needs only float
    alignment. FftTwiddleTables::fill() must have run before the first transform of size 8 or
    more.
*/
void fftComplex (float* data, int size, int inverse) noexcept;
