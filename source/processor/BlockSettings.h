#pragma once

#include <array>

/** Every parameter value that one audio block uses, read once at the start of the block.

    Taking them all at one moment keeps the block self-consistent: the split and the routing
    see the same mode switches, so the routing never reads a split signal that this block did
    not fill, whatever the host or the editor changes meanwhile.
*/
struct BlockSettings
{
    struct Band
    {
        float gainDb = 0.0f; // band gain; a quarter of it enters the make-up of bands 1 and 3
        float outDb = 0.0f;  // band output trim
        bool active = true;
        float frequencyHz = 0.0f; // with the type and the gain, what the band's response follows
        int typeIndex = 0;        // the type the band plays, 0 ("LE") to 5 ("HE")
    };

    bool bypass = false;
    float inputLevelDb = 0.0f;

    // Split and routing of a stereo block.
    bool processL = false, processR = false, processM = false, processS = false, processA = true;
    bool linkMSLR = true, solo1 = true, solo2 = true;

    // Routing of a block that is not stereo.
    bool solo = true;

    // Output stage: `gain` and `phase` for a mono main output, the per-channel pair otherwise.
    float gainDb = 0.0f, gainLDb = 0.0f, gainRDb = 0.0f;
    bool phase = false, phaseL = false, phaseR = false;
    bool mainOutputIsMono = false;
    float outputTrimDb = -96.0f;

    // bands[section - 1][band - 1]
    std::array<std::array<Band, 3>, 2> bands {};
};
