#pragma once

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define PLENVOX_ENGINE_SSE2 1
#else
 #define PLENVOX_ENGINE_SSE2 0
#endif

// AVX paths are compiled for their own functions only and chosen at run time.
#if PLENVOX_ENGINE_SSE2 && defined(__GNUC__)
 #include <immintrin.h>
 #define PLENVOX_ENGINE_AVX 1
#else
 #define PLENVOX_ENGINE_AVX 0
#endif

namespace plenvox
{
/** The vector instructions the processor offers beyond the build's x86-64 baseline, read once
    when the library loads rather than on the audio thread. Every kernel gives the same bits on
    every path, so a path chosen differently only changes the speed.

    Threading: constant after the library has loaded; read from any thread.
*/
struct ProcessorFeatures
{
    static const bool avx, fma, avx2;
};
} // namespace plenvox
