#include "engine/SafeXmlText.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace
{
bool startsWithIgnoringCase (std::string_view text, std::size_t position, std::string_view prefix)
{
    if (text.size() - position < prefix.size())
        return false;

    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) (unsigned char) text[position + i])
                != (juce::juce_wchar) (unsigned char) prefix[i])
            return false;

    return true;
}

// Where the document element starts: the first '<' that opens neither an instruction nor a
// comment or declaration. The framework's reader takes any character after '<' as the start of
// a name, so nothing narrower would do.
std::size_t findDocumentElement (std::string_view text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '<' && text[i + 1] != '?' && text[i + 1] != '!')
            return i;

    return text.size();
}
// A hexadecimal character reference whose digits run into the end of the text: the framework's
// reader steps past the terminating NUL after such a reference and reads beyond the buffer.
bool isHexReferenceCutOffAt (std::string_view text, std::size_t position)
{
    if (! startsWithIgnoringCase (text, position, "&#X"))
        return false;

    auto j = position + 3;

    while (j < text.size() && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[j]) >= 0)
        ++j;

    return j == text.size();
}
} // namespace

bool isSafeXmlMarkup (std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] == '<' && startsWithIgnoringCase (text, i, "<!DOCTYPE"))
             || (text[i] == '&' && isHexReferenceCutOffAt (text, i)))
            return false;

    return text.find ("<?", findDocumentElement (text)) == std::string_view::npos;
}

bool isSafeXmlText (const void* text, std::size_t numBytes)
{
    if (numBytes == 0)
        return true;

    if (text == nullptr || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return false;

    const auto* chars = static_cast<const char*> (text);
    const std::string_view view (chars, (std::size_t) (std::find (chars, chars + numBytes, '\0') - chars));

    return juce::CharPointer_UTF8::isValidString (chars, (int) view.size()) && isSafeXmlMarkup (view);
}

juce::String withBoundedExponent (const juce::String& numberText)
{
    const auto text = numberText.toStdString();
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    constexpr std::size_t maxExponentDigits = 4; // a double's exponent has at most three

    std::string bounded;
    auto changed = false;

    for (std::size_t i = 0; i < text.size();)
    {
        bounded += text[i];

        if (text[i] != 'e' && text[i] != 'E')
        {
            ++i;
            continue;
        }

        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            bounded += text[j++];

        const auto digitsStart = j;
        auto significantStart = j;
        while (j < text.size() && isDigit (text[j]))
            if (text[j++] == '0' && significantStart == j - 1)
                significantStart = j;

        if (j - significantStart > maxExponentDigits)
        {
            bounded += "9999";
            changed = true;
        }
        else
        {
            bounded.append (text, digitsStart, j - digitsStart);
        }

        i = j;
    }

    return changed ? juce::String::fromUTF8 (bounded.data(), (int) bounded.size()) : numberText;
}

std::unique_ptr<juce::XmlElement> parseSafeXml (const void* text, std::size_t numBytes)
{
    if (! isSafeXmlText (text, numBytes))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (text), (int) numBytes));
}

std::unique_ptr<juce::XmlElement> parseSafeXmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes) || ! isSafeXmlText (bytes.getData(), bytes.getSize()))
        return nullptr;

    // The same decoding as the framework's file reader: a UTF-8 byte-order mark is skipped. (A
    // UTF-16 mark is not valid UTF-8 and was refused above.) Parsed from the text alone, so
    // that nothing in the document can make the reader open other files.
    return juce::parseXML (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}
