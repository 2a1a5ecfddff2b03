/*
 * Builds the response map from a bank document. The ASCII text is parsed as XML into a value tree
 * whose root must be "responses", and the band, frequency and type levels are walked down to each
 * response element. Each response's base64 payload is decoded, read as FLAC in 8192-sample blocks
 * into one mono buffer, and resampled to the host rate. The result is stored under band,
 * frequency, type name and gain. Text that does not parse, a different root or an empty root
 * yields an empty map.
 */
#include "ReferenceBankLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

namespace plenvox::test
{
ResponseBank::ResponseMap loadReferenceBank (const char* text, size_t numBytes, double hostSampleRate)
{
    constexpr int blockSize = 8192;
    ResponseBank::ResponseMap map;

    const auto xml = juce::XmlDocument::parse (juce::String (juce::CharPointer_ASCII (text), numBytes));
    if (xml == nullptr)
        return map;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType ("responses") || tree.getNumChildren() == 0)
        return map;

    for (const auto& band : tree)
    {
        // A band without a "band" property is filed under band 0.
        const auto bandNumber = (uint32_t) (band.hasProperty ("band") ? band["band"].toString().getIntValue() : 0);

        for (const auto& frequencyElement : band)
            for (const auto& typeElement : frequencyElement)
            {
                const auto typeName = typeElement["q"].toString();

                for (const auto& response : typeElement)
                {
                    juce::MemoryBlock block;
                    block.fromBase64Encoding (response["audio64"].toString());

                    juce::FlacAudioFormat format;
                    auto* stream = new juce::MemoryInputStream (block, true);
                    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
                    // A payload that is not readable FLAC is skipped and leaves no entry.
                    if (reader == nullptr)
                        continue;

                    const auto frequency = (uint32_t) response["f"].toString().getIntValue();
                    // Gain is 0 when the response has no gain property.
                    const auto gain = response.hasProperty ("gain") ? response["gain"].toString().getIntValue() : 0;

                    juce::AudioFormatReaderSource source (reader.release(), true);
                    const auto length = (int) source.getTotalLength();
                    juce::AudioBuffer<float> whole (1, length);
                    whole.clear();
                    juce::AudioBuffer<float> chunk (1, blockSize);
                    chunk.clear();
                    // Example: 20000 samples are read as 8192, 8192 and 3616, and only the first n
                    // samples of the chunk are added each time.
                    for (int p = 0; p < length; p += blockSize)
                    {
                        const auto n = std::min (length - p, blockSize);
                        juce::AudioSourceChannelInfo info (&chunk, 0, n);
                        source.getNextAudioBlock (info);
                        whole.addFrom (0, p, chunk, 0, 0, n);
                    }

                    // Payloads are taken as 96 kHz. At a host rate of 48000 the ratio is 2, so
                    // 96000 input samples give an outLength of 48000.
                    const auto ratio = 96000.0 / hostSampleRate;
                    juce::MemoryAudioSource memory (whole, true, false);
                    juce::ResamplingAudioSource resampler (&memory, false, 1);
                    resampler.setResamplingRatio (ratio);
                    resampler.prepareToPlay (blockSize, hostSampleRate);

                    const auto outLength = (int) ((double) length / ratio);
                    auto out = std::make_unique<juce::AudioBuffer<float>> (1, outLength);
                    out->clear();
                    juce::AudioBuffer<float> outChunk (1, blockSize);
                    outChunk.clear();
                    for (int p = 0; p < outLength; p += blockSize)
                    {
                        const auto n = std::min (outLength - p, blockSize);
                        juce::AudioSourceChannelInfo info (&outChunk, 0, n);
                        resampler.getNextAudioBlock (info);
                        out->addFrom (0, p, outChunk, 0, 0, n);
                    }
                    resampler.releaseResources();

                    // A later response with the same four keys replaces the earlier one.
                    map[bandNumber][frequency][typeName][gain] = std::move (out);
                }
            }
    }

    return map;
}
} // namespace plenvox::test
