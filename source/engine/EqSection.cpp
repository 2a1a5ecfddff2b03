/*
 * Owns the three bands of one numbered section. The constructor builds them over a shared response
 * bank and gives each its own phase slot. setBandResponse loads one band at a time and sets
 * `ready` once every band has been loaded.
 */
#include "engine/EqSection.h"

#include <algorithm>

EqSection::EqSection (int number, const std::shared_ptr<plenvox::ResponseBank>* responseBank, double sampleRate)
    : sectionNumber (number)
{
    for (int bandNumber = 1; bandNumber <= numBands; ++bandNumber)
    {
        bands.add (std::make_unique<EqBand> (bandNumber, responseBank, sampleRate));
        // The slot counts bands across sections: section 1 gives bands 1 to 3 slots 0, 1 and 2,
        // and section 2 gives them slots 3, 4 and 5.
        bands.getLast()->setPhaseSlot ((sectionNumber - 1) * numBands + bandNumber - 1);
    }
}

void EqSection::setBandResponse (int bandIndex, const juce::String& typeName, double frequency, double gain)
{
    auto* band = bands[bandIndex];

    if (band == nullptr)
        return;

    band->setResponse (typeName, frequency, gain);
    band->loaded.store (true, std::memory_order_release);

    // This line only ever stores true; nothing here clears `ready`.
    if (bands.size() == numBands && std::all_of (bands.begin(), bands.end(), [] (const EqBand* b) { return b->loaded.load(); }))
        ready.store (true, std::memory_order_release);
}

void EqSection::restartBandsFromSilence() noexcept
{
    for (auto* band : bands)
        if (band != nullptr)
            band->restartFromSilence();
}
