// What differs between two renders of one session, said in numbers (where, how many samples, the
// largest difference), and whether that difference is the one a band's take-over can make between
// two exports.
//
// Why two exports of one session can differ: Ardour 7.3 starts an export after a pre-roll that, at
// 48 kHz and 1024-sample cycles, ends 768 samples into a cycle, so that the export's blocks begin at
// timeline samples 0, 256, 1280, … Now and then (a few exports in a hundred on a loaded machine)
// that pre-roll ends at 752, and every block of the export then begins 16 samples later on the
// timeline (0, 272, 1296, …). The plug-in hears the same audio, cut into other blocks, and two
// things follow:
// - a band takes a new response over at a block boundary, five blocks after the block in which it
//   saw the change, so after a parameter step the take-over lands 16 samples later: the exports
//   differ in those 16 samples, where one already plays the new response and the other still the
//   old one;
// - the convolvers place their transforms' blocks on the band's own count of samples, which starts
//   with the first block the host runs, so their transforms cut the audio at other samples too:
//   the sums come out rounded differently, by up to three units in the last place of the render's
//   peak (measured in the processor with the two cuts, for all six types at -20, 0, +12 and +20 dB,
//   with tones and noise; 3e-8, one unit, between two Ardour exports of the automation case, which
//   peaks at 0.26). Exports cut alike are equal to the bit.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace plenvox::hosttest
{
// One channel of two renders compared with a tolerance.
struct ChannelDifference
{
    int beyond = 0;            // samples that differ by more than the tolerance
    int first = -1, last = -1; // the first and last of them
    float largest = 0.0f;      // the largest difference of all, and where
    int largestAt = -1;
    int within = 0;            // samples that differ, but by no more than the tolerance
};

struct RenderDifference
{
    float tolerance = 0.0f;
    ChannelDifference channels[2];

    bool beyondTolerance() const { return channels[0].beyond + channels[1].beyond > 0; }

    // One line per channel: how many samples differ beyond and within the tolerance, where, and
    // the largest difference with its place.
    std::string describe() const;
};

// How much two exports of one session may differ by rounding alone: eight units in the last place
// of the louder render's peak (2.4e-7 for a render that peaks between 0.25 and 0.5), above the
// three that other cuts of the blocks give and far below anything a band's response or a
// take-over at another block changes.
float roundingTolerance (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// Compares two stereo renders of equal length sample for sample.
RenderDifference compareRenders (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance);

// Whether two renders of a steady tone of `period` samples differ, beyond `tolerance`, by exactly
// one band take-over that came `shift` samples later in one of them, at or after `earliest`: one
// run of exactly `shift` samples, the same on both channels, in which the render that took over
// first plays what the other plays one period later (the new response), and the other plays what
// the first played one period earlier (the old one); nothing else beyond the tolerance. Returns an
// empty string when that is so, or when nothing differs beyond the tolerance; otherwise what does
// not fit.
std::string unexplainedTakeOverDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                           float tolerance, int period, int shift, int earliest);

// The same for a session whose lanes move at each of `points` (ascending), where the band may take
// a response over after each move: nothing differs before the first point, and from each point to
// the next (the last to the end) at most one such run, none crossing the next point. The same
// render takes over first in every run, as a cut of the blocks 16 samples later moves every
// take-over alike. With one point this is the check above, from that point on.
std::string unexplainedTakeOverDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                           float tolerance, int period, int shift, const std::vector<int>& points);
} // namespace plenvox::hosttest
