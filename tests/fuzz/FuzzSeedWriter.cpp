// Writes each fuzz target's seed inputs into OUTPUT_FOLDER/<target>/seed-<n>, for the fuzz
// runner: plenvox_fuzz_seeds OUTPUT_FOLDER TARGET...

#include "FuzzSupport.h"

#include <cstdio>

// Sets up the fuzz process so that making seeds writes only into a private home, then makes each
// named target's seeds and writes them as seed-0, seed-1 and so on under a folder named after the
// target. Exits with 2 on a short command line, and with 1 when a target has no seeds or a file
// cannot be written.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER TARGET...\n", argv[0]);
        return 2;
    }

    plenvox::fuzz::initialiseFuzzProcess();
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    for (int i = 2; i < argc; ++i)
    {
        const juce::String target (argv[i]);
        const auto seeds = plenvox::fuzz::makeSeeds (target);

        if (seeds.empty())
        {
            std::fprintf (stderr, "no seeds for %s\n", argv[i]);
            return 1;
        }

        const auto folder = output.getChildFile (target);
        folder.createDirectory();

        for (size_t n = 0; n < seeds.size(); ++n)
            if (! folder.getChildFile ("seed-" + juce::String ((int) n)).replaceWithData (seeds[n].getData(), seeds[n].getSize()))
                return 1;
    }

    return 0;
}
