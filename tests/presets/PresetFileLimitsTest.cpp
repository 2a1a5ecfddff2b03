// What the preset file reader accepts, and that the writer never writes anything else. The
// reader refuses a file beyond any of its limits - size, presets, attributes in all and on one
// preset, different names of attributes - so that no file can stall or exhaust a host, and reads
// any file within them, values full of escaped characters included; the limits leave ample room
// above the longest list a user can build (101 presets of 84 values and a name of 256
// characters). A document the reader would refuse is not written: the file stays as it was, so
// that no Save reported done empties every instance's list.

#include "PresetTestSupport.h"

#include "presets/PresetFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace plenvox::test
{
namespace
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

    // `presets` elements of `perPreset` attributes each, named a0, a1... on each (or named
    // anew throughout when `newNames`), every value `value`.
    std::string presetsOf (int presets, int perPreset, bool newNames = false, const std::string& value = {})
    {
        std::string text = declaration + "<PRESETS>";
        int attribute = 0;

        for (int p = 0; p < presets; ++p)
        {
            text += "<p";

            for (int a = 0; a < perPreset; ++a, ++attribute)
                text += " a" + std::to_string (newNames ? attribute : a) + "=\"" + value + "\"";

            text += "/>";
        }

        return text + "</PRESETS>";
    }

    // A document of exactly `bytes` bytes: one preset whose name fills it with `piece` repeated
    // (then letters x up to the size).
    std::string ofBytes (std::size_t bytes, const std::string& piece = "x")
    {
        auto text = declaration + "<PRESETS><p presetName=\"";
        const std::string end = "\"/></PRESETS>";

        while (text.size() + piece.size() + end.size() <= bytes)
            text += piece;

        return text + std::string (bytes - text.size() - end.size(), 'x') + end;
    }

    // The hostile files of the report: 4 MiB of 426 000 attributes, and a list of 474 000 presets.
    std::string fourMebibytesOfAttributes()
    {
        std::string text = declaration + "<PRESETS>";

        for (int attribute = 0; text.size() < ((std::size_t) 4 << 20) - 20;)
        {
            text += "<p";

            for (int a = 0; a < 200; ++a, ++attribute)
                text += " b" + std::to_string (attribute % 1000) + "=\"\"";

            text += "/>";
        }

        return text + "</PRESETS>";
    }
}

struct ReaderLimitCase
{
    const char* name;
    std::function<std::string()> text;
    bool read;
};

void PrintTo (const ReaderLimitCase& c, std::ostream* os) { *os << c.name; }

class PresetFileReaderLimitTest : public ::testing::TestWithParam<ReaderLimitCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (PresetFileReaderLimitTest, ReadsUpToEveryLimitAndNotBeyond)
{
    const auto file = home.get().getChildFile ("presets.xml");
    writeBytes (file, GetParam().text());

    juce::XmlElement root { "unchanged" };
    EXPECT_EQ (reloadPresetFile (file, root), GetParam().read);
    EXPECT_EQ (root.getTagName() == "PRESETS", GetParam().read);
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetFileReaderLimitTest, ::testing::Values (
    ReaderLimitCase { "PresetsUpToTheLimit", [] { return presetsOf (maxPresetFileElements - 1, 1); }, true },
    ReaderLimitCase { "OnePresetMore", [] { return presetsOf (maxPresetFileElements, 1); }, false },
    ReaderLimitCase { "AttributesOnAPresetUpToTheLimit", [] { return presetsOf (1, maxPresetFileAttributesPerElement); }, true },
    ReaderLimitCase { "OneAttributeMoreOnAPreset", [] { return presetsOf (1, maxPresetFileAttributesPerElement + 1); }, false },
    ReaderLimitCase { "AttributesUpToTheLimit",
                      [] { return presetsOf (maxPresetFileAttributes / maxPresetFileAttributesPerElement, maxPresetFileAttributesPerElement); }, true },
    ReaderLimitCase { "OneAttributeMoreInAll",
                      [] { return presetsOf (maxPresetFileAttributes / maxPresetFileAttributesPerElement, maxPresetFileAttributesPerElement)
                                      .insert (declaration.size() + 9, "<p a=\"\"/>"); }, false },
    ReaderLimitCase { "NewNamesUpToTheLimit",
                      [] { return presetsOf (maxPresetFileAttributeNames / maxPresetFileAttributesPerElement, maxPresetFileAttributesPerElement, true); }, true },
    ReaderLimitCase { "OneNewNameMore",
                      [] { return presetsOf (maxPresetFileAttributeNames / maxPresetFileAttributesPerElement, maxPresetFileAttributesPerElement, true)
                                      .insert (declaration.size() + 9, "<p new=\"\"/>"); }, false },
    ReaderLimitCase { "EveryAttributeANewNameUpToTheAttributeLimit",
                      [] { return presetsOf (maxPresetFileAttributes / maxPresetFileAttributesPerElement, maxPresetFileAttributesPerElement, true); }, false },
    // Entities: a name of escaped characters filling the file, and values of them on every
    // attribute the reader takes (the framework's reader would build each one entity at a time).
    ReaderLimitCase { "NameOfEntitiesUpToTheByteLimit", [] { return ofBytes (maxPresetFileBytes, "&amp;"); }, true },
    ReaderLimitCase { "EntitiesInEveryValueUpToTheAttributeLimit",
                      [] { return presetsOf (maxPresetFileAttributes / maxPresetFileAttributesPerElement, maxPresetFileAttributesPerElement, false, "&lt;&#38;"); }, true },
    ReaderLimitCase { "BytesUpToTheLimit", [] { return ofBytes (maxPresetFileBytes); }, true },
    ReaderLimitCase { "OneByteMore", [] { return ofBytes (maxPresetFileBytes + 1); }, false },
    ReaderLimitCase { "FourMebibytesOf426000Attributes", fourMebibytesOfAttributes, false },
    ReaderLimitCase { "ListOf474000Presets", [] { return presetsOf (474000, 0); }, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
    // The longest text a normalised value takes in the writer's number forms.
    const juce::String longestValue = "0.00004999999873689376";

    // `count` presets of the 84 stored values and a name.
    juce::XmlElement listOf (int count, const juce::String& valueText, const juce::String& name)
    {
        juce::XmlElement root { "PRESETS" };

        for (int i = 0; i < count; ++i)
        {
            auto* preset = root.createNewChildElement ("preset" + juce::String (i + 1));

            for (const auto& id : storableParameterIds())
                preset->setAttribute (id, valueText);

            preset->setAttribute ("presetName", name);
        }

        return root;
    }

    std::string layoutOf (const juce::XmlElement& root)
    {
        juce::MemoryOutputStream text;
        root.writeTo (text, juce::XmlElement::TextFormat());
        return text.toString().toStdString();
    }
}

// The longest list a user can build, every value and every name at its longest written form
// (a name of 256 quotation marks, each written "&quot;"), is written and reads back whole.
TEST (PresetFileLimits, TheLongestListAUserCanBuildIsWrittenAndReadBack)
{
    TemporaryFolder home;
    const auto file = home.get().getChildFile ("presets.xml");
    const auto longest = listOf (101, longestValue, juce::String::repeatedString ("\"", maxPresetNameLength));

    ASSERT_TRUE (writePresetFile (longest, file));
    EXPECT_EQ (readBytes (file), layoutOf (longest));

    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_TRUE (reloaded.isEquivalentTo (&longest, false));
}

struct RefusedDocumentCase
{
    const char* name;
    std::function<juce::XmlElement()> document;
    const char* reason;
};

void PrintTo (const RefusedDocumentCase& c, std::ostream* os) { *os << c.name; }

class PresetFileRefusedDocumentTest : public ::testing::TestWithParam<RefusedDocumentCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (PresetFileRefusedDocumentTest, IsNeverWrittenAndTheFileStaysAsItWas)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("Plenvox/presets.xml");
    const auto before = listOf (9, "0.5", "Kept");
    ASSERT_TRUE (writePresetFile (before, file));
    const auto bytesBefore = readBytes (file);
    const auto document = c.document();

    // The reader's own verdict on these bytes, written by hand beside the file.
    const auto byHand = home.get().getChildFile ("byHand.xml");
    writeBytes (byHand, layoutOf (document));
    juce::XmlElement readBack { "none" };
    ASSERT_FALSE (reloadPresetFile (byHand, readBack)) << "the reader reads this document: no case for the writer to refuse";

    const auto result = writePresetFile (document, file);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
    EXPECT_TRUE (readBytes (file) == bytesBefore) << "the file changed";
    EXPECT_TRUE (filesStartingWith (file.getParentDirectory(), temporaryFilePrefix).isEmpty());
    EXPECT_TRUE (filesStartingWith (file.getParentDirectory(), "presets_unreadable").isEmpty());

    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_EQ (reloaded.getNumChildElements(), 9);
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetFileRefusedDocumentTest, ::testing::Values (
    RefusedDocumentCase { "ANameOfFourMebibytes",
                          [] { auto list = listOf (9, "0.5", "Kept");
                               list.createNewChildElement ("preset10")->setAttribute ("presetName", juce::String::repeatedString ("n", 4 << 20));
                               return list; }, "too large" },
    RefusedDocumentCase { "HundredAndOnePresetsWith42KBNames",
                          [] { return listOf (101, "0.5", juce::String::repeatedString ("n", 42000)); }, "too large" },
    RefusedDocumentCase { "MorePresetsThanAreRead",
                          [] { juce::XmlElement list { "PRESETS" };
                               for (int i = 0; i < maxPresetFileElements; ++i)
                                   list.createNewChildElement ("p")->setAttribute ("presetName", "p");
                               return list; }, "more than" },
    RefusedDocumentCase { "MoreAttributesOnAPresetThanAreRead",
                          [] { juce::XmlElement list { "PRESETS" };
                               auto* preset = list.createNewChildElement ("p");
                               for (int i = 0; i <= maxPresetFileAttributesPerElement; ++i)
                                   preset->setAttribute ("a" + juce::String (i), "0.5");
                               return list; }, "more than" },
    RefusedDocumentCase { "MoreAttributesInAllThanAreRead",
                          [] { return listOf (maxPresetFileAttributes / 85 + 1, "0.5", "p"); }, "more than" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
