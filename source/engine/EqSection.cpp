#include "engine/EqSection.h"

EqSection::EqSection (int sectionNumberToUse)
    : sectionNumber (sectionNumberToUse)
{
    jassert (sectionNumber == 1 || sectionNumber == 2);

    for (int band = 1; band <= numBands; ++band)
        bands.add (std::make_unique<EqBand> (band));
}
