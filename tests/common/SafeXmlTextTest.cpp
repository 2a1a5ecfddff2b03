// The guard in front of the framework's XML and number readers: which texts it lets through,
// exponents cut so that the number reader's int cannot overflow (each case found by fuzzing or
// by the stress test under the undefined-behaviour sanitizer), and the documents it builds from
// the texts it lets through, the same as the framework's reader builds, values decoded apart.

#include "common/SafeXmlText.h"
#include "helpers/MallocCounter.h"
#include "helpers/SeededRandom.h"
#include "helpers/SmallStackThread.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <set>
#include <string>

namespace
{
struct SafeTextCase
{
    const char* name;
    std::string text;
    bool safe;
};

class SafeXmlTextCase : public ::testing::TestWithParam<SafeTextCase>
{
};

TEST_P (SafeXmlTextCase, IsLetThroughOrRefused)
{
    const auto& c = GetParam();
    EXPECT_EQ (isSafeXmlText (c.text.data(), c.text.size()), c.safe);
}

INSTANTIATE_TEST_SUITE_P (Xml, SafeXmlTextCase, ::testing::Values (
    SafeTextCase { "Empty", "", true },
    SafeTextCase { "PlainDocument", "<?xml version=\"1.0\"?>\n<a b=\"1\"><c/>text</a>", true },
    SafeTextCase { "ByteOrderMarkCommentAndInstructionBeforeTheRoot", "\xef\xbb\xbf<!-- c --><?app x?><a/>", true },
    SafeTextCase { "TextBeyondAscii", "<a name=\"Gr\xc3\xbc\xc3\x9f\x65\"/>", true },
    SafeTextCase { "EscapedMarkupInValues", "<a name=\"&lt;?x?&gt; &lt;!DOCTYPE&gt;\"/>", true },
    SafeTextCase { "BytesAfterANulAreNotRead", std::string ("<a/>\0\xff<?", 7), true },
    SafeTextCase { "CutOffSequenceAtTheEnd", "<a b=\"\xf0\x9f", false },
    SafeTextCase { "LoneContinuationByte", "<a b=\"\x80\"/>", false },
    SafeTextCase { "OverlongForm", "<a>\xf0\x82\x80\x89</a>", false },
    SafeTextCase { "OverlongNul", "<a>\xc0\x80</a>", false },
    SafeTextCase { "InstructionInsideTheRoot", "<a><?p?>x</a>", false },
    SafeTextCase { "InstructionAfterTheRoot", "<a/><?p?>", false },
    SafeTextCase { "InstructionInsideARootNamedFromADigit", "<0a><?p?>x</0a>", false },
    SafeTextCase { "HexReferenceCutOffAtTheEnd", "<a>&#x4", false },
    SafeTextCase { "HexReferenceCutOffRightAfterTheX", "<a>&#X", false },
    SafeTextCase { "CompleteHexReference", "<a>&#x41;</a>", true },
    SafeTextCase { "DocumentTypeDeclaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false },
    SafeTextCase { "DocumentTypeInOtherCase", "<!doctype a><a/>", false },
    // The reader parses an unknown entity named from '<' as elements; its text ends where the
    // name does, so a hexadecimal reference at the name's end is cut off there.
    SafeTextCase { "HexReferenceCutOffAtTheEndOfAnEntityName", "<a>&<b>&#x41;</a>", false },
    SafeTextCase { "DecimalReferenceAtTheEndOfAnEntityName", "<a>&<b>&#65;</b>;</a>", true },
    // Inside a tag the reader asks the C library's locale whether a character beyond ASCII is
    // white space or part of a name.
    SafeTextCase { "CharacterBeyondAsciiInATagName", "<a\xc3\xa4/>", false },
    SafeTextCase { "CharacterBeyondAsciiBetweenAttributes", "<a b=\"1\"\xe3\x80\x80" "c=\"2\"/>", false },
    SafeTextCase { "SeparatorCharacterInATag", "<a\x1c b=\"1\"/>", false },
    // Where an end the reader searches for is missing, it searches to the end of the text again
    // at each step that follows.
    SafeTextCase { "UnknownEntityWithoutEndInText", "<a>x&y</a>", false },
    SafeTextCase { "CommentWithoutEndInATag", "<a <!--b='<!--c='", false },
    SafeTextCase { "CloseTagWithoutEnd", "<a><b></b", false },
    SafeTextCase { "CommentWithoutEndInsideAnEntityName", "<a>&<b <!--c='x;--></a>", false },
    SafeTextCase { "CommentAndCloseTagWithTheirEnds", "<a><!-- c --><b></b ></a>", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Nesting: texts that each nest `levels` elements deep in the framework's XML reader, some of them
// built to look shallower to a reader of the markup that does not follow the reader's own steps.
// The reader's depth is checked against the parsed document, independently of the guard.
struct NestingCase
{
    const char* name;
    std::string (*make) (int levels);
};

std::string repeated (const std::string& piece, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

// Levels of elements, counting each element (not text) on the deepest path.
int elementDepth (const juce::XmlElement& element)
{
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, elementDepth (*child));

    return deepest + 1;
}

class NestedXml : public ::testing::TestWithParam<NestingCase>
{
};

TEST_P (NestedXml, IsTakenAtTheLimitAndRefusedOneLevelBeyond)
{
    const auto& c = GetParam();

    for (const auto levels : { maxSafeXmlNesting, maxSafeXmlNesting + 1 })
    {
        const auto text = c.make (levels);
        const auto parsed = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        ASSERT_NE (parsed, nullptr) << levels;
        ASSERT_EQ (elementDepth (*parsed), levels);

        EXPECT_EQ (isSafeXmlText (text.data(), text.size()), levels <= maxSafeXmlNesting) << levels;
        EXPECT_EQ (isSafeXmlMarkup (text), levels <= maxSafeXmlNesting) << levels;
    }
}

INSTANTIATE_TEST_SUITE_P (Xml, NestedXml, ::testing::Values (
    NestingCase { "PlainElements", [] (int n) { return repeated ("<a>", n) + repeated ("</a>", n); } },
    NestingCase { "AfterADeclarationAndComments",
                  [] (int n) { return "<?xml version=\"1.0\"?>\n<!-- <a> -->" + repeated ("\n  <a b=\"1\"><!-- </a> -->", n) + repeated ("</a>", n); } },
    NestingCase { "CloseTagsInsideAttributeValues", [] (int n) { return repeated ("<a x=\"</a>\" y='</a>'>", n) + repeated ("</a>", n); } },
    NestingCase { "EmptyTagMarksInsideAttributeValues", [] (int n) { return repeated ("<a x=\"/>\">", n) + repeated ("</a>", n); } },
    NestingCase { "EmptyTagMarksAsText", [] (int n) { return repeated ("<a>/>", n) + repeated ("</a>", n); } },
    NestingCase { "CloseTagsInsideCdata", [] (int n) { return repeated ("<a><![CDATA[</a></a>]]>", n) + repeated ("</a>", n); } },
    // A decimal reference runs up to its ';' or twelve characters, whatever they are.
    NestingCase { "CloseTagsInsideADecimalReference", [] (int n) { return repeated ("<a>&#1</a>;", n) + repeated ("</a>", n); } },
    NestingCase { "QuoteInsideADecimalReference", [] (int n) { return repeated ("<a x=\"&#1x\"/>;\">", n) + repeated ("</a>", n); } },
    // The name of an unknown entity, when it starts with '<', is read as elements in place.
    NestingCase { "ElementsInsideAnEntityName",
                  [] (int n) { return "<r>&" + repeated ("<a>", n - 1) + repeated ("</a>", n - 1) + ";</r>"; } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (NestedXml, ThirtyThousandLevelsAreRefusedWithoutRecursing)
{
    // Refused on a stack far smaller than the reader would need for this text.
    const auto text = repeated ("<a>", 30000) + repeated ("</a>", 30000);
    bool safe = true;
    plenvox::test::runOnSmallStack ([&] { safe = isSafeXmlText (text.data(), text.size()) || parseSafeXml (text.data(), text.size()) != nullptr; });
    EXPECT_FALSE (safe);
}

//==============================================================================
// The size limits count what the framework's reader builds: the document it builds serves as the
// reference (each name of an attribute counted once). A text is let through with limits equal to
// its counts, and refused when any one limit is a step lower.
struct SizedDocument
{
    const char* name;
    std::string text;
};

class XmlSizeLimitsCase : public ::testing::TestWithParam<SizedDocument>
{
};

namespace
{
// The elements (not text) and attributes of a document, in all and the most on one element, and
// the different names of the attributes.
void countBuilt (const juce::XmlElement& element, XmlSizeLimits& counts, std::set<juce::String>& names)
{
    if (element.isTextElement())
        return;

    ++counts.maxElements;
    counts.maxAttributes += element.getNumAttributes();
    counts.maxAttributesPerElement = std::max (counts.maxAttributesPerElement, element.getNumAttributes());

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.insert (element.getAttributeName (i));

    counts.maxAttributeNames = (int) names.size();

    for (const auto* child : element.getChildIterator())
        countBuilt (*child, counts, names);
}
} // namespace

TEST_P (XmlSizeLimitsCase, CountsWhatTheReaderBuilds)
{
    const auto& text = GetParam().text;
    const auto built = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (built, nullptr);

    XmlSizeLimits counts { 0, 0, 0, 0 };
    std::set<juce::String> names;
    countBuilt (*built, counts, names);
    ASSERT_GT (counts.maxAttributesPerElement, 0);

    EXPECT_TRUE (isSafeXmlText (text.data(), text.size(), counts));
    EXPECT_NE (parseSafeXml (text.data(), text.size(), counts), nullptr);

    for (auto limit : { &XmlSizeLimits::maxElements, &XmlSizeLimits::maxAttributes, &XmlSizeLimits::maxAttributesPerElement,
                        &XmlSizeLimits::maxAttributeNames })
    {
        auto lower = counts;
        --(lower.*limit);
        EXPECT_FALSE (isSafeXmlText (text.data(), text.size(), lower));
        EXPECT_EQ (parseSafeXml (text.data(), text.size(), lower), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Xml, XmlSizeLimitsCase, ::testing::Values (
    SizedDocument { "StateLikeDocument", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plenvox><PARAM id=\"a\" value=\"1.0\"/>"
                                         "<PARAM id=\"b\" value=\"0.0\"/></Plenvox>" },
    SizedDocument { "AttributesOnSeveralLevels", "<r a=\"1\" b='2'><c d=\"3\"/><c/><c e=\"4\" f=\"5\" g=\"6\">text</c></r>" },
    SizedDocument { "WhiteSpaceAroundTheEqualsSign", "<r a = \"1\"\n b\t=\t'2'/>" },
    SizedDocument { "MarkupInValuesTextCommentsAndCdata",
                    "<!-- <c n=\"0\"/> --><r a=\"&lt;c x='1'/&gt;\" b='x=\"2\"'>h=\"7\" <!-- <c y=\"2\"/> -->"
                    "<![CDATA[<c z=\"3\"/>]]><c w=\"4\"/></r>" },
    SizedDocument { "RepeatedAttribute", "<r a=\"1\" a=\"2\"><c a=\"3\"/></r>" },
    SizedDocument { "NamesRepeatedAcrossElements", "<r a=\"1\" b=\"2\"><c b=\"3\" d=\"4\"/><c a=\"5\" d=\"6\" e='7'/></r>" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The document built from a text the guard lets through is the one the framework's reader builds
// from the text alone (the reference): the same elements, attribute names and values byte for
// byte, and text elements; or no document for both. The cases take values that hold entities
// through every way the reader reads one, and what it does after each.
namespace
{
::testing::AssertionResult sameDocument (const juce::XmlElement* ours, const juce::XmlElement* reference, const std::string& where = "root")
{
    if ((ours == nullptr) != (reference == nullptr))
        return ::testing::AssertionFailure() << where << ": " << (ours == nullptr ? "no document, the reader built one" : "a document, the reader built none");

    if (ours == nullptr)
        return ::testing::AssertionSuccess();

    if (ours->getTagName() != reference->getTagName() || ours->getNumAttributes() != reference->getNumAttributes()
        || ours->getNumChildElements() != reference->getNumChildElements())
        return ::testing::AssertionFailure() << where << ": tag, attribute or child count differs";

    for (int i = 0; i < ours->getNumAttributes(); ++i)
        if (ours->getAttributeName (i) != reference->getAttributeName (i)
            || ours->getAttributeValue (i).toStdString() != reference->getAttributeValue (i).toStdString())
            return ::testing::AssertionFailure() << where << ": attribute " << i << " is \"" << ours->getAttributeValue (i)
                                                 << "\", the reader's \"" << reference->getAttributeValue (i) << "\"";

    for (int i = 0; i < ours->getNumChildElements(); ++i)
        if (auto same = sameDocument (ours->getChildElement (i), reference->getChildElement (i), where + "/" + std::to_string (i)); ! same)
            return same;

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult buildsWhatTheReaderBuilds (const std::string& text)
{
    if (! isSafeXmlText (text.data(), text.size()))
        return ::testing::AssertionSuccess() << "refused";

    const auto ours = parseSafeXml (text.data(), text.size());
    const auto reference = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return sameDocument (ours.get(), reference.get()) << "\n  text: " << text;
}

struct ValueCase
{
    const char* name;
    std::string text;
};

class EntityValue : public ::testing::TestWithParam<ValueCase>
{
};
} // namespace

TEST_P (EntityValue, IsBuiltAsTheReaderBuildsIt)
{
    const auto& text = GetParam().text;
    ASSERT_TRUE (isSafeXmlText (text.data(), text.size()));
    EXPECT_TRUE (buildsWhatTheReaderBuilds (text));
}

INSTANTIATE_TEST_SUITE_P (Xml, EntityValue, ::testing::Values (
    ValueCase { "NamedEntitiesAmongText", "<a b=\"x&amp;y&LT;z&quot;&apos;&gt;\" c='&quot;'/>" },
    ValueCase { "CharacterReferences", "<a b=\"&#65;&#x42;&#X43;&#10;&#x1F600;&#x;\"/>" },
    ValueCase { "ReferenceToNul", "<a b=\"x&#0;y\"/>" },
    ValueCase { "ReferenceBeyondUnicode", "<a b=\"&#999999999999;&#xFFFFFFFF;\"/>" },
    ValueCase { "DecimalReferenceOfAnyCharacters", "<a b=\"&#1xy\xc3\xa4z;q\"/>" },
    ValueCase { "IllegalReferences", "<a b=\"&#q&#x12345678901;&#xg\"/>" },
    ValueCase { "UnknownEntitySpanningAttributes", "<a b=\"&amp;&x\" c=\"y;\" d=\"&quot;\"/>" },
    ValueCase { "UnknownEntityWithoutEndClosesTheElement", "<a b=\"&amp;&/>" },
    ValueCase { "UnknownEntityWithoutEndThenAttributes", "<a b=\"&lt;&c/>" },
    ValueCase { "DecimalReferenceSwallowsTheLastQuote", "<a b=\"&amp;&#1\"" },
    ValueCase { "HexReferenceStepsOverTheLastQuote", "<a b=\"&amp;&#x\"" },
    ValueCase { "ValueCutOffAfterAnEntity", "<r><a b=\"&amp;xyz" },
    ValueCase { "HexReferenceStepsOverAnAmpersandAtTheEnd", "<a b=\"&amp;&#x&" },
    ValueCase { "RepeatedNameWithEntities", "<a b=\"&amp;1\" b=\"&amp;2\" c=\"3\" b=\"&lt;\"/>" },
    ValueCase { "EntitiesOnManyLevelsWithTextAndCdata",
                "<r x=\"&amp;\">t&amp;<![CDATA[&amp;]]><a y=\"1\"><b z=\"&lt;&gt;\"/>u</a><c w=\"&#65;\"/></r>" },
    ValueCase { "ValueInsideAnEntityNameRunsIntoItsEnd", "<r>&<c d=\" &#1;<e f=\"&amp;\"/></r>" },
    ValueCase { "ValuesInsideAnEntityName", "<r>&<a b=\"&#x41&#1x\" c=\"&amp\"/>;<d e=\"&amp;\"/></r>" },
    ValueCase { "ErrorReadOnPastAfterAnError", "<r><a>< </a><b c=\"&foo;\"/></r>" },
    ValueCase { "ErrorInAValueAfterAnEntityNameWithAnError", "<r>&<a b=\"x;<c d=\"&q;\"/></r>" },
    ValueCase { "ByteOrderMark", "\xef\xbb\xbf<a b=\"&amp;\"/>" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Text between elements that holds entities: the reader gathers it with its entities' values
// into one text element, where one of its characters is not white space, around the elements it
// reads from an entity named from '<'; the text goes to the reader as a stretch that leaves it
// in the same state.
class EntityText : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P (EntityText, IsBuiltAsTheReaderBuildsIt)
{
    const auto& text = GetParam().text;
    ASSERT_TRUE (isSafeXmlText (text.data(), text.size()));
    EXPECT_TRUE (buildsWhatTheReaderBuilds (text));
}

INSTANTIATE_TEST_SUITE_P (Xml, EntityText, ::testing::Values (
    ValueCase { "EntitiesAmongText", "<r>a&amp;b&LT;c&#65;&#x42;&q;<e/>&quot;</r>" },
    ValueCase { "LineBreaksBesideEntities", "<r>a\r\nb\rc&amp;\r<e/>\r\n&lt;\r</r>" },
    ValueCase { "TextBeyondAscii", "<r>\xc3\xa4&amp;\xe2\x80\x83&#x3000;</r>" },
    ValueCase { "WhiteSpaceOfEntitiesBuildsNoText", "<r><a/> &#32;&#x9;&#10; <b/></r>" },
    ValueCase { "ReferencesToNul", "<r>&#0;<a/>x&#0;y</r>" },
    // A number beyond Unicode decodes to NUL: its string counts it as a character other than
    // white space, so the reader builds a text element, which gets no byte of it.
    ValueCase { "ReferenceBeyondUnicodeAlone", "<a>&#x80000000;</a>" },
    ValueCase { "ReferenceBeyondUnicodeBeforeWhiteSpace", "<a><b/>&#x80000000;&#32;</a>" },
    ValueCase { "ReferencesBeyondUnicodeOfEachForm", "<a>&#x400000;<b/> &#2147483648; </a>" },
    ValueCase { "ErrorReadOnPastAfterAnErrorWithText", "<r><a>< </a>&#<b/></r>" },
    ValueCase { "ErrorReadOnPastAfterAnErrorWithoutText", "<r><a>< </a>&;<b/></r>" },
    ValueCase { "ErrorOfWhiteSpace", "<r><a>< </a>&#x20 <b/></r>" },
    ValueCase { "TextAfterAnIllegalCharacterInATag", "<r><a&lt; x= y=='&amp;</a></r>" },
    ValueCase { "TextAfterAMissingTagName", "<r>< &amp;x</r>" },
    ValueCase { "TextAfterAValueWithoutQuotes", "<r><a b=&#32;<c/></r>" },
    ValueCase { "TextRunningIntoTheEnd", "<r>&#&amp;x" },
    ValueCase { "CdataAndCommentsBetweenTexts", "<r>a&amp;<![CDATA[&]]>b<!-- &lt; -->&lt;</r>" },
    ValueCase { "TextAroundElementsFromAnEntityName", "<r>a&amp;&<b c=\"&lt;\">x&#65;</b>;d&gt;&<e/>;</r>" },
    ValueCase { "TextInsideAnEntityName", "<r>&<a>x&#x41 &#xg</a><b>&#</b><c>&#x20 </c>;<d/></r>" },
    ValueCase { "ReferenceToNoCharacter", "<r>&#1< \xe3\x80\x80&<c>< <a/></r>" },
    ValueCase { "ErrorsInsideAnEntityNameAfterAnError", "<r>&<a>< </a>&#x20 <b/>;</r>" },
    // Entities named from '<' that build no element: each notes an error the reader reads on
    // past, then one it does not where no tag name follows the '<'; the last error decides.
    ValueCase { "NamesWithoutATagNameBetweenEmptyEntities", "<r>&< ;&;&<>;&;<a/></r>" },
    ValueCase { "NameWithoutATagNameLast", "<r>x&;&<\";<a/></r>" },
    ValueCase { "NameWithoutATagNameAfterText", "<r><a>< </a>x&;y&<!;<b/>&#<c/></r>" },
    ValueCase { "NameOfACommentClearsAnError", "<r><a>< </a>&< ;&<!-- c -->;<b/></r>" },
    ValueCase { "NamesWithAndWithoutElements", "<r>a&<>;b&<c d=\"&amp;\"/>;&< ;d&lt;&<e/>;&<>;<f/>&;</r>" },
    ValueCase { "ByteOrderMark", "\xef\xbb\xbf<r>&amp;</r>" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The reader compares the names of the entities it knows through the C library's case mapping,
// which in a UTF-8 locale takes 'ſ' (U+017F) for an 's': "&apoſ;" is then an apostrophe, and no
// error an unknown entity would note and read on past (which clears an error met before it). Each
// text is read as the framework reads it in the C locale and in a UTF-8 one, refused where the
// reader refuses it (`readInUtf8`: whether the reader reads it in the UTF-8 locale).
struct LocaleCase
{
    const char* name;
    std::string text;
    bool readInUtf8;
};

class EntityInLocale : public ::testing::TestWithParam<LocaleCase>
{
protected:
    void SetUp() override
    {
        previous = std::setlocale (LC_CTYPE, nullptr);

        if (std::setlocale (LC_CTYPE, "C.UTF-8") == nullptr)
            GTEST_SKIP() << "no C.UTF-8 locale on this machine";

        std::setlocale (LC_CTYPE, previous.c_str());
    }

    void TearDown() override { std::setlocale (LC_CTYPE, previous.c_str()); }

    std::string previous;
};

TEST_P (EntityInLocale, IsReadAsTheReaderReadsItThere)
{
    const auto& c = GetParam();

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        ASSERT_NE (std::setlocale (LC_CTYPE, locale), nullptr);
        EXPECT_TRUE (buildsWhatTheReaderBuilds (c.text));

        const auto document = parseSafeXml (c.text.data(), c.text.size());
        const auto utf8 = std::string (locale) != "C";
        EXPECT_EQ (document != nullptr, ! utf8 || c.readInUtf8);

        // The reading in each locale is the one that locale gives (not the same either way).
        if (document != nullptr)
        {
            EXPECT_EQ (document->toString (juce::XmlElement::TextFormat().singleLine()).containsChar ('\''), utf8) << document->toString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Xml, EntityInLocale, ::testing::Values (
    LocaleCase { "InAValue", "<a b=\"&apo\xc5\xbf;\"/>", true },
    LocaleCase { "InText", "<r>x&APO\xc5\xbf;<a/></r>", true },
    LocaleCase { "ClearsNoEarlierError", "<r><x><a>< </x><b c=\"&apo\xc5\xbf;\"/></r>", false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (EntityText, RandomTextsAreBuiltAsTheReaderBuildsThem)
{
    // Texts between elements pieced together from entities of every form, white space of every
    // kind, markup the reader stops at, and entities named from '<'.
    static const char* const pieces[] = {
        "<a>", "</a>", "<b/>", "<a ", "< ", "x=", "'", "\"", ">", "&amp;", "&lt;", "&#65;", "&#32;", "&#x20 ", "&#xg", "&#",
        "&#1", "&", ";", "&;", "&q;", "&<c>", "&<c d=\"", "</c>;", "&< ;", "&<>;", "&<!-- -->;", "abc", " ", "\r", "\r\n", "\t", "\xc3\xa4",
        "\xe3\x80\x80", "<![CDATA[", "]]>", "<!-- ", " -->"
    };

    plenvox::test::SeededRandom random (46);

    for (int trial = 0; trial < 20000; ++trial)
    {
        std::string text = "<r>";
        const auto count = random.nextInt (1, 40);

        for (int i = 0; i < count; ++i)
            text += pieces[random.nextInt (0, (int) std::size (pieces) - 1)];

        ASSERT_TRUE (buildsWhatTheReaderBuilds (text)) << "trial " << trial;
    }
}

namespace
{
// The allocations that parsing `text` makes, its document kept in `document`.
std::size_t allocationsToParse (const std::string& text, std::unique_ptr<juce::XmlElement>& document)
{
    const plenvox::test::MallocCounter counter;
    document = parseSafeXml (text.data(), text.size());
    return counter.getCount();
}
} // namespace

TEST (EntityValue, AValueOfEntitiesIsBuiltWithAsFewAllocationsAsOneOfPlainText)
{
    // The framework's reader alone grows such a value one entity at a time, allocating it anew
    // every few (and copying it whole each time: time growing with the square of its length).
    // A megabyte of text, as large as a host state may be.
    if (! plenvox::test::MallocCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";

    constexpr int characters = 200000;
    const auto plain = "<a b=\"" + std::string ((std::size_t) characters, 'x') + "\"/>";
    const auto escaped = "<a b=\"" + repeated ("&amp;", characters) + "\"/>";

    std::unique_ptr<juce::XmlElement> plainDocument, escapedDocument;
    const auto plainAllocations = allocationsToParse (plain, plainDocument);
    const auto escapedAllocations = allocationsToParse (escaped, escapedDocument);

    ASSERT_NE (escapedDocument, nullptr);
    EXPECT_EQ (escapedDocument->getStringAttribute ("b").toStdString(), std::string ((std::size_t) characters, '&'));
    // A few dozen more at most: buffers that double as they grow (a thousand times fewer than
    // the entities).
    EXPECT_LE (escapedAllocations, plainAllocations + 64) << plainAllocations;
}

TEST (EntityText, NamesWithoutATagNameAreBuiltWithAsFewAllocationsAsPlainText)
{
    // The framework's reader parses each entity named from '<' as elements, making strings and
    // error messages for each; where they build no element, the reader is handed a few bytes
    // for them all. Over half a megabyte of them, as a state may hold.
    if (! plenvox::test::MallocCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in this build";

    constexpr int pieces = 100000;
    const auto plain = "<r>" + std::string ((std::size_t) pieces * 6, 'x') + "<a/></r>";
    const auto names = "<r>" + repeated ("&< ;&<>;", pieces) + "&;<a/></r>";

    std::unique_ptr<juce::XmlElement> plainDocument, namesDocument;
    const auto plainAllocations = allocationsToParse (plain, plainDocument);
    const auto namesAllocations = allocationsToParse (names, namesDocument);

    ASSERT_NE (namesDocument, nullptr);
    EXPECT_EQ (namesDocument->getNumChildElements(), 1);
    EXPECT_LE (namesAllocations, plainAllocations + 64) << plainAllocations;
}

TEST (EntityValue, RandomTextsAreBuiltAsTheReaderBuildsThem)
{
    // Texts pieced together from markup, entities of every form and their fragments.
    static const char* const pieces[] = {
        "<a", "<b", "</a>", "</b>", ">", "/>", " ", " x=", " y=", "=", "\"", "'", "&amp;", "&lt;", "&quot;", "&apos;",
        "&#65;", "&#x41;", "&#", "&#x", "&#1", "&", ";", "&q;", "&<c d=\"", "abc", "\xc3\xa4", "<![CDATA[", "]]>", "<!-- ", " -->", "\n"
    };

    plenvox::test::SeededRandom random (42);

    for (int trial = 0; trial < 20000; ++trial)
    {
        std::string text = "<r x=\"";
        const auto count = random.nextInt (1, 40);

        for (int i = 0; i < count; ++i)
            text += pieces[random.nextInt (0, (int) std::size (pieces) - 1)];

        ASSERT_TRUE (buildsWhatTheReaderBuilds (text)) << "trial " << trial;
    }
}

//==============================================================================
// The work of reading a text grows with its length alone, whatever the text holds: counted as
// the characters the guard examines while it follows the reader (no timing), for one piece
// repeated between the tags or inside a value, at two sizes eight times apart. Each piece once
// made a search run ahead to the end of the text or of the value at every entity (work growing
// with the square of the length); the smaller text is also built as the reader builds it.
namespace
{
struct WorkCase
{
    const char* name;
    const char* piece;
    bool inValue;
};

class ReadingWork : public ::testing::TestWithParam<WorkCase>
{
};

std::string textOf (const WorkCase& c, int repeats)
{
    return c.inValue ? "<r v=\"" + repeated (c.piece, repeats) + "\"/>"
                     : "<r>" + repeated (c.piece, repeats) + "</r>";
}

std::size_t charactersExaminedToParse (const std::string& text)
{
    const auto before = getXmlCharactersExamined();
    parseSafeXml (text.data(), text.size());
    return getXmlCharactersExamined() - before;
}
} // namespace

TEST_P (ReadingWork, GrowsLinearlyWithTheText)
{
    const auto& c = GetParam();
    constexpr int smallRepeats = 4096;

    const auto small = textOf (c, smallRepeats);
    const auto large = textOf (c, smallRepeats * 8);
    EXPECT_TRUE (buildsWhatTheReaderBuilds (small));

    const auto smallWork = charactersExaminedToParse (small);
    const auto largeWork = charactersExaminedToParse (large);

    EXPECT_GT (smallWork, small.size() / 2);
    // Linear work a + b * length grows at most eightfold; a little room for rounding.
    EXPECT_LE (largeWork, smallWork * 9) << "small: " << smallWork << ", large: " << largeWork;
}

INSTANTIATE_TEST_SUITE_P (Xml, ReadingWork, ::testing::Values (
    WorkCase { "AmpersandsAsText", "&", false },
    WorkCase { "AmpersandsInAValue", "&", true },
    WorkCase { "EmptyEntitiesAsText", "&;x", false },
    WorkCase { "EmptyEntitiesInAValue", "&;x", true },
    WorkCase { "UnknownEntitiesAsText", "x&y;", false },
    WorkCase { "UnknownEntitiesInAValue", "x&y;", true },
    WorkCase { "NamedEntitiesAmongTextAsText", "&amp;x", false },
    WorkCase { "NamedEntitiesAmongTextInAValue", "&amp;x", true },
    WorkCase { "HexReferencesWithoutEndAsText", "&#x41", false },
    WorkCase { "HexReferencesWithoutEndInAValue", "&#x41", true },
    WorkCase { "EmptyReferencesAsText", "&#", false },
    WorkCase { "EmptyReferencesInAValue", "&#", true },
    WorkCase { "LessThanEntitiesAsText", "&lt;", false },
    WorkCase { "LessThanEntitiesInAValue", "&lt;", true },
    WorkCase { "NamesWithoutATagNameAsText", "&< ;&;", false },
    WorkCase { "NamesWithoutATagNameInAValue", "&< ;&;", true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct ExponentCase
{
    const char* name;
    const char* text;
    const char* bounded;
    double value; // what the framework reads from the bounded text
};

class BoundedExponent : public ::testing::TestWithParam<ExponentCase>
{
};

TEST_P (BoundedExponent, ReadsTheValueTheExponentStandsFor)
{
    const auto& c = GetParam();
    const auto bounded = withBoundedExponent (c.text);
    EXPECT_EQ (bounded, juce::String (c.bounded));

    const auto value = bounded.getDoubleValue();
    if (std::isinf (c.value))
        EXPECT_EQ (value, c.value);
    else
        EXPECT_DOUBLE_EQ (value, c.value);
}

INSTANTIATE_TEST_SUITE_P (Numbers, BoundedExponent, ::testing::Values (
    ExponentCase { "PlainNumber", "0.6242951154708862", "0.6242951154708862", 0.6242951154708862 },
    ExponentCase { "ShortExponent", "2.5e-3", "2.5e-3", 0.0025 },
    ExponentCase { "LeadingZerosDoNotCount", "1.5E+000000000000002", "1.5E+000000000000002", 150.0 },
    ExponentCase { "LongPositiveExponent", "0.62e42951154708862", "0.62e9999", std::numeric_limits<double>::infinity() },
    ExponentCase { "LongNegativeExponent", "-3e-12345678901", "-3e-9999", 0.0 },
    ExponentCase { "TextAfterTheExponent", "1e1234567890123 dB", "1e9999 dB", std::numeric_limits<double>::infinity() }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
