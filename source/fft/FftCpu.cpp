#include "FftCpu.h"

namespace
{
bool detectAvx() noexcept
{
   #if PLENVOX_FFT_X86 && defined (__GNUC__)
    // The compiler's check covers the operating system's support for the wider registers too.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
   #else
    return false;
   #endif
}
} // namespace

const bool plenvox::fft::cpuHasAvx = detectAvx();
