#include "processor/SignalPath.h"

#include "engine/EqSection.h"

#include <cmath>

namespace
{
// 2/pi in single precision: the soft clip's output approaches +-1 for large inputs.
constexpr float softClipScale = 0.63661975f;

// +28 dBFS, 10^1.4 in single precision, and the same level in dB.
constexpr float peakCeiling = 25.118862f;
constexpr float peakCeilingDb = 28.0f;

//==============================================================================
// The routing table. An output channel is the sum of up to two terms; a term is one channel
// of a section sum (sum1, sum2) or of the unprocessed split signal, and passes when its
// section's solo is on.
enum Source
{
    none,
    sum1Ch0,  // section 1's mid or left
    sum1Ch1,  // section 1's right, in the All mode
    sum2Ch1,  // section 2's side or right
    splitCh0, // the unprocessed mid or left
    splitCh1  // the unprocessed side or right
};

struct Term
{
    Source source = none;
    int solo = 0; // the section solo (1 or 2) that lets this term through
    bool inverted = false;
};

constexpr Term off {};
constexpr bool inverted = true;
constexpr Term solo1 (Source source, bool invert = false) { return { source, 1, invert }; }
constexpr Term solo2 (Source source, bool invert = false) { return { source, 2, invert }; }

struct RouteRow
{
    SignalPath::Split split;
    std::array<Term, 2> left, right;
};

using Split = SignalPath::Split;

// Indexed by SignalPath::Route. Solo 1 gates section 1's part of a mode and solo 2 section 2's,
// except that the linked mid/side mode with the side soloed alone sends that side to both
// outputs in the same polarity.
constexpr RouteRow routeTable[] = {
    //  split             left output                           right output                                    route
    { Split::silent,    { off, off },                         { off, off } },                              // silent
    { Split::midSide,   { solo1 (sum1Ch0), solo2 (sum2Ch1) }, { solo1 (sum1Ch0), solo2 (sum2Ch1, inverted) } }, // linkedMidSide
    { Split::midSide,   { solo2 (sum2Ch1), off },             { solo2 (sum2Ch1), off } },                  // linkedSideSolo
    { Split::leftRight, { solo1 (sum1Ch0), off },             { solo2 (sum2Ch1), off } },                  // linkedLeftRight
    { Split::leftRight, { solo1 (sum1Ch0), off },             { solo2 (sum1Ch1), off } },                  // all
    { Split::midSide,   { solo1 (sum1Ch0), solo2 (splitCh1) }, { solo1 (sum1Ch0), solo2 (splitCh1, inverted) } }, // mid
    { Split::midSide,   { solo1 (splitCh0), solo2 (sum2Ch1) }, { solo1 (splitCh0), solo2 (sum2Ch1, inverted) } }, // side
    { Split::leftRight, { solo1 (sum1Ch0), off },             { solo2 (splitCh1), off } },                 // left
    { Split::leftRight, { solo1 (splitCh0), off },            { solo2 (sum2Ch1), off } },                  // right
};

static_assert (std::size (routeTable) == (size_t) SignalPath::Route::right + 1);

const RouteRow& rowFor (SignalPath::Route route) noexcept
{
    return routeTable[(size_t) route];
}
} // namespace

//==============================================================================
void SignalPath::prepare (int maxNumChannels, int maxNumSamples)
{
    reserve (juce::jmax (2, maxNumChannels), juce::jmax (0, maxNumSamples));
}

void SignalPath::reserve (int numChannels, int numSamples)
{
    // Without reallocation when the buffers already hold that much.
    const auto resize = [numChannels, numSamples] (Buffer& b) { b.setSize (numChannels, numSamples, false, false, true); };

    resize (work);

    for (auto& section : bandMain)
        for (auto& b : section)
            resize (b);

    for (auto& section : bandScratch)
        for (auto& b : section)
            resize (b);

    for (auto& b : sectionSums)
        resize (b);
}

void SignalPath::process (juce::AudioBuffer<float>& buffer, const BlockSettings& settings,
                          EqSection* section1, EqSection* section2)
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels == 0)
        return; // nothing to read or to write

    reserve (numChannels, buffer.getNumSamples());
    applyInputStage (buffer, settings.inputLevelDb);

    const auto stereo = numChannels == 2;
    const auto route = stereo ? chooseRoute (settings) : Route::silent;

    formWorkSignal (buffer, stereo, rowFor (route).split);
    runSections (settings, section1, section2);

    if (stereo)
    {
        sumSection (0, numChannels);
        sumSection (1, numChannels);
        routeStereo (buffer, route, settings);
    }
    else
    {
        sumSection (0, 1);
        routeNonStereo (buffer, settings);
    }

    applyRampedOutputStage (buffer, settings);
    applyPeakGuard (buffer);
}

void SignalPath::restartGainRamps() noexcept
{
    lastOutputGains.reset();

    for (auto& section : lastBandOutDb)
        for (auto& band : section)
            band.reset();
}

//==============================================================================
void SignalPath::applyInputStage (juce::AudioBuffer<float>& buffer, float inputLevelDb)
{
    const auto gain = juce::Decibels::decibelsToGain (inputLevelDb); // 0 at -100 dB and below
    buffer.applyGain (gain);

    // Above unity the clip drives atan with the same gain, so the gain enters twice:
    // an input u leaves as (2/pi) atan (g^2 u). The clip keeps no memory: it is on exactly
    // while the gain is above unity, however the level got there (automation, a preset, a
    // restored session).
    if (gain > 1.0f)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = softClipScale * std::atan (gain * samples[i]);
        }
    }
}

SignalPath::Mode SignalPath::modeThatPlays (bool processL, bool processR, bool processM, bool processS, bool processA) noexcept
{
    if (processM) return Mode::mid;
    if (processS) return Mode::sides;
    if (processL) return Mode::left;
    if (processR) return Mode::right;
    if (processA) return Mode::all;

    return Mode::none;
}

SignalPath::Route SignalPath::chooseRoute (const BlockSettings& s) noexcept
{
    const auto mode = modeThatPlays (s.processL, s.processR, s.processM, s.processS, s.processA);

    switch (mode)
    {
        case Mode::mid:
        case Mode::sides:
            if (s.linkMSLR)
                return s.solo2 && ! s.solo1 ? Route::linkedSideSolo : Route::linkedMidSide;

            return mode == Mode::mid ? Route::mid : Route::side;

        case Mode::left:
        case Mode::right:
            if (s.linkMSLR)
                return Route::linkedLeftRight;

            return mode == Mode::left ? Route::left : Route::right;

        case Mode::all:  return Route::all;
        case Mode::none: break;
    }

    return Route::silent;
}

void SignalPath::formWorkSignal (const juce::AudioBuffer<float>& buffer, bool stereo, Split split)
{
    const auto numSamples = buffer.getNumSamples();

    if (! stereo)
    {
        work.clear();
        work.copyFrom (0, 0, buffer, 0, 0, numSamples);
        return;
    }

    switch (split)
    {
        case Split::midSide:
        {
            const auto* left = buffer.getReadPointer (0);
            const auto* right = buffer.getReadPointer (1);
            auto* mid = work.getWritePointer (0);
            auto* side = work.getWritePointer (1);

            for (int i = 0; i < numSamples; ++i)
            {
                mid[i] = (left[i] + right[i]) * 0.5f;
                side[i] = (left[i] - right[i]) * 0.5f;
            }
            break;
        }

        case Split::leftRight:
            work.copyFrom (0, 0, buffer, 0, 0, numSamples);
            work.copyFrom (1, 0, buffer, 1, 0, numSamples);
            break;

        case Split::silent:
            work.clear();
            break;
    }
}

float SignalPath::makeUpGain (int band, const BlockSettings::Band& settings)
{
    // The high and the low band add a quarter of their band gain (in double precision, the low
    // band's -3 dB taken off its output level in single precision first); the middle band's
    // level is its output level alone, in single precision.
    switch (band)
    {
        case 1:
            return (float) juce::Decibels::decibelsToGain (0.25 * (double) settings.gainDb + (double) settings.outDb);

        case 2:
            return juce::Decibels::decibelsToGain (settings.outDb - 3.0f);

        default:
            return (float) juce::Decibels::decibelsToGain (0.25 * (double) settings.gainDb
                                                           + (double) (settings.outDb - 3.0f));
    }
}

void SignalPath::runSections (const BlockSettings& settings, EqSection* section1, EqSection* section2)
{
    const auto numChannels = work.getNumChannels();
    const auto numSamples = work.getNumSamples();
    const auto bandsRun = section1 != nullptr && section2 != nullptr && section1->ready.load() && section2->ready.load();
    const std::array<EqSection*, 2> sections { section1, section2 };

    for (size_t s = 0; s < sections.size(); ++s)
    {
        for (int b = 0; b < 3; ++b)
        {
            auto& main = bandMain[s][(size_t) b];
            main.makeCopyOf (work, true);

            auto* band = bandsRun ? sections[s]->bands[b] : nullptr;
            const auto& bandSettings = settings.bands[s][(size_t) b];

            auto& lastOutDb = lastBandOutDb[s][(size_t) b];

            // An inactive band (or one of a section that is not ready) passes its copy on as it is.
            if (band == nullptr || ! bandSettings.active)
            {
                lastOutDb.reset();
                continue;
            }

            auto& scratch = bandScratch[s][(size_t) b];
            scratch.setSize (numChannels, numSamples, false, false, true);

            band->followParameters ({ bandSettings.typeIndex, bandSettings.frequencyHz, bandSettings.gainDb });
            band->process (main.getArrayOfWritePointers(), scratch.getArrayOfWritePointers(), numChannels, numSamples);
            // A changed trim ramps from the last block's; a changed band gain steps with its
            // response, as it always has.
            const auto makeUp = makeUpGain (b + 1, bandSettings);

            if (lastOutDb.has_value() && *lastOutDb != bandSettings.outDb)
            {
                auto before = bandSettings;
                before.outDb = *lastOutDb;
                main.applyGainRamp (0, numSamples, makeUpGain (b + 1, before), makeUp);
            }
            else
            {
                main.applyGain (makeUp);
            }

            if (numSamples > 0)
                lastOutDb = bandSettings.outDb;
        }
    }
}

void SignalPath::sumSection (int section, int numChannelsToSum)
{
    auto& sum = sectionSums[(size_t) section];
    const auto& bands = bandMain[(size_t) section];
    const auto numSamples = work.getNumSamples();

    for (int ch = 0; ch < numChannelsToSum; ++ch)
    {
        sum.copyFrom (ch, 0, bands[0], ch, 0, numSamples);
        sum.addFrom (ch, 0, bands[1], ch, 0, numSamples);
        sum.addFrom (ch, 0, bands[2], ch, 0, numSamples);
    }
}

void SignalPath::routeStereo (juce::AudioBuffer<float>& buffer, Route route, const BlockSettings& settings) const
{
    const auto numSamples = buffer.getNumSamples();

    const auto sourceData = [this] (Source source) -> const float*
    {
        switch (source)
        {
            case sum1Ch0:  return sectionSums[0].getReadPointer (0);
            case sum1Ch1:  return sectionSums[0].getReadPointer (1);
            case sum2Ch1:  return sectionSums[1].getReadPointer (1);
            case splitCh0: return work.getReadPointer (0);
            case splitCh1: return work.getReadPointer (1);
            case none:     break;
        }

        return nullptr;
    };

    const auto writeChannel = [&] (int channel, const std::array<Term, 2>& terms)
    {
        auto* out = buffer.getWritePointer (channel);
        auto written = false;

        for (const auto& term : terms)
        {
            const auto* in = sourceData (term.source);

            if (in == nullptr || ! (term.solo == 1 ? settings.solo1 : settings.solo2))
                continue;

            if (! written)
            {
                if (term.inverted)
                    juce::FloatVectorOperations::negate (out, in, numSamples);
                else
                    juce::FloatVectorOperations::copy (out, in, numSamples);
            }
            else if (term.inverted)
            {
                juce::FloatVectorOperations::subtract (out, in, numSamples);
            }
            else
            {
                juce::FloatVectorOperations::add (out, in, numSamples);
            }

            written = true;
        }

        if (! written)
            juce::FloatVectorOperations::clear (out, numSamples);
    };

    const auto& row = rowFor (route);
    writeChannel (0, row.left);
    writeChannel (1, row.right);
}

void SignalPath::routeNonStereo (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) const
{
    // Section 1's sum on channel 0 while `solo` is on; section 2 ran, but nothing of it is heard.
    const auto numSamples = buffer.getNumSamples();

    if (settings.solo)
        buffer.copyFrom (0, 0, sectionSums[0], 0, 0, numSamples);
    else
        buffer.clear (0, 0, numSamples);

    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
}

//==============================================================================
float SignalPath::outputFactor (float gainDb, bool invert, float trimDb)
{
    // The trim joins the gain in dB before the -100 dB silence test.
    const auto gain = juce::Decibels::decibelsToGain ((double) gainDb + (double) trimDb);
    return (float) (invert ? -gain : gain);
}

void SignalPath::applyOutputStage (juce::AudioBuffer<float>& buffer, const BlockSettings& settings)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (settings.mainOutputIsMono)
    {
        buffer.applyGain (outputFactor (settings.gainDb, settings.phase, settings.outputTrimDb));
        return;
    }

    // Any other layout: the left pair on channel 0, the right pair on channel 1, where present.
    if (numChannels > 0)
        buffer.applyGain (0, 0, numSamples, outputFactor (settings.gainLDb, settings.phaseL, settings.outputTrimDb));

    if (numChannels > 1)
        buffer.applyGain (1, 0, numSamples, outputFactor (settings.gainRDb, settings.phaseR, settings.outputTrimDb));
}

void SignalPath::applyRampedOutputStage (juce::AudioBuffer<float>& buffer, const BlockSettings& settings)
{
    const auto numSamples = buffer.getNumSamples();
    const auto last = lastOutputGains;

    if (numSamples > 0)
        lastOutputGains = OutputGains { settings.gainDb, settings.gainLDb, settings.gainRDb };

    if (! last.has_value() || (last->gainDb == settings.gainDb && last->gainLDb == settings.gainLDb
                               && last->gainRDb == settings.gainRDb))
    {
        applyOutputStage (buffer, settings);
        return;
    }

    // The polarity and the trim are those of this block: only the gain moves.
    const auto applyToChannel = [&] (int channel, float lastDb, float gainDb, bool invert)
    {
        const auto factor = outputFactor (gainDb, invert, settings.outputTrimDb);

        if (lastDb == gainDb)
            buffer.applyGain (channel, 0, numSamples, factor);
        else
            buffer.applyGainRamp (channel, 0, numSamples, outputFactor (lastDb, invert, settings.outputTrimDb), factor);
    };

    if (settings.mainOutputIsMono)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            applyToChannel (ch, last->gainDb, settings.gainDb, settings.phase);

        return;
    }

    if (buffer.getNumChannels() > 0)
        applyToChannel (0, last->gainLDb, settings.gainLDb, settings.phaseL);

    if (buffer.getNumChannels() > 1)
        applyToChannel (1, last->gainRDb, settings.gainRDb, settings.phaseR);
}

void SignalPath::applyPeakGuard (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0 || buffer.hasBeenCleared())
        return;

    auto peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto range = buffer.findMinMax (ch, 0, buffer.getNumSamples());
        peak = juce::jmax (peak, -range.getStart(), range.getEnd());
    }

    // Per block, without state: a louder block is scaled so that its peak sits at the ceiling.
    if (peak > 0.0f && 20.0f * std::log10 (peak) > peakCeilingDb)
        buffer.applyGain (peakCeiling / peak);
}
