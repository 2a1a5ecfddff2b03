#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace plenvox
{
/*  The decoded impulse-response bank: every response of the embedded bank document, decoded from
    FLAC and resampled from 96 kHz to the host rate, filed by band number, frequency (Hz), type
    name and gain (dB), with each band's display name and four enable flags.

    The document (resources/responses.xml) holds, per band element, six attributes (band,
    bandName, gainEnabled, frequencyEnabled, typeEnabled, mixEnabled), and per response element
    its frequency f, its gain and its audio64 payload: a mono FLAC stream at 96 kHz in JUCE's
    memory-block base-64 form. The type comes from the q attribute of the enclosing type element.
    Tags are not read, except that the root must be "responses".

    Loading is tolerant: a document that does not parse or has another root gives an empty bank;
    a response whose payload does not decode, whose f is missing, or whose f or gain is not a
    number, is skipped, and so are the responses of a band whose band number is not a number; of
    two responses with the same keys the later one wins; a missing band or gain counts as 0, a
    missing name is empty, a flag that is missing or not a number is off. A payload yields only
    the samples of its frames (see FlacResponseDecoder).

    Threads: a bank is filled once, by loadAll() or loadDocument() on the thread that prepares the
    processor (possibly the audio thread; loading allocates and takes no lock), before anyone else
    sees it. From then on it never changes and any number of threads may read it at once.
    Readers copy the buffers they use; the bank owns them.
*/
class ResponseBank
{
public:
    using GainResponses = std::map<int32_t, std::unique_ptr<juce::AudioBuffer<float>>>;
    // juce::String's ordering compares code points, prefixes first: "B", "HE", "LE", "MB", "MS", "S".
    using TypeResponses = std::map<juce::String, GainResponses>;
    using BandResponses = std::map<uint32_t, TypeResponses>;
    using ResponseMap = std::map<uint32_t, BandResponses>;

    enum class Flag { frequency, type, gain, mix };

    static constexpr double irSampleRate = 96000.0;

    // An empty bank for the given host rate.
    explicit ResponseBank (double hostSampleRate);
    ~ResponseBank();

    // Fills the bank from the embedded document.
    void loadAll();

    // Fills the bank from a bank document in memory (numBytes of text; a NUL ends it early).
    // Replaces whatever the bank held. A host rate that is not a positive finite number loads
    // nothing.
    void loadDocument (const char* text, size_t numBytes);

    // What needs no decoding: names, flags and the keys of every response, read from the embedded
    // document as loadAll reads them, but with the payloads left undecoded, so that every entry
    // of the map is null. The editor describes its bands from this before the first prepare.
    void loadOutline();

    double getHostSampleRate() const noexcept { return hostSampleRate; }

    const ResponseMap& getResponses() const noexcept { return responseMap; }

    // The responses of one band, or an empty entry when the bank has none for that number.
    const BandResponses& getBandResponses (uint32_t bandNumber) const;

    // Name and flags of the band element at document position bandNumber - 1 (bands are listed
    // 1, 2, 3 in the document): an empty name and false when there is no such element.
    juce::String getBandName (int bandNumber) const;
    bool isEnabled (Flag flag, int bandNumber) const;

    // Number of band elements read (the length of the name and flag lists).
    int getNumBandElements() const noexcept { return bandNames.size(); }

private:
    void load (const char* text, size_t numBytes, bool decodePayloads);
    const juce::Array<int>& flagList (Flag flag) const;

    ResponseMap responseMap;
    double hostSampleRate;
    juce::StringArray bandNames;
    juce::Array<int> frequencyEnabled, typeEnabled, gainEnabled, mixEnabled;

    JUCE_DECLARE_NON_COPYABLE (ResponseBank)
};
} // namespace plenvox
