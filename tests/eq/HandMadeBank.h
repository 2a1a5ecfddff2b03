#pragma once

// Small response banks made by hand for the band tests: a bank document shaped like the embedded
// one (three bands, four frequencies each, six types, gains -20..20 dB in steps of 4), each
// response a short FLAC stream made here, loaded by the bank's own loader at 96 kHz so that the
// stored samples are the ones written. Every response is recognisable from its samples, so a
// test can tell which one a band chose.

#include "engine/ResponseBank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace plenvox::test
{
inline const juce::StringArray& bankTypeNames()
{
    static const juce::StringArray names { "LE", "B", "MB", "MS", "S", "HE" };
    return names;
}

inline const std::vector<int>& bankGainKeys()
{
    static const std::vector<int> keys { -20, -16, -12, -8, -4, 0, 4, 8, 12, 16, 20 };
    return keys;
}

inline const std::vector<int>& bankFrequencies (int band)
{
    static const std::vector<int> frequencies[3] { { 6000, 8000, 12000, 16000 }, { 500, 1000, 2000, 4000 }, { 30, 60, 120, 240 } };
    return frequencies[band - 1];
}

/** Makes the response for one entry of a hand-made bank. Samples should be multiples of 2^-23
    within +-1, which the bank's 24-bit streams carry exactly. */
using ResponseMaker = std::function<juce::AudioBuffer<float> (int band, int frequency, const juce::String& type, int gain)>;

/** A one-channel buffer holding the given samples. */
inline juce::AudioBuffer<float> makeResponse (std::initializer_list<float> samples)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    int i = 0;

    for (auto s : samples)
        buffer.setSample (0, i++, s);

    return buffer;
}

/** The response as a 24-bit mono FLAC stream at 96 kHz, in the bank's base-64 text form. */
inline juce::String encodeResponse (const juce::AudioBuffer<float>& response)
{
    juce::MemoryBlock stream;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (stream, false), 96000.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
    }
    return stream.toBase64Encoding();
}

/** A bank document with each response made by maker, loaded at 96 kHz (no resampling). */
inline std::shared_ptr<ResponseBank> makeBank (const ResponseMaker& maker)
{
    static const char* bandNames[] { "HF", "MF", "LF" };
    juce::XmlElement root ("responses");

    for (int band = 1; band <= 3; ++band)
    {
        auto* bandElement = root.createNewChildElement ("b-" + juce::String (band));
        bandElement->setAttribute ("band", band);
        bandElement->setAttribute ("bandName", bandNames[band - 1]);

        for (auto flag : { "gainEnabled", "frequencyEnabled", "typeEnabled", "mixEnabled" })
            bandElement->setAttribute (flag, 1);

        for (auto frequency : bankFrequencies (band))
        {
            auto* frequencyElement = bandElement->createNewChildElement ("f-" + juce::String (frequency));
            frequencyElement->setAttribute ("frequency", frequency);

            for (const auto& type : bankTypeNames())
            {
                auto* typeElement = frequencyElement->createNewChildElement ("q-" + type);
                typeElement->setAttribute ("q", type);

                for (auto gain : bankGainKeys())
                {
                    auto* response = typeElement->createNewChildElement ("i-" + juce::String (gain));
                    response->setAttribute ("f", frequency);
                    response->setAttribute ("gain", gain);
                    response->setAttribute ("q", type);
                    response->setAttribute ("audio64", encodeResponse (maker (band, frequency, type, gain)));
                }
            }
        }
    }

    const auto text = root.toString();
    auto bank = std::make_shared<ResponseBank> (96000.0);
    bank->loadDocument (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return bank;
}

/** A bank whose every response is one impulse of level (gain), followed by silence. */
inline std::shared_ptr<ResponseBank> makeLevelBank (const std::function<float (int gain)>& level)
{
    return makeBank ([level] (int, int, const juce::String&, int gain)
                     {
                         juce::AudioBuffer<float> response (1, 16);
                         response.clear();
                         response.setSample (0, 0, level (gain));
                         return response;
                     });
}
} // namespace plenvox::test
