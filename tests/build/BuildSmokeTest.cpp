// Checks that the test programs link the shared code and run with a throw-away home folder.

#include "helpers/AllocationCounter.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <memory>

TEST (BuildSmoke, HomeIsTemporary)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_TRUE (home.getFileName().startsWith ("plenvox-test-home"));
}

TEST (BuildSmoke, AllocationCounterSeesNew)
{
    plenvox::test::AllocationCounter counter;
    auto p = std::make_unique<int> (3);
    EXPECT_EQ (counter.getCount(), 1u);
    EXPECT_EQ (*p, 3);
}
