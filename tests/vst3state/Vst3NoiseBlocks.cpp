/*
 * Each call fills both input channels with fresh seeded noise scaled by 0.25, hands the block to
 * the instance, and checks the output.
 */
#include "Vst3NoiseBlocks.h"

#include <cmath>

namespace plenvox::vst3test
{
Vst3NoiseBlocks::Vst3NoiseBlocks (Vst3Instance& instanceToUse, int blockSizeToUse, std::uint64_t seed)
    : instance (instanceToUse), blockSize (blockSizeToUse), input (2, blockSizeToUse), output (2, blockSizeToUse), noise (seed)
{
}

bool Vst3NoiseBlocks::process (Steinberg::Vst::IParameterChanges* changes)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < blockSize; ++n)
            input.setSample (ch, n, 0.25f * noise.nextSigned());

    // In the SDK kResultOk and kResultTrue are the same value, so any success passes.
    if (instance.process (input, output, blockSize, changes) != Steinberg::kResultTrue)
        return false;

    // Stops at the first NaN or infinite sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < blockSize; ++n)
            if (! std::isfinite (output.getSample (ch, n)))
                return false;

    return true;
}
} // namespace plenvox::vst3test
