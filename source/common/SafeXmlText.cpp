#include "common/SafeXmlText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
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
    for (auto i = text.find ('<'); i != std::string_view::npos && i + 1 < text.size(); i = text.find ('<', i + 1))
        if (text[i + 1] != '?' && text[i + 1] != '!')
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

// How deep the framework's XML reader recurses for a text, found without recursing deeper than
// the limit. The reader (juce::XmlDocument) calls itself once per element whose content it reads,
// with no limit, so a few thousand nested elements overflow a host thread's stack. This scanner
// follows the reader's steps one for one (whitespace, comments and instructions skipped between
// tokens, quoted attribute values with their entities, text with its entities, CDATA, close tags,
// and an unknown entity whose name starts with '<', which the reader parses as elements in place)
// and counts the elements it has open. Where the reader's next step depends on the C library's
// locale (whether a character beyond ASCII, or one of the separators 0x1c..0x1f, is white space
// or part of a name) inside a tag, the text is refused: no document we or the framework write has
// such a character there. It also refuses where the reader would read past the end of its text,
// and counts the elements and attributes the reader builds, refusing beyond the size limits.
class NestingScanner
{
public:
    // `utf8`: the reader decodes the text as UTF-8; otherwise it takes one character per byte.
    NestingScanner (std::string_view textToScan, bool utf8, const XmlSizeLimits& limits)
        : text (textToScan), multiByteCharacters (utf8), sizeLimits (limits) {}

    // True when the reader, given the text, never has more than maxNesting elements open and
    // never leaves its text.
    bool staysWithin (int maxNesting)
    {
        limit = maxNesting;

        if (multiByteCharacters && startsWith (pos, "\xef\xbb\xbf"))
            pos += 3; // the file reader skips it; the string reader stops at it (nothing deeper)

        if (text.size() == pos)
            return true;

        // The header: white space, comments and instructions before the document element.
        skipWhiteSpace (true);

        if (startsWith (pos, "<!DOCTYPE"))
            return false;

        readNextElement();
        return ! refused;
    }

private:
    static bool isSpace (char c) noexcept          { return c == ' ' || (c >= 9 && c <= 13); }
    static bool dependsOnLocale (char c) noexcept  { return (c >= 0x1c && c <= 0x1f) || (unsigned char) c >= 0x80; }

    static bool isContinuationByte (char c) noexcept { return ((unsigned char) c & 0xc0) == 0x80; }
    static char toLowerAscii (char c) noexcept       { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // The character at an index, or NUL at and past the end, as the reader sees its text.
    char at (std::size_t index) const noexcept  { return index < text.size() ? text[index] : '\0'; }
    char peek (std::size_t offset = 0) const noexcept { return at (pos + offset); }

    bool startsWith (std::size_t index, std::string_view prefix) const noexcept
    {
        return index <= text.size() && text.substr (index, prefix.size()) == prefix;
    }

    // One character forward (the text is valid UTF-8) or, at the end, nowhere.
    void advance() noexcept
    {
        if (pos >= text.size())
            return;

        ++pos;
        while (multiByteCharacters && pos < text.size() && isContinuationByte (text[pos]))
            ++pos;
    }

    void stepBack() noexcept
    {
        if (pos == 0)
            return;

        --pos;
        while (multiByteCharacters && pos > 0 && isContinuationByte (text[pos]))
            --pos;
    }

    // Where the first of two characters is from here on, or npos; in time linear in the distance.
    std::size_t findEither (char first, char second) const noexcept
    {
        const auto firstAt = text.find (first, pos);
        const auto secondAt = text.substr (pos, firstAt == std::string_view::npos ? std::string_view::npos : firstAt - pos).find (second);
        return secondAt == std::string_view::npos ? firstAt : pos + secondAt;
    }

    char readNextChar() noexcept
    {
        const auto c = peek();

        if (c == '\0')
            outOfData = true;
        else
            advance();

        return c;
    }

    // Skips white space, comments and instructions. Inside a tag (`inTag`), a character whose
    // class depends on the locale refuses the text.
    void skipWhiteSpace (bool inTag)
    {
        for (;;)
        {
            while (isSpace (peek()))
                ++pos;

            if (pos >= text.size())
            {
                outOfData = true;
                return;
            }

            if (peek() == '<' && (startsWith (pos, "<!--") || peek (1) == '?'))
            {
                const auto comment = peek (1) == '!';
                const auto end = text.find (comment ? "-->" : "?>", pos + (comment ? 4 : 2));

                if (end == std::string_view::npos)
                {
                    outOfData = true;
                    return;
                }

                pos = end + (comment ? 3 : 2);
                continue;
            }

            if (inTag && dependsOnLocale (peek()))
                refused = true;

            return;
        }
    }

    std::size_t endOfName (std::size_t index)
    {
        while (isNameChar (at (index)))
            ++index;

        if (dependsOnLocale (at (index)))
            refused = true;

        return index;
    }

    // Reads an entity at '&' as the reader does. Returns the name of an unknown entity that ends
    // with ';' (the reader then uses the name itself as the entity's text), or nothing.
    std::optional<std::string_view> readEntity()
    {
        ++pos;

        for (const auto* known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const std::string_view name (known);

            if (pos + name.size() <= text.size() && std::equal (name.begin(), name.end(), text.begin() + (std::ptrdiff_t) pos,
                                                                [] (char a, char b) { return a == toLowerAscii (b); }))
            {
                pos += name.size();
                return std::nullopt;
            }
        }

        if (peek() == '#')
        {
            ++pos;

            if (peek() == 'x' || peek() == 'X')
            {
                ++pos;

                for (int digits = 0; peek() != ';'; ++pos)
                    if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek()) < 0 || ++digits > 8)
                        break;

                // The reader steps over the character that ended the digits, even the end.
                if (pos >= text.size())
                    refused = true;

                advance();
            }
            else if (peek() >= '0' && peek() <= '9')
            {
                for (int digits = 0;; advance())
                {
                    if (peek() == '\0')
                        return std::nullopt;

                    if (peek() == ';' || ++digits > 12)
                        break;
                }

                advance();
            }

            return std::nullopt;
        }

        const auto semicolon = text.find (';', pos);

        if (semicolon == std::string_view::npos)
        {
            outOfData = true;
            return std::nullopt;
        }

        const auto name = text.substr (pos, semicolon - pos);
        pos = semicolon + 1;
        return name;
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                return;

            stepBack();

            if (c == '&')
            {
                readEntity();
                continue;
            }

            // Up to the quote, an entity or the end (all ASCII, so never inside a character).
            const auto end = findEither (quote, '&');

            if (end >= text.size())
            {
                pos = text.size();
                outOfData = true;
            }
            else
            {
                pos = end + (text[end] == quote ? 1 : 0);

                if (text[end] == quote)
                    return;
            }
        }
    }

    // False where the reader returns no element.
    bool readNextElement()
    {
        skipWhiteSpace (true);

        if (refused || outOfData || peek() != '<')
            return false;

        ++pos;
        auto end = endOfName (pos);

        if (end == pos)
        {
            skipWhiteSpace (true);
            end = endOfName (pos);

            if (refused || end == pos)
                return false;
        }

        pos = end;
        auto attributesHere = 0;

        if (++elements > sizeLimits.maxElements)
            refused = true;

        while (! refused)
        {
            skipWhiteSpace (true);
            const auto c = peek();

            if (refused)
                break;

            if (c == '/' && peek (1) == '>')
            {
                pos += 2;
                break;
            }

            if (c == '>')
            {
                ++pos;
                readChildElements();
                break;
            }

            if (! isNameChar (c))
                break;

            pos = endOfName (pos);
            skipWhiteSpace (true);

            if (readNextChar() != '=')
                break;

            skipWhiteSpace (true);

            if (refused || (peek() != '"' && peek() != '\''))
                break;

            // The reader builds an attribute here.
            if (++attributes > sizeLimits.maxAttributes || ++attributesHere > sizeLimits.maxAttributesPerElement)
            {
                refused = true;
                break;
            }

            readQuotedString();
        }

        return ! refused;
    }

    void readChildElements()
    {
        if (++depth > limit)
        {
            refused = true;
            return;
        }

        readContent();
        --depth;
    }

    void readContent()
    {
        while (! refused)
        {
            const auto beforeWhiteSpace = pos;
            skipWhiteSpace (false);

            if (outOfData)
                return;

            if (peek() == '<')
            {
                if (peek (1) == '/')
                {
                    const auto end = text.find ('>', pos);

                    if (end != std::string_view::npos)
                        pos = end + 1;

                    return;
                }

                if (startsWith (pos, "<![CDATA["))
                {
                    const auto end = text.find ("]]>", pos + 9);

                    if (end == std::string_view::npos)
                        outOfData = true;
                    else
                        pos = end + 3;

                    continue;
                }

                if (! readNextElement())
                    return;

                continue;
            }

            pos = beforeWhiteSpace;

            if (! readText())
                return;
        }
    }

    // Text up to the next element; false where the reader ends the element's content.
    bool readText()
    {
        for (;;)
        {
            if (refused)
                return false;

            const auto c = peek();

            if (c == '<')
            {
                if (! startsWith (pos, "<!--"))
                    return true;

                const auto end = text.find ("-->", pos + 4);

                if (end == std::string_view::npos)
                {
                    outOfData = true;
                    return false;
                }

                pos = end + 3;
                continue;
            }

            if (c == '\0')
            {
                outOfData = true;
                return false;
            }

            if (c != '&')
            {
                pos = juce::jmin (findEither ('<', '&'), text.size());
                continue;
            }

            // An unknown entity named from '<' and more: the reader reads its name as elements.
            if (const auto name = readEntity(); name.has_value() && name->size() > 1 && name->front() == '<')
            {
                const auto outer = text;
                const auto outerPos = pos;
                const auto outerOutOfData = outOfData;

                text = *name;
                pos = 0;
                outOfData = false;

                while (readNextElement())
                {
                }

                text = outer;
                pos = outerPos;
                outOfData = outerOutOfData;
            }
        }
    }

    std::string_view text;
    const bool multiByteCharacters;
    const XmlSizeLimits sizeLimits;
    std::size_t pos = 0;
    int limit = 0;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    bool outOfData = false;
    bool refused = false;
};

bool isSafeMarkup (std::string_view text, bool utf8, const XmlSizeLimits& limits = {})
{
    for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
        if (startsWithIgnoringCase (text, i, "<!DOCTYPE"))
            return false;

    for (auto i = text.find ('&'); i != std::string_view::npos; i = text.find ('&', i + 1))
        if (isHexReferenceCutOffAt (text, i))
            return false;

    return text.find ("<?", findDocumentElement (text)) == std::string_view::npos
        && NestingScanner (text, utf8, limits).staysWithin (maxSafeXmlNesting);
}
} // namespace

bool isSafeXmlMarkup (std::string_view text)
{
    return isSafeMarkup (text, false);
}

bool isSafeXmlText (const void* text, std::size_t numBytes, const XmlSizeLimits& limits)
{
    if (numBytes == 0)
        return true;

    if (text == nullptr || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return false;

    const auto* chars = static_cast<const char*> (text);
    const std::string_view view (chars, (std::size_t) (std::find (chars, chars + numBytes, '\0') - chars));

    return juce::CharPointer_UTF8::isValidString (chars, (int) view.size()) && isSafeMarkup (view, true, limits);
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

std::unique_ptr<juce::XmlElement> parseSafeXml (const void* text, std::size_t numBytes, const XmlSizeLimits& limits)
{
    if (! isSafeXmlText (text, numBytes, limits))
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (text), (int) numBytes));
}

namespace
{
// The whole content of a regular file of at most maxBytes, symbolic links followed. Opened
// without blocking: a FIFO without a writer would otherwise hold the caller forever (and a
// device such as /dev/zero never ends), so anything but a regular file is refused by its
// status before a byte is read. The size is checked again while reading, for a file that
// grows meanwhile.
bool loadRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& bytes)
{
    if (file == juce::File())
        return false;

    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        return false;

    struct stat info {};
    auto complete = ::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
                 && (std::uint64_t) info.st_size <= (std::uint64_t) maxBytes;

    std::size_t size = 0;

    if (complete)
    {
        // One byte more than the status promises, to see the end of the file in one pass.
        bytes.setSize ((std::size_t) info.st_size + 1);

        for (;;)
        {
            if (size == bytes.getSize())
            {
                if (size > maxBytes)
                {
                    complete = false;
                    break;
                }

                bytes.setSize (std::min (maxBytes + 1, size * 2));
            }

            const auto got = ::read (descriptor, static_cast<char*> (bytes.getData()) + size, bytes.getSize() - size);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                complete = false;

            if (got <= 0)
                break;

            size += (std::size_t) got;
        }
    }

    ::close (descriptor);

    if (! complete)
        return false;

    bytes.setSize (size);
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseSafeXmlFile (const juce::File& file, std::size_t maxBytes, const XmlSizeLimits& limits)
{
    juce::MemoryBlock bytes;

    if (! loadRegularFile (file, maxBytes, bytes) || ! isSafeXmlText (bytes.getData(), bytes.getSize(), limits))
        return nullptr;

    // The same decoding as the framework's file reader: a UTF-8 byte-order mark is skipped. (A
    // UTF-16 mark is not valid UTF-8 and was refused above.) Skipped here rather than by the
    // framework's String::createStringFromData, which reads a byte past a file that holds the
    // mark alone. Parsed from the text alone, so that nothing in the document can make the
    // reader open other files.
    const auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    if (size >= 3 && std::string_view (text, 3) == "\xef\xbb\xbf")
    {
        text += 3;
        size -= 3;
    }

    return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
}
