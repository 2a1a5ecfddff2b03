// The render driver's marker (tools/ardour/render.sh): an export whose marker channel shows the
// timeline off its place is kept aside and exported again, and the render is the first two
// channels of an export in place, to the bit. Ardour is replaced here by stand-ins on PATH that
// build nothing and write each export with the marker where the case says, so that what the
// driver does with a misplaced export is seen on every run, not only when Ardour misplaces one.

#include "HostCommand.h"
#include "HostTestCase.h"
#include "HostWav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace plenvox::hosttest;

constexpr double sampleRate = 48000.0;
constexpr int numSamples = 4800;

// Stand-in for ardour7-lua: each step succeeds.
const char* const fakeLua = R"(#!/bin/sh
case "$AR_MODE" in
    build) mkdir -p "$AR_SESSION_DIR" && echo BUILD-OK ;;
    verify) echo VERIFY-OK ;;
esac
)";

// Stand-in for ardour7-export: export k (counted in FAKE_COUNT) writes three float channels, the
// first two from k (one beyond full scale, one tiny), the third the driver's marker moved by the
// k-th offset of FAKE_OFFSETS (the last one repeats).
const char* const fakeExport = R"(#!/usr/bin/perl
use strict; use warnings;
my %arg = @ARGV[0 .. 3];
my $out = $arg{'-o'};
my $count = 0;
if (open (my $c, '<', $ENV{FAKE_COUNT})) { $count = <$c>; close ($c); }
$count++;
open (my $c, '>', $ENV{FAKE_COUNT}) or die; print $c $count; close ($c);
my @offsets = split (/,/, $ENV{FAKE_OFFSETS});
my $offset = $offsets[$count - 1] // $offsets[-1];

open (my $m, '<:raw', $ENV{AR_MARKER_WAV}) or die "no marker file";
local $/; my $marker = <$m>; close ($m);
my $data = substr ($marker, index ($marker, 'data') + 8);
my @mono = unpack ('f<*', $data);
my ($at) = grep { $mono[$_] == 1.0 } 0 .. $#mono;
my $n = scalar @mono;

my $samples = '';
for my $i (0 .. $n - 1) {
    my $mark = $i - $offset == $at ? 1.0 : 0.0;
    $samples .= pack ('f<3', 10 * $count + 3.5 * ($i % 7), 1.0e-30 * ($i + 1) * $count, $mark);
}
my $bytes = length ($samples);
open (my $o, '>:raw', $out) or die;
print $o pack ('a4 V a4 a4 V v v V V v v a4 V', 'RIFF', 36 + $bytes, 'WAVE', 'fmt ', 16, 3, 3,
               $ENV{AR_RATE}, $ENV{AR_RATE} * 12, 12, 32, 'data', $bytes), $samples;
close ($o);
)";

struct MarkerCase
{
    const char* name;
    int exports;
    const char* offsets;             // where each export puts the marker, from its place
    bool succeeds;
    std::vector<int> renderedBy;     // for each output file, the export it must come from
    int misplacedKept;               // exports kept aside as misplaced
};

const MarkerCase cases[] = {
    { "InPlace", 1, "0", true, { 1 }, 0 },
    { "EarlyOnceThenInPlace", 1, "-16,0", true, { 2 }, 1 },
    { "LateOnceThenInPlace", 1, "16,0", true, { 2 }, 1 },
    { "EarlyTwiceThenInPlace", 1, "-16,-16,0", true, { 3 }, 2 },
    { "EarlyEveryTime", 1, "-16", false, {}, 3 },
    { "SecondExportEarlyOnce", 2, "0,-16,0", true, { 1, 3 }, 1 },
};

class HostDriverMarker : public HostTestCase<MarkerCase>
{
};

TEST_P (HostDriverMarker, ExportsAgainWhatTheMarkerShowsOffTheTimeline)
{
    const auto& c = GetParam();
    const auto fakes = work.getChildFile ("fakes");
    ASSERT_TRUE (fakes.createDirectory());
    ASSERT_TRUE (fakes.getChildFile ("ardour7-lua").replaceWithText (fakeLua, false, false, "\n"));
    ASSERT_TRUE (fakes.getChildFile ("ardour7-export").replaceWithText (fakeExport, false, false, "\n"));
    ASSERT_TRUE (fakes.getChildFile ("ardour7-lua").setExecutePermission (true));
    ASSERT_TRUE (fakes.getChildFile ("ardour7-export").setExecutePermission (true));

    juce::AudioBuffer<float> silence (2, numSamples);
    silence.clear();
    const auto input = work.getChildFile ("in.wav");
    const auto output = work.getChildFile ("out.wav");
    const auto driverFolder = work.getChildFile ("ardour");
    ASSERT_NO_FATAL_FAILURE (writeStereoWav (input, silence, sampleRate));
    // Any folder stands for the bundle: nothing loads it.
    ASSERT_TRUE (work.getChildFile ("Fake.lv2").createDirectory());

    const auto* path = std::getenv ("PATH");
    const auto result = runCommand ({ "env", "PATH=" + fakes.getFullPathName().toStdString() + ":" + (path != nullptr ? path : ""),
                                      "FAKE_COUNT=" + work.getChildFile ("count").getFullPathName().toStdString(),
                                      std::string ("FAKE_OFFSETS=") + c.offsets,
                                      "bash", PLENVOX_SOURCE_DIR "/tools/ardour/render.sh", "--exports", std::to_string (c.exports),
                                      "lv2", work.getChildFile ("Fake.lv2").getFullPathName().toStdString(), "urn:fake",
                                      input.getFullPathName().toStdString(), output.getFullPathName().toStdString(), "",
                                      driverFolder.getFullPathName().toStdString() });

    EXPECT_EQ (result.succeeded(), c.succeeds) << result.describe();
    EXPECT_EQ (driverFolder.findChildFiles (juce::File::findFiles, false, "export-*.misplaced-*.wav").size(), c.misplacedKept)
        << result.describe();

    if (c.misplacedKept > 0)
    {
        EXPECT_NE (result.output.find ("samples off"), std::string::npos) << result.describe();
    }

    for (size_t k = 0; k < c.renderedBy.size(); ++k)
    {
        SCOPED_TRACE ("output " + std::to_string (k + 1));
        const auto file = k == 0 ? output : work.getChildFile ("out." + std::to_string (k + 1) + ".wav");
        juce::AudioBuffer<float> rendered;
        ASSERT_NO_FATAL_FAILURE (readStereoWav (file, rendered, sampleRate, numSamples));

        // Channels 1 and 2 of the export the case names, bit for bit.
        const auto by = c.renderedBy[k];
        int wrong = 0;

        for (int n = 0; n < numSamples; ++n)
            if (rendered.getSample (0, n) != 10.0f * (float) by + 3.5f * (float) (n % 7)
                || rendered.getSample (1, n) != (float) (1.0e-30 * (n + 1) * by))
                ++wrong;

        EXPECT_EQ (wrong, 0) << "samples that are not export " << by << "'s";
    }

    // The exports the stand-in misplaced on purpose are not Ardour's: the fixture must not name
    // them as such.
    if (! HasFailure())
        driverFolder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (StandIns, HostDriverMarker, ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
