// The fixture of every host test case: a work folder of the case's own under the temporary folder,
// emptied before the case; a failed case keeps its session, logs and renders there for a look, and
// a passing one leaves nothing. An export that Ardour put off the timeline, which the render driver
// made again, is named either way.
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

namespace plenvox::hosttest
{
template <typename Param>
class HostTestCase : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        // Cases run in parallel processes: the folder's name carries the case and the process.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("plenvox-host-" + juce::File::createLegalFileName (test->name())
                                  + "-" + juce::String ((int) ::getpid()));
        work.deleteRecursively();
        ASSERT_TRUE (work.createDirectory());
    }

    void TearDown() override
    {
        const auto misplaced = work.findChildFiles (juce::File::findFiles, true, "*.misplaced-*.wav");

        for (const auto& file : misplaced)
            std::cout << "Ardour exported off the timeline, and the export was made again: " << file.getFileName() << std::endl;

        if (::testing::Test::HasFailure())
            std::cout << "Host session and logs kept in " << work.getFullPathName() << std::endl;
        else
            work.deleteRecursively();
    }

    juce::File work;
};
} // namespace plenvox::hosttest
