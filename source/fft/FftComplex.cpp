// fftComplex: the choice by size, and every size's transform as one fixed sequence of kernel
// calls.
//
// The split-radix recursion is expanded at compile time: Forward<N>::run and Inverse<N>::run are
// forced inline into the one function per size and direction, so each size compiles to a
// straight run of kernel calls at constant offsets from `data`, with constant tables and counts.
// Nothing recurses or walks a schedule at run time.
//
//   forward N:  pass (N), then forward N/4 on the third and the fourth quarter, then forward N/2
//               on the first half; leaves fftForward16 and fftForward8.
//   inverse N:  inverse N/2 on the first half, inverse N/4 on the third and the fourth quarter,
//               then the inverse pass (N); leaves fftInverse16 and fftInverse8.

#include "FftComplex.h"
#include "FftKernels.h"
#include "FftTwiddleTables.h"
#include "FftSmallPieces.h"

#if defined (__GNUC__)
 #define PLENVOX_FFT_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define PLENVOX_FFT_ALWAYS_INLINE inline
#endif

namespace
{
// One step of a size, with the kernel of that size's variant. A block of N complex values
// spans 2N floats, so the third quarter starts at float N and the fourth at float 3N/2.
template <int size>
PLENVOX_FFT_ALWAYS_INLINE void forwardPass (float* data) noexcept
{
    if constexpr (size <= 512)
        fftPassForward (data, FftTwiddleTables::get<size>(), size / 8);
    else
        fftPassForwardLarge (data, FftTwiddleTables::get<size>(), size / 8);
}

template <int size>
PLENVOX_FFT_ALWAYS_INLINE void inversePass (float* data) noexcept
{
    if constexpr (size <= 512)
        fftPassInverse (data, FftTwiddleTables::get<size>(), size / 8);
    else
        fftPassInverseLarge (data, FftTwiddleTables::get<size>(), size / 8);
}

template <int size>
struct Forward
{
    static PLENVOX_FFT_ALWAYS_INLINE void run (float* data) noexcept
    {
        forwardPass<size> (data);
        Forward<size / 4>::run (data + size);
        Forward<size / 4>::run (data + 3 * size / 2);
        Forward<size / 2>::run (data);
    }
};

template <> struct Forward<16> { static PLENVOX_FFT_ALWAYS_INLINE void run (float* data) noexcept { fftForward16 (data); } };
template <> struct Forward<8>  { static PLENVOX_FFT_ALWAYS_INLINE void run (float* data) noexcept { fftForward8 (data); } };

template <int size>
struct Inverse
{
    static PLENVOX_FFT_ALWAYS_INLINE void run (float* data) noexcept
    {
        Inverse<size / 2>::run (data);
        Inverse<size / 4>::run (data + size);
        Inverse<size / 4>::run (data + 3 * size / 2);
        inversePass<size> (data);
    }
};

template <> struct Inverse<16> { static PLENVOX_FFT_ALWAYS_INLINE void run (float* data) noexcept { fftInverse16 (data); } };
template <> struct Inverse<8>  { static PLENVOX_FFT_ALWAYS_INLINE void run (float* data) noexcept { fftInverse8 (data); } };

// The whole transform of one size and direction, as its own (non-inlined) function.
template <int size>
void forwardTransform (float* data) noexcept   { Forward<size>::run (data); }

template <int size>
void inverseTransform (float* data) noexcept   { Inverse<size>::run (data); }

void transform2 (float* data) noexcept
{
    plenvox::fft::butterfly2 (reinterpret_cast<plenvox::fft::Complex*> (data));
}
} // namespace

void fftInverse32768 (float* data) noexcept
{
    Inverse<32768>::run (data);
}

void fftComplex (float* data, int size, int inverse) noexcept
{
    using namespace plenvox::fft;
    const bool forward = inverse == 0;

    switch (size)
    {
        case 2:     transform2 (data); break;
        case 4:     forward ? forward4 (reinterpret_cast<Complex*> (data)) : inverse4 (reinterpret_cast<Complex*> (data)); break;
        case 8:     forward ? fftForward8 (data)               : fftInverse8 (data); break;
        case 16:    forward ? fftForward16 (data)              : fftInverse16 (data); break;
        case 32:    forward ? forwardTransform<32> (data)      : inverseTransform<32> (data); break;
        case 64:    forward ? forwardTransform<64> (data)      : inverseTransform<64> (data); break;
        case 128:   forward ? forwardTransform<128> (data)     : inverseTransform<128> (data); break;
        case 256:   forward ? forwardTransform<256> (data)     : inverseTransform<256> (data); break;
        case 512:   forward ? forwardTransform<512> (data)     : inverseTransform<512> (data); break;
        case 1024:  forward ? forwardTransform<1024> (data)    : inverseTransform<1024> (data); break;
        case 2048:  forward ? forwardTransform<2048> (data)    : inverseTransform<2048> (data); break;
        case 4096:  forward ? forwardTransform<4096> (data)    : inverseTransform<4096> (data); break;
        case 8192:  forward ? forwardTransform<8192> (data)    : inverseTransform<8192> (data); break;
        case 16384: forward ? forwardTransform<16384> (data)   : inverseTransform<16384> (data); break;
        case 32768: forward ? forwardTransform<32768> (data)   : fftInverse32768 (data); break;
        default:    break;   // not a size of ours: the data stays untouched
    }
}
