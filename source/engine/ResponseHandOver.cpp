/*
 * Three slots circulate between three owners: the writer, the reader, and the shared middle
 * position held in the atomic. publish fills the writer's slot, swaps it into the middle with
 * newFlag set, and keeps the slot it gets back. take swaps the reader's slot for the middle one
 * only when newFlag is set.
 */
#include "engine/ResponseHandOver.h"

ResponseHandOver::ResponseHandOver()
{
    for (auto& slot : slots)
        slot.setSize (1, 1);
}

void ResponseHandOver::reserve (int maxLength)
{
    // Touches every slot, the reader's too: only valid while no reader runs (the band calls it
    // from its constructor).
    for (auto& slot : slots)
        slot.setSize (1, juce::jmax (1, maxLength), false, true, true);
}

void ResponseHandOver::publish (const float* samples, int numSamples, const BandChoice& choice)
{
    choices[(size_t) writerIndex] = choice;
    auto& slot = slots[(size_t) writerIndex];
    slot.setSize (1, juce::jmax (0, numSamples), false, false, true);

    if (numSamples > 0)
        slot.copyFrom (0, 0, samples, numSamples);

    // Acquire-release: the reader's acquire sees the copied samples and choice. The slot coming
    // back, with the flag masked off, becomes the writer's next slot.
    const auto previous = shared.exchange (writerIndex | newFlag, std::memory_order_acq_rel);
    writerIndex = previous & indexMask;
}

bool ResponseHandOver::isPending() const noexcept
{
    return (shared.load (std::memory_order_acquire) & newFlag) != 0;
}

const juce::AudioBuffer<float>* ResponseHandOver::take() noexcept
{
    if (! isPending())
        return nullptr;

    // Stores the reader's index without newFlag, so isPending stays false until the next publish.
    const auto previous = shared.exchange (readerIndex, std::memory_order_acq_rel);
    readerIndex = previous & indexMask;
    return &slots[(size_t) readerIndex];
}
