// Loads the built VST3 and LV2 bundles into headless Ardour 7, sets parameters, saves the session,
// re-opens it (a new plug-in instance restores the saved state) and renders it in a third process;
// the rendered file must match, sample for sample, what the signal path computes for the setting.
//
// The cases route around the bands (the unprocessed side or right channel, or bypass), so what
// they expect follows from the input stage, routing, output gain, polarity, sample-rate trim and
// peak guard alone, computed here in double precision from the stated formulas.

#include "HostCommand.h"
#include "HostTestCase.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numSamples = 24000;

// The output trim at 48 kHz, in dB.
constexpr double trimAt48kDb = -10.5;

// The peak guard's ceiling: +28 dBFS, as the single-precision constant the guard scales to.
constexpr double peakCeiling = 25.118862;

double decibelsToGain (double db) { return db <= -100.0 ? 0.0 : std::pow (10.0, 0.05 * db); }

struct Stereo
{
    std::vector<float> left, right;
};

// A small linear congruential generator: the same numbers with every standard library.
class Lcg
{
public:
    explicit Lcg (std::uint32_t seed) : state (seed) {}

    // Uniform in [-1, 1).
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / (double) (1u << 23) - 1.0);
    }

private:
    std::uint32_t state;
};

Stereo makeNoise (std::uint32_t seed, float leftLevel, float rightLevel)
{
    Lcg random (seed);
    Stereo s;

    for (int i = 0; i < numSamples; ++i)
    {
        s.left.push_back (leftLevel * random.next());
        s.right.push_back (rightLevel * random.next());
    }

    return s;
}

//==============================================================================
// The parameters the cases set, with their place in the list the host sees (counted from 0) and
// their range: VST3 hosts address them by place and normalised value, LV2 hosts by id and value.
enum class Kind { decibels, toggle };

struct ParameterInfo
{
    const char* id;
    int hostIndex;
    Kind kind;
};

constexpr ParameterInfo parameterInfos[] = {
    { "bypass",      0,  Kind::toggle },
    { "input_level", 2,  Kind::decibels },
    { "gain_L",      6,  Kind::decibels },
    { "gain_R",      8,  Kind::decibels },
    { "phase_L",     9,  Kind::toggle },
    { "phase_R",     10, Kind::toggle },
    { "process_L",   11, Kind::toggle },
    { "process_M",   13, Kind::toggle },
    { "process_A",   15, Kind::toggle },
    { "link_MSLR",   16, Kind::toggle },
    { "solo_1",      17, Kind::toggle },
    { "solo_2",      18, Kind::toggle },
};

const ParameterInfo& findParameter (const std::string& id)
{
    for (const auto& info : parameterInfos)
        if (id == info.id)
            return info;

    throw std::invalid_argument ("no parameter info for " + id);
}

// Level parameters run from -96 to +12 dB with a skew of 4: n = ((v + 96) / 108)^4.
double normalise (const ParameterInfo& info, double value)
{
    if (info.kind == Kind::toggle)
        return value;

    return std::pow ((value + 96.0) / 108.0, 4.0);
}

struct Setting
{
    std::string id;
    double value;
};

enum class Format { vst3, lv2 };

juce::String formatName (Format f) { return f == Format::vst3 ? "Vst3" : "Lv2"; }

std::ostream& operator<< (std::ostream& os, Format f) { return os << formatName (f); }

juce::String parameterText (Format format, const std::vector<Setting>& settings)
{
    juce::StringArray items;

    for (const auto& s : settings)
    {
        const auto& info = findParameter (s.id);

        if (format == Format::vst3)
            items.add ("#" + juce::String (info.hostIndex) + "=" + juce::String (normalise (info, s.value), 12));
        else
            items.add (juce::String (info.id) + "=" + juce::String (s.value, 6));
    }

    return items.joinIntoString (";");
}

//==============================================================================
struct HostCase
{
    std::string name;
    std::function<Stereo()> makeInput;
    std::vector<Setting> settings;
    std::function<Stereo (const Stereo&)> expectedOutput;
};

std::ostream& operator<< (std::ostream& os, const HostCase& c) { return os << c.name; }

const std::vector<HostCase>& hostCases()
{
    static const std::vector<HostCase> cases {
        // Mid/side with the link off, mid soloed out: both outputs carry the unprocessed side and
        // its inverse, after an input level of -6 dB (below unity: no soft clip), then each
        // output channel's own gain plus the trim, and the left channel's polarity inverted.
        { "UnprocessedSideWithGainsAndPolarity",
          [] { return makeNoise (0x5eed0001u, 0.8f, 0.6f); },
          { { "input_level", -6.0 }, { "process_A", 0.0 }, { "process_M", 1.0 }, { "link_MSLR", 0.0 },
            { "solo_1", 0.0 }, { "solo_2", 1.0 }, { "gain_L", 3.0 }, { "gain_R", -4.5 },
            { "phase_L", 1.0 } },
          [] (const Stereo& in)
          {
              const auto inputGain = decibelsToGain (-6.0);
              const auto leftGain = -decibelsToGain (3.0 + trimAt48kDb);
              const auto rightGain = decibelsToGain (-4.5 + trimAt48kDb);
              Stereo out;

              for (size_t i = 0; i < in.left.size(); ++i)
              {
                  const auto side = 0.5 * (inputGain * in.left[i] - inputGain * in.right[i]);
                  out.left.push_back ((float) (side * leftGain));
                  out.right.push_back ((float) (-side * rightGain));
              }

              return out;
          } },

        // Left/right with the link off, section 1 soloed out: the left output is silent and the
        // right output carries the unprocessed right channel, whose gain of +10.5 dB cancels the
        // trim. Every fourth input sample on the right is at +-100 (+40 dBFS), so every block the
        // host hands over peaks there and the guard scales each one down to +28 dBFS.
        { "UnprocessedRightThroughPeakGuard",
          []
          {
              auto s = makeNoise (0x5eed0002u, 0.5f, 100.0f);

              for (size_t i = 0; i < s.right.size(); i += 4)
                  s.right[i] = s.right[i] < 0.0f ? -100.0f : 100.0f;

              return s;
          },
          { { "process_A", 0.0 }, { "process_L", 1.0 }, { "link_MSLR", 0.0 }, { "solo_1", 0.0 },
            { "solo_2", 1.0 }, { "gain_R", 10.5 } },
          [] (const Stereo& in)
          {
              Stereo out;

              for (size_t i = 0; i < in.left.size(); ++i)
              {
                  out.left.push_back (0.0f);
                  out.right.push_back ((float) (in.right[i] * peakCeiling / 100.0));
              }

              return out;
          } },

        // Left/right with the link off again, now at an input level of +6 dB: above unity the soft
        // clip y = (2/pi) atan (g x) follows the gain, so an input u leaves as (2/pi) atan (g^2 u),
        // also in the process that re-opened the session. A gain of +10.5 dB cancels the trim and
        // the right channel's polarity is inverted.
        { "SoftClippedRightAfterReopen",
          [] { return makeNoise (0x5eed0004u, 0.3f, 1.0f); },
          { { "input_level", 6.0 }, { "process_A", 0.0 }, { "process_L", 1.0 }, { "link_MSLR", 0.0 },
            { "solo_1", 0.0 }, { "solo_2", 1.0 }, { "gain_R", 10.5 }, { "phase_R", 1.0 } },
          [] (const Stereo& in)
          {
              const auto g = decibelsToGain (6.0);
              const auto twoOverPi = 2.0 / juce::MathConstants<double>::pi;
              Stereo out;

              for (size_t i = 0; i < in.left.size(); ++i)
              {
                  out.left.push_back (0.0f);
                  out.right.push_back ((float) -(twoOverPi * std::atan (g * g * in.right[i])));
              }

              return out;
          } },

        // Bypass returns the input untouched, whatever the other settings are.
        { "BypassKeepsInput",
          [] { return makeNoise (0x5eed0003u, 0.7f, 0.7f); },
          { { "bypass", 1.0 }, { "gain_L", -20.0 }, { "phase_R", 1.0 }, { "process_A", 0.0 } },
          [] (const Stereo& in) { return in; } },
    };

    return cases;
}

//==============================================================================
void writeWav (const juce::File& file, const Stereo& signal)
{
    juce::AudioBuffer<float> buffer (2, (int) signal.left.size());
    buffer.copyFrom (0, 0, signal.left.data(), buffer.getNumSamples());
    buffer.copyFrom (1, 0, signal.right.data(), buffer.getNumSamples());

    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr) << file.getFullPathName();

    // 32-bit WAV from JUCE is IEEE float: values beyond full scale survive.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

bool readWav (const juce::File& file, Stereo& signal, double& rate)
{
    // JUCE's WAV reader dereferences the stream it is given: a missing file must stop here.
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->numChannels != 2)
        return false;

    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);

    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return false;

    signal.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
    signal.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
    return true;
}

//==============================================================================
class HostRender : public plenvox::hosttest::HostTestCase<std::tuple<Format, HostCase>>
{
};

TEST_P (HostRender, OutputMatchesSignalPath)
{
    const auto& [format, hostCase] = GetParam();

    const auto input = hostCase.makeInput();
    const auto inputFile = work.getChildFile ("input.wav");
    const auto outputFile = work.getChildFile ("output.wav");
    writeWav (inputFile, input);
    ASSERT_FALSE (HasFatalFailure());

    const std::vector<std::string> command {
        "bash",
        PLENVOX_SOURCE_DIR "/tools/ardour/render.sh",
        format == Format::vst3 ? "vst3" : "lv2",
        format == Format::vst3 ? PLENVOX_VST3_BUNDLE : PLENVOX_LV2_BUNDLE,
        format == Format::vst3 ? "Plenvox" : PLENVOX_LV2_URI,
        inputFile.getFullPathName().toStdString(),
        outputFile.getFullPathName().toStdString(),
        parameterText (format, hostCase.settings).toStdString(),
        work.getChildFile ("ardour").getFullPathName().toStdString()
    };

    const auto render = plenvox::hosttest::runCommand (command);
    ASSERT_TRUE (render.succeeded()) << render.describe();

    Stereo output;
    double rate = 0.0;
    ASSERT_TRUE (readWav (outputFile, output, rate)) << "no stereo WAV at " << outputFile.getFullPathName();
    EXPECT_EQ (rate, sampleRate);
    ASSERT_EQ (output.left.size(), input.left.size());

    const auto expected = hostCase.expectedOutput (input);

    // Float tolerance: a few units in the last place of the expected value, and a floor for
    // values near zero. A failure says how many samples are off, where, and the worst of them; the
    // largest difference is printed whatever the outcome.
    const auto checkChannel = [] (const char* channel, const std::vector<float>& got, const std::vector<float>& want)
    {
        size_t worst = 0, outside = 0, first = 0, last = 0, largestAt = 0;
        double worstRatio = 0.0, largest = 0.0;

        for (size_t i = 0; i < want.size(); ++i)
        {
            const auto tolerance = 1.0e-7 + 1.0e-6 * std::abs ((double) want[i]);
            const auto difference = std::abs ((double) got[i] - (double) want[i]);
            const auto ratio = difference / tolerance;

            if (ratio > 1.0)
            {
                if (outside++ == 0)
                    first = i;

                last = i;
            }

            if (difference > largest)
            {
                largest = difference;
                largestAt = i;
            }

            if (ratio > worstRatio)
            {
                worstRatio = ratio;
                worst = i;
            }
        }

        std::cout << channel << " channel: the largest difference from the computed output is " << largest << " at sample "
                  << largestAt << "; the largest share of the tolerance is " << worstRatio << " at sample " << worst << std::endl;

        EXPECT_LE (worstRatio, 1.0) << channel << " channel: " << outside << " samples outside the tolerance, from sample "
                                    << first << " to " << last << "; the worst, sample " << worst << ": got "
                                    << got[worst] << ", expected " << want[worst];
    };

    checkChannel ("left", output.left, expected.left);
    checkChannel ("right", output.right, expected.right);
}

std::string caseName (const ::testing::TestParamInfo<HostRender::ParamType>& param)
{
    return (formatName (std::get<0> (param.param)) + "_" + juce::String (std::get<1> (param.param).name)).toStdString();
}

INSTANTIATE_TEST_SUITE_P (Ardour,
                          HostRender,
                          ::testing::Combine (::testing::Values (Format::vst3, Format::lv2),
                                              ::testing::ValuesIn (hostCases())),
                          caseName);
} // namespace
