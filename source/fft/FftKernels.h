#pragma once

#include <cstdint>

/*  The building blocks of fftComplex. Every kernel works in place on interleaved (re, im)
    single-precision pairs, scales nothing, allocates nothing, takes no lock and validates
    nothing. Their sign convention is fftComplex's: the forward direction multiplies by
    e^{+2πi·nk/N}, the inverse by e^{-2πi·nk/N}; spectra are in split-radix order.

    Every addition, subtraction and multiplication is a separate single-precision operation,
    grouped as FftSmallPieces.h and FftPasses.cpp write them, so that each copy of a step gives
    the same bits. Each kernel has a portable implementation and vector ones (SSE, AVX) that do
    the same operations lane by lane; the fastest one the processor supports is chosen at run
    time, and all of them give the same bits. The twiddle tables must be filled
    (FftTwiddleTables::fill) before any kernel runs. Data needs only float alignment.
*/

/** Forward transform of 8 values; split-radix order out (frequencies 0, 4, 2, 6, 1, 5, 7, 3). */
void fftForward8 (float* data) noexcept;

/** Forward transform of 16 values; split-radix order out. */
void fftForward16 (float* data) noexcept;

/** Inverse transform of 8 values in split-radix order; natural order out. fftComplex's inverse
    of 8 and the 8-point leaves of every larger inverse all run this one routine.
*/
void fftInverse8 (float* data) noexcept;

/** Inverse transform of 16 values in split-radix order; natural order out. */
void fftInverse16 (float* data) noexcept;

/** Forward split-radix pass over N = 8·count values (N = 32 ... 512), with the size-N table.
    count must be at least 2 (the callers pass 4 ... 64).
*/
void fftPassForward (float* data, const float* table, std::uint32_t count) noexcept;

/** The forward pass for N = 8·count from 1024 to 32768, whose table covers only the angles below
    π/4. count must be even and at least 4 (the callers pass 128 ... 4096).
*/
void fftPassForwardLarge (float* data, const float* table, std::uint32_t count) noexcept;

/** Inverse split-radix pass over N = 8·count values (N = 32 ... 512), after the inverse
    transforms of the half and the two quarters. count must be at least 2.
*/
void fftPassInverse (float* data, const float* table, std::uint32_t count) noexcept;

/** The inverse pass for N = 8·count from 1024 to 32768. count must be even and at least 4. */
void fftPassInverseLarge (float* data, const float* table, std::uint32_t count) noexcept;

/** The complete inverse transform of 32768 values in split-radix order, natural order out. */
void fftInverse32768 (float* data) noexcept;

namespace plenvox::fft
{
using PassFunction = void (*) (float* data, const float* table, std::uint32_t count) noexcept;

/** One implementation of the four passes: the same operations on `width` indices at a time. */
struct PassVariant
{
    const char* name;
    PassFunction forward, forwardLarge, inverse, inverseLarge;
    int width;
};

/** The implementations this processor can run, narrowest first. The public passes above pick
    the widest one that divides their count; tests run each of them to prove they agree.
*/
const PassVariant* getPassVariants (int& numVariants) noexcept;
} // namespace plenvox::fft

namespace plenvox::fft
{
using LeafFunction = void (*) (float* data) noexcept;

/** One implementation of the four leaves. */
struct LeafVariant
{
    const char* name;
    LeafFunction forward8, forward16, inverse8, inverse16;
};

/** The leaf implementations this processor can run, portable first. The public leaves use the
    last; tests run each of them to prove they agree.
*/
const LeafVariant* getLeafVariants (int& numVariants) noexcept;
} // namespace plenvox::fft
