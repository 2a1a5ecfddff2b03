// Test entry point: runs every test with a throw-away home folder, so that nothing a test does
// (the preset file above all) can reach the real one, and with JUCE's GUI runtime initialised.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("plenvox-test-home", {}, false);
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
