// The VST3 bundle restores what a host hands it through IComponent::setState, whatever the
// framework's trailer at the end of the state claims. The framework's wrapper appends its private
// data (the host's bypass switch) to our state: the plug-in's state, eight zero bytes, the private
// data, its size in eight bytes, then "JUCEPrivateData". A size that does not fit in the blob must
// leave the trailer ignored, and the plug-in's own state (which knows its length) restored;
// private data that fits but is not what the framework writes (the switch off or on) is ignored.

#include "Vst3Bundle.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;
using namespace plenvox::vst3test;

bool sameId (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

// A stream over bytes in memory, as a host hands a state to the plug-in or takes one from it.
class MemoryStream final : public IBStream
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> bytes) : data (std::move (bytes)) {}

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        if (sameId (requested, FUnknown_iid) || sameId (requested, IBStream_iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the test's stack: counting references would change nothing.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::min<int64> (numBytes, (int64) data.size() - position);
        std::memcpy (buffer, data.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultTrue;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto* bytes = static_cast<const char*> (buffer);
        data.resize (std::max<size_t> (data.size(), (size_t) (position + numBytes)));
        std::memcpy (data.data() + position, bytes, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultTrue;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos : (int64) data.size() + pos;
        position = juce::jlimit<int64> (0, (int64) data.size(), position);
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultTrue;
    }

    std::vector<char> data;

private:
    int64 position = 0;
};

// One instance of the effect for one case.
struct Instance
{
    Instance() : component (bundle().createComponent()) {}

    ~Instance()
    {
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    std::vector<char> getState() const
    {
        MemoryStream stream;
        EXPECT_EQ (component->getState (&stream), kResultTrue);
        return stream.data;
    }

    tresult setState (std::vector<char> bytes) const
    {
        MemoryStream stream (std::move (bytes));
        return component->setState (&stream);
    }

    // The value of gain_1_1 (dB) in the plug-in's state, as its XML holds it.
    double gain() const
    {
        const auto state = getState();
        const auto text = juce::String::fromUTF8 (state.data() + 8, (int) juce::ByteOrder::littleEndianInt (state.data() + 4));
        const auto xml = juce::parseXML (text);
        if (xml == nullptr)
            return std::nan ("");

        for (const auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
            if (parameter->getStringAttribute ("id") == "gain_1_1")
                return parameter->getDoubleAttribute ("value");

        return std::nan ("");
    }

    Vst::IComponent* component = nullptr;
};

constexpr auto trailerMagic = "JUCEPrivateData";
constexpr size_t trailerMagicSize = 15;

size_t envelopeSize (const std::vector<char>& state)
{
    return 8 + (size_t) juce::ByteOrder::littleEndianInt (state.data() + 4) + 1; // magic, length, text, zero
}

// The framework's trailer holding its bypass switch: eight zero bytes, the private data (a value
// tree), its size in eight bytes, the magic.
std::vector<char> trailerWithBypass (bool bypass)
{
    juce::MemoryOutputStream out;
    out.writeInt64 (0);
    juce::ValueTree privateData (trailerMagic);
    privateData.setProperty ("Bypass", bypass, nullptr);
    privateData.writeToStream (out);
    out.writeInt64 ((juce::int64) out.getDataSize() - 8);
    out << trailerMagic;
    return { static_cast<const char*> (out.getData()), static_cast<const char*> (out.getData()) + out.getDataSize() };
}

// The bypass switch a state's trailer holds.
bool bypassInTrailer (const std::vector<char>& state)
{
    const auto sizeAt = state.size() - trailerMagicSize - 8;
    const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (state.data() + sizeAt);
    const auto privateData = juce::ValueTree::readFromData (state.data() + sizeAt - privateSize, privateSize);
    return privateData.getProperty ("Bypass", false);
}

// A state as the bundle writes it, but with gain_1_1 at 7 dB: the plug-in's envelope made anew
// around the edited text, followed by the framework's trailer (the bundle's own, or one with the
// bypass switch on).
std::vector<char> validState (bool bypass = false)
{
    const auto written = Instance().getState();
    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (written.data() + 4);
    const auto trailer = bypass ? trailerWithBypass (true)
                                : std::vector<char> (written.begin() + (std::ptrdiff_t) envelopeSize (written), written.end());

    const auto text = juce::String::fromUTF8 (written.data() + 8, (int) textLength)
                          .replace ("<PARAM id=\"gain_1_1\" value=\"0.0\"/>", "<PARAM id=\"gain_1_1\" value=\"7.0\"/>");
    juce::MemoryBlock envelope;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), envelope);

    std::vector<char> state (static_cast<const char*> (envelope.getData()), static_cast<const char*> (envelope.getData()) + envelope.getSize());
    state.insert (state.end(), trailer.begin(), trailer.end());
    return state;
}

std::vector<char> withClaimedPrivateSize (std::uint64_t claimed)
{
    auto state = validState();
    const auto at = state.size() - trailerMagicSize - sizeof (std::uint64_t);
    for (size_t i = 0; i < sizeof (std::uint64_t); ++i)
        state[at + i] = (char) ((claimed >> (8 * i)) & 0xff); // little-endian, as the framework writes it
    return state;
}

// A valid state whose trailer holds `privateData` in place of the framework's value tree.
std::vector<char> withPrivateData (const juce::MemoryOutputStream& privateData)
{
    auto state = validState();
    state.resize (envelopeSize (state));

    juce::MemoryOutputStream trailer;
    trailer.writeInt64 (0);
    trailer.write (privateData.getData(), privateData.getDataSize());
    trailer.writeInt64 ((juce::int64) privateData.getDataSize());
    trailer << trailerMagic;

    state.insert (state.end(), static_cast<const char*> (trailer.getData()), static_cast<const char*> (trailer.getData()) + trailer.getDataSize());
    return state;
}

// Private data in the framework's value-tree format: a tree whose only child has a child, and so
// on, `levels` deep (a type name, no properties, one child).
std::vector<char> withPrivateDataNested (int levels)
{
    juce::MemoryOutputStream privateData;

    for (int i = 0; i < levels; ++i)
    {
        privateData.writeString ("a");
        privateData.writeCompressedInt (0);
        privateData.writeCompressedInt (i + 1 < levels ? 1 : 0);
    }

    return withPrivateData (privateData);
}

// Private data whose bypass switch is an array that claims more items than any memory holds.
std::vector<char> withPrivateDataClaimingItems (int items)
{
    constexpr std::uint8_t arrayMarker = 7; // the framework's marker of an array value

    juce::MemoryOutputStream privateData;
    privateData.writeString (trailerMagic);
    privateData.writeCompressedInt (1);
    privateData.writeString ("Bypass");
    privateData.writeCompressedInt (6);
    privateData.writeByte ((char) arrayMarker);
    privateData.writeCompressedInt (items);
    privateData.writeCompressedInt (0);
    return withPrivateData (privateData);
}

struct TrailerCase
{
    std::string name;
    std::function<std::vector<char>()> make;
    double gainAfter; // gain_1_1 after the restore: 7 when the plug-in's state was taken
    friend void PrintTo (const TrailerCase& c, std::ostream* os) { *os << c.name; }
};

class Vst3State : public ::testing::TestWithParam<TrailerCase>
{
};
} // namespace

TEST (Vst3State, ValidStateEndsWithTheFrameworksTrailer)
{
    ASSERT_TRUE (bundle().isLoaded());
    const auto written = Instance().getState();
    ASSERT_GT (written.size(), trailerMagicSize);
    EXPECT_EQ (std::string (written.end() - (std::ptrdiff_t) trailerMagicSize, written.end()), trailerMagic);

    // The trailer this test makes is the one the bundle writes.
    EXPECT_EQ (std::vector<char> (written.begin() + (std::ptrdiff_t) envelopeSize (written), written.end()), trailerWithBypass (false));
}

// A trailer that fits is still read: the host's bypass switch comes back with the state.
TEST (Vst3State, ATrailerThatFitsRestoresTheBypassSwitch)
{
    ASSERT_TRUE (bundle().isLoaded());

    for (const auto bypass : { true, false })
    {
        Instance instance;
        ASSERT_NE (instance.component, nullptr);
        EXPECT_EQ (instance.setState (validState (bypass)), kResultTrue);
        EXPECT_EQ (bypassInTrailer (instance.getState()), bypass);
        EXPECT_DOUBLE_EQ (instance.gain(), 7.0);
    }
}

TEST_P (Vst3State, IsRestoredOrIgnoredWithoutHarm)
{
    const auto& c = GetParam();
    ASSERT_TRUE (bundle().isLoaded());

    Instance instance;
    ASSERT_NE (instance.component, nullptr);
    EXPECT_EQ (instance.setState (c.make()), kResultTrue);
    EXPECT_DOUBLE_EQ (instance.gain(), c.gainAfter);
}

INSTANTIATE_TEST_SUITE_P (Vst3State, Vst3State, ::testing::Values (
    TrailerCase { "Valid",                     [] { return validState(); }, 7.0 },
    TrailerCase { "PrivateSize0x10000000",     [] { return withClaimedPrivateSize (0x10000000u); }, 7.0 },
    TrailerCase { "PrivateSizeLargestInt64",   [] { return withClaimedPrivateSize (0x7fffffffffffffffu); }, 7.0 },
    TrailerCase { "PrivateSizeMinusOne",       [] { return withClaimedPrivateSize (0xffffffffffffffffu); }, 7.0 },
    TrailerCase { "PrivateSizeOfTheWholeBlob", [] { return withClaimedPrivateSize (validState().size()); }, 7.0 },
    // Private data that fits but is not what the framework writes is ignored, whatever it holds.
    TrailerCase { "PrivateDataNestedAMillionLevelsDeep", [] { return withPrivateDataNested (1000000); }, 7.0 },
    TrailerCase { "PrivateDataClaimingTwoBillionItems",  [] { return withPrivateDataClaimingItems (0x7fffffff); }, 7.0 },
    // Without its end the blob has no trailer, and the plug-in's text is cut: nothing is taken.
    TrailerCase { "CutInHalf",                 [] { auto s = validState(); s.resize (s.size() / 2); return s; }, 0.0 }),
    [] (const auto& testInfo) { return testInfo.param.name; });
