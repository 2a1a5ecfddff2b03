// Writes the response bank document: 3 bands x 4 frequencies x 6 types x 11 gains, each response
// a mono 24-bit FLAC stream at 96 kHz in JUCE's memory-block base-64 form.
//
//     PlenvoxBankGenerator <output.xml> [--curves <data file>]
//
// --curves writes, for one frequency per band, the change of every type at -20 and +20 dB
// against its 0 dB sibling, measured from the level far from where the type acts, and the 0 dB
// curve, as columns for gnuplot (tools/bank/plot-bank-curves.sh).

#include "FlacStreamEncoder.h"
#include "ResponseDesigner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace plenvox::bankgen;

namespace
{
struct BandLayout
{
    int number;
    const char* name;
    struct FrequencyElement { int tagNumber; int frequency; } frequencies[4];
};

// The number in a frequency element's tag is a label only; the responses carry their own frequency.
constexpr BandLayout bands[] = {
    { 1, "HF", { { 5800, 6000 }, { 8192, 8000 }, { 11600, 12000 }, { 16400, 16000 } } },
    { 2, "MF", { { 512, 500 }, { 1024, 1000 }, { 2048, 2000 }, { 4096, 4000 } } },
    { 3, "LF", { { 32, 30 }, { 64, 60 }, { 128, 120 }, { 256, 240 } } },
};

const char* const types[] = { "LE", "B", "MB", "MS", "S", "HE" };
constexpr int gains[] = { -20, -16, -12, -8, -4, 0, 4, 8, 12, 16, 20 };

std::string payloadName (const ResponseKey& key)
{
    return std::to_string (key.bandNumber) + "/" + std::to_string (key.frequency) + "/" + key.type + "/" + std::to_string (key.gainDb);
}

// The byte count, a point, then six bits per character, least significant bits first, in
// JUCE's own alphabet (what juce::MemoryBlock::fromBase64Encoding reads).
std::string toMemoryBlockBase64 (const std::vector<uint8_t>& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto numChars = (bytes.size() * 8 + 5) / 6;

    auto text = std::to_string (bytes.size()) + ".";
    text.reserve (text.size() + numChars);

    for (size_t i = 0; i < numChars; ++i)
    {
        const auto bit = i * 6;
        unsigned value = 0;
        for (unsigned b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            value |= (unsigned) ((bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;
        text += alphabet[value];
    }
    return text;
}

// Designs and encodes every response with a non-zero gain, on all cores. Each response depends on
// its key alone, so the texts are the same whatever the number of threads.
std::map<std::string, std::string> makePayloads (const ResponseDesigner& designer)
{
    std::vector<ResponseKey> keys;
    for (const auto& band : bands)
        for (const auto& f : band.frequencies)
            for (auto* type : types)
                for (int gain : gains)
                    if (gain != 0)
                        keys.push_back ({ band.number, f.frequency, type, gain });

    // The low band's bells take longest to fit: start them first, so no core waits on them at the end.
    std::reverse (keys.begin(), keys.end());

    std::vector<std::string> texts (keys.size());
    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    std::string failure;
    std::mutex failureLock;

    const auto work = [&] {
        for (auto i = next++; i < keys.size() && ! failed; i = next++)
        {
            try
            {
                texts[i] = toMemoryBlockBase64 (encodeFlacStream (designer.design (keys[i])));
            }
            catch (const std::exception& e)
            {
                const std::lock_guard<std::mutex> lock (failureLock);
                failure = e.what();
                failed = true;
            }
        }
    };

    std::vector<std::thread> threads (std::max (1u, std::thread::hardware_concurrency()));
    for (auto& t : threads)
        t = std::thread (work);
    for (auto& t : threads)
        t.join();

    if (failed)
        throw std::runtime_error (failure);

    std::map<std::string, std::string> payloads;
    for (size_t i = 0; i < keys.size(); ++i)
        payloads[payloadName (keys[i])] = std::move (texts[i]);
    return payloads;
}

void writeCurves (const ResponseDesigner& designer, const std::string& path)
{
    const struct { int band; int frequency; } shown[] = { { 1, 8000 }, { 2, 1000 }, { 3, 60 } };

    // 20 Hz to 40 kHz; the changes are read up to 20 kHz.
    std::vector<double> frequencies;
    for (int i = 0; i <= 400; ++i)
        frequencies.push_back (20.0 * std::pow (2000.0, i / 400.0));
    size_t last = 0;
    while (frequencies[last + 1] <= 20000.0)
        ++last;

    const auto zero = designer.magnitudeDb (designer.design ({ 1, 1000, "B", 0 }), frequencies);

    std::ofstream out (path);
    out << "# frequency, 0 dB curve, then per shown band the change of LE B MB MS S HE at -20 and +20 dB\n";
    std::vector<std::vector<double>> columns { frequencies, zero };
    for (const auto& s : shown)
        for (auto* type : types)
            for (int gain : { -20, 20 })
            {
                auto db = designer.magnitudeDb (designer.design ({ s.band, s.frequency, type, gain }), frequencies);
                for (size_t i = 0; i < db.size(); ++i)
                    db[i] -= zero[i];

                const std::string t = type;
                const auto lowIsFar = t == "HE" || (t != "LE" && std::log (s.frequency / 20.0) > std::log (20000.0 / s.frequency));
                const auto far = db[lowIsFar ? 0 : last];
                for (auto& d : db)
                    d -= far;
                columns.push_back (db);
            }

    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        for (size_t c = 0; c < columns.size(); ++c)
            out << (c > 0 ? " " : "") << columns[c][i];
        out << "\n";
    }
}
} // namespace

int main (int argc, char** argv)
{
    std::string outputPath, curvesPath;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--curves" && i + 1 < argc)
            curvesPath = argv[++i];
        else if (outputPath.empty())
            outputPath = arg;
        else
        {
            outputPath.clear();
            break;
        }
    }

    if (outputPath.empty())
    {
        std::cerr << "usage: PlenvoxBankGenerator <output.xml> [--curves <data file>]\n";
        return 2;
    }

    try
    {
        ResponseDesigner designer;
        const auto zeroDbText = toMemoryBlockBase64 (encodeFlacStream (designer.design ({ 1, 1000, "B", 0 })));
        const auto payloads = makePayloads (designer);

        const std::string eol = "\r\n";
        std::ostringstream doc;
        doc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << eol << eol << "<responses>" << eol;

        for (const auto& band : bands)
        {
            doc << "  <b-" << band.number << " band=\"" << band.number << "\" bandName=\"" << band.name
                << "\" gainEnabled=\"1\" frequencyEnabled=\"1\" typeEnabled=\"1\" mixEnabled=\"1\">" << eol;

            for (const auto& f : band.frequencies)
            {
                doc << "    <f-" << f.tagNumber << " frequency=\"" << f.frequency << "\">" << eol;

                for (auto* type : types)
                {
                    doc << "      <q-" << type << " q=\"" << type << "\">" << eol;

                    for (int gain : gains)
                    {
                        const auto& text = gain == 0 ? zeroDbText
                                                     : payloads.at (payloadName ({ band.number, f.frequency, type, gain }));
                        doc << "        <i-" << gain << " f=\"" << f.frequency << "\" gain=\"" << gain << "\" q=\"" << type
                            << "\" audio64=\"" << text << "\"/>" << eol;
                    }

                    doc << "      </q-" << type << ">" << eol;
                }

                doc << "    </f-" << f.tagNumber << ">" << eol;
            }

            doc << "  </b-" << band.number << ">" << eol;
        }

        doc << "</responses>" << eol;

        std::ofstream out (outputPath, std::ios::binary);
        out << doc.str();
        if (! out)
            throw std::runtime_error ("cannot write " + outputPath);

        if (! curvesPath.empty())
            writeCurves (designer, curvesPath);
    }
    catch (const std::exception& e)
    {
        std::cerr << "PlenvoxBankGenerator: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
