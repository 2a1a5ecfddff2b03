// The guard in front of the framework's XML and number readers: which texts it lets through, and
// exponents cut so that the number reader's int cannot overflow (each case found by fuzzing or
// by the stress test under the undefined-behaviour sanitizer).

#include "engine/SafeXmlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// One row of the XML table: the name each generated test takes, the bytes handed to isSafeXmlText,
// and whether it must accept them.
struct SafeTextCase
{
    const char* name;
    // Kept as a std::string rather than a C string so rows built with an explicit length keep the
    // NUL and the bytes after it.
    std::string text;
    bool safe;
};

class SafeXmlTextCase : public ::testing::TestWithParam<SafeTextCase>
{
};

TEST_P (SafeXmlTextCase, IsLetThroughOrRefused)
{
    const auto& c = GetParam();
    // Passing size() rather than relying on a terminator gives the checker every byte; the NUL row
    // then shows that acceptance does not depend on the bytes following the NUL.
    EXPECT_EQ (isSafeXmlText (c.text.data(), c.text.size()), c.safe);
}

// Refused rows include a lone 0x80 byte, a multi-byte sequence cut off at the end, a processing
// instruction anywhere after the root opens, hex references with no digits or no semicolon, and a
// document type declaration in either letter case.
INSTANTIATE_TEST_SUITE_P (Xml, SafeXmlTextCase, ::testing::Values (
    SafeTextCase { "Empty", "", true },
    SafeTextCase { "PlainDocument", "<?xml version=\"1.0\"?>\n<a b=\"1\"><c/>text</a>", true },
    SafeTextCase { "ByteOrderMarkCommentAndInstructionBeforeTheRoot", "\xef\xbb\xbf<!-- c --><?app x?><a/>", true },
    SafeTextCase { "TextBeyondAscii", "<a name=\"Gr\xc3\xbc\xc3\x9f\x65\"/>", true },
    SafeTextCase { "EscapedMarkupInValues", "<a name=\"&lt;?x?&gt; &lt;!DOCTYPE&gt;\"/>", true },
    SafeTextCase { "BytesAfterANulAreNotRead", std::string ("<a/>\0\xff<?", 7), true },
    SafeTextCase { "CutOffSequenceAtTheEnd", "<a b=\"\xf0\x9f", false },
    SafeTextCase { "LoneContinuationByte", "<a b=\"\x80\"/>", false },
    SafeTextCase { "InstructionInsideTheRoot", "<a><?p?>x</a>", false },
    SafeTextCase { "InstructionAfterTheRoot", "<a/><?p?>", false },
    SafeTextCase { "InstructionInsideARootNamedFromADigit", "<0a><?p?>x</0a>", false },
    SafeTextCase { "HexReferenceCutOffAtTheEnd", "<a>&#x4", false },
    SafeTextCase { "HexReferenceCutOffRightAfterTheX", "<a>&#X", false },
    SafeTextCase { "CompleteHexReference", "<a>&#x41;</a>", true },
    SafeTextCase { "DocumentTypeDeclaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false },
    SafeTextCase { "DocumentTypeInOtherCase", "<!doctype a><a/>", false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct ExponentCase
{
    const char* name;
    const char* text;
    // The exact text withBoundedExponent must return.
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
    // An infinite expectation is compared exactly; finite ones use EXPECT_DOUBLE_EQ's few-ULP
    // margin.
    if (std::isinf (c.value))
        EXPECT_EQ (value, c.value);
    else
        EXPECT_DOUBLE_EQ (value, c.value);
}

// Overlong exponents become 9999 with their sign kept, which still reads as infinity or zero,
// since both lie far outside the double range; leading zeros do not make an exponent too long, and
// text after the number is kept.
INSTANTIATE_TEST_SUITE_P (Numbers, BoundedExponent, ::testing::Values (
    ExponentCase { "PlainNumber", "0.6242951154708862", "0.6242951154708862", 0.6242951154708862 },
    ExponentCase { "ShortExponent", "2.5e-3", "2.5e-3", 0.0025 },
    ExponentCase { "LeadingZerosDoNotCount", "1.5E+000000000000002", "1.5E+000000000000002", 150.0 },
    ExponentCase { "LongPositiveExponent", "0.62e42951154708862", "0.62e9999", std::numeric_limits<double>::infinity() },
    ExponentCase { "LongNegativeExponent", "-3e-12345678901", "-3e-9999", 0.0 },
    ExponentCase { "TextAfterTheExponent", "1e1234567890123 dB", "1e9999 dB", std::numeric_limits<double>::infinity() }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
