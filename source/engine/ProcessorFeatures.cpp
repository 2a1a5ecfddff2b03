/*
 * Reads once, during static initialisation, whether the processor offers AVX, FMA and AVX2; builds
 * without the AVX path report all three as false.
 */
#include "engine/ProcessorFeatures.h"

namespace plenvox
{
#if PLENVOX_ENGINE_AVX
const bool ProcessorFeatures::avx = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();

// Defined after avx in this unit, so avx and the cpu_init call it makes are done before this runs.
const bool ProcessorFeatures::fma = ProcessorFeatures::avx && __builtin_cpu_supports ("fma") != 0;
const bool ProcessorFeatures::avx2 = ProcessorFeatures::avx && __builtin_cpu_supports ("avx2") != 0;
#else
const bool ProcessorFeatures::avx = false;
const bool ProcessorFeatures::fma = false;
const bool ProcessorFeatures::avx2 = false;
#endif
} // namespace plenvox
