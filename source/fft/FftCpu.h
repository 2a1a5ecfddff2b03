#pragma once

// What the processor offers the FFT kernels, found once at start-up.

#if defined (__x86_64__) || defined (_M_X64) || defined (__i386__)
 #define PLENVOX_FFT_X86 1
#else
 #define PLENVOX_FFT_X86 0
#endif

// Opens and closes a region of functions compiled for AVX (with SSE3 and SSE4.1, which AVX
// implies) whatever the build's baseline. Code in it runs only when cpuHasAvx is true. Only
// "avx" is enabled, never "fma": the kernels must not fuse multiply-adds.
#if defined (__clang__)
 #define PLENVOX_FFT_BEGIN_AVX_REGION _Pragma ("clang attribute push (__attribute__ ((target (\"avx\"))), apply_to = function)")
 #define PLENVOX_FFT_END_AVX_REGION   _Pragma ("clang attribute pop")
#elif defined (__GNUC__)
 #define PLENVOX_FFT_BEGIN_AVX_REGION _Pragma ("GCC push_options") _Pragma ("GCC target (\"avx\")")
 #define PLENVOX_FFT_END_AVX_REGION   _Pragma ("GCC pop_options")
#else
 #define PLENVOX_FFT_BEGIN_AVX_REGION
 #define PLENVOX_FFT_END_AVX_REGION
#endif

#include <cstddef>

namespace plenvox::fft
{
/** True when the processor and the operating system support AVX. Set during static
    initialisation; a transform that runs before that uses the narrower code, with the same bits.
*/
extern const bool cpuHasAvx;

/** How many entries of a table of kernel variants this processor can run: all of them, or all
    but the last where that one needs AVX and the processor lacks it. */
template <typename Variant, std::size_t size>
int countRunnableVariants (const Variant (&)[size]) noexcept
{
   #if PLENVOX_FFT_X86
    return (int) size - (cpuHasAvx ? 0 : 1);
   #else
    return (int) size;
   #endif
}
} // namespace plenvox::fft
