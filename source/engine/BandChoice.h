#pragma once

/** The three settings that choose a band's response: the type (an index into the band types "LE",
    "B", "MB", "MS", "S", "HE", as the type parameters count them; -1 for a name outside that
    list), the frequency in Hz and the gain in dB, each as the parameters hold it.

    A band records the choice of the latest request it was given, and a parameter change whose
    values equal that record asks the band for nothing: the comparison is exact, as the values
    come from the same parameters.
*/
struct BandChoice
{
    int typeIndex = -1;
    float frequency = 0.0f;
    float gain = 0.0f;

    bool operator== (const BandChoice& other) const noexcept
    {
        return typeIndex == other.typeIndex && frequency == other.frequency && gain == other.gain;
    }

    bool operator!= (const BandChoice& other) const noexcept   { return ! operator== (other); }
};
