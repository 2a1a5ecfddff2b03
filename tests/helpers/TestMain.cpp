// Test entry point: runs every test with a throw-away home folder, so that nothing a test does
// (the preset file above all) can reach the real one, and with JUCE's GUI runtime initialised.

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    // mkdtemp, so that test programs started at once by ctest -j never share a home.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("plenvox-test-home-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return 1;

    const juce::File home (pattern);
    ::setenv ("HOME", pattern.c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
