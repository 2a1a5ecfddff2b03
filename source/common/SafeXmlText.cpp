#include "common/SafeXmlText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // The attribute values that hold an entity, as the reader builds them. For each: `begin` to
    // `end`, the part of the text to replace (with "&#" where `errorReadOnPast`, else nothing),
    // which the reader reads at once, into another value, leaving it in the same state
    // afterwards; the value itself, byte for byte, at `decodedStart` in `decoded`; `ordinal`,
    // the attribute's place among all those the reader builds (from 0). Positions fit 32 bits:
    // the text is at most INT_MAX bytes.
    struct ValueRewrites
    {
        struct Entry
        {
            std::uint32_t begin = 0, end = 0, decodedStart = 0, decodedLength = 0;
            int ordinal = 0;
            bool errorReadOnPast = false;
        };

        std::vector<Entry> entries;
        std::string decoded;
    };

    // `utf8`: the reader decodes the text as UTF-8; otherwise it takes one character per byte.
    // With `rewrites` (UTF-8 only), every attribute value that holds an entity is recorded there.
    NestingScanner (std::string_view textToScan, bool utf8, const XmlSizeLimits& limits,
                    ValueRewrites* rewrites = nullptr)
        : text (textToScan), base (textToScan.data()), multiByteCharacters (utf8), sizeLimits (limits),
          valueRewrites (utf8 ? rewrites : nullptr) {}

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

    // The character the reader decodes at the reading position (NUL at the end).
    juce::juce_wchar codePoint() const noexcept
    {
        if (pos >= text.size())
            return 0;

        if (! multiByteCharacters)
            return (juce::juce_wchar) (unsigned char) text[pos];

        return *juce::CharPointer_UTF8 (text.data() + pos);
    }

    // The bytes the framework's string appends for a character: its UTF-8 form, even for a
    // number that is no character; nothing for NUL.
    static void appendCodePoint (std::string& out, juce::juce_wchar c)
    {
        if (c == 0)
            return;

        char bytes[8] {};
        juce::CharPointer_UTF8 writer (bytes);
        writer.write (c);
        out.append (bytes, (std::size_t) (writer.getAddress() - bytes));
    }

    // Reads an entity at '&' as the reader does, appending what the reader appends to `out`
    // (when given) and raising `carriedOn` where the reader notes an error it reads on past.
    // Returns the name of an unknown entity that ends with ';' (the reader then uses the name
    // itself as the entity's text), or nothing.
    std::optional<std::string_view> readEntity (std::string* out = nullptr)
    {
        ++pos;

        static constexpr std::pair<std::string_view, char> known[] { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' },
                                                                     { "lt;", '<' }, { "gt;", '>' } };

        for (const auto& [name, character] : known)
        {
            if (pos + name.size() <= text.size() && std::equal (name.begin(), name.end(), text.begin() + (std::ptrdiff_t) pos,
                                                                [] (char a, char b) { return a == toLowerAscii (b); }))
            {
                pos += name.size();

                if (out != nullptr)
                    out->push_back (character);

                return std::nullopt;
            }
        }

        if (peek() == '#')
        {
            ++pos;
            std::int64_t charCode = 0;

            if (peek() == 'x' || peek() == 'X')
            {
                ++pos;

                for (int digits = 0; peek() != ';'; ++pos)
                {
                    const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek());

                    if (digit < 0 || ++digits > 8)
                    {
                        carriedOn = true;
                        break;
                    }

                    charCode = (charCode << 4) | digit;
                }

                // The reader steps over the character that ended the digits, even the end.
                if (pos >= text.size())
                    refused = true;

                advance();
            }
            else if (peek() >= '0' && peek() <= '9')
            {
                // Up to twelve characters of any kind, each taken as a digit.
                for (int digits = 0;; advance())
                {
                    if (peek() == '\0')
                    {
                        carriedOn = true;
                        return std::nullopt;
                    }

                    if (peek() == ';')
                        break;

                    if (++digits > 12)
                    {
                        carriedOn = true;
                        break;
                    }

                    charCode = charCode * 10 + ((int) codePoint() - '0');
                }

                advance();
            }
            else
            {
                carriedOn = true;

                if (out != nullptr)
                    out->push_back ('&');

                return std::nullopt;
            }

            if (out != nullptr)
                appendCodePoint (*out, (juce::juce_wchar) charCode);

            return std::nullopt;
        }

        const auto semicolon = text.find (';', pos);

        if (semicolon == std::string_view::npos)
        {
            outOfData = true;

            if (out != nullptr)
                out->push_back ('&');

            return std::nullopt;
        }

        const auto name = text.substr (pos, semicolon - pos);
        pos = semicolon + 1;
        carriedOn = true; // an unknown entity

        if (out != nullptr)
            out->append (name);

        return name;
    }

    // The place of `index` in the whole text (a nested text lies inside it).
    std::size_t absolute (std::size_t index) const noexcept { return (std::size_t) (text.data() - base) + index; }

    // Reads a quoted value as the reader does. With a record of rewrites, a value holding an
    // entity is recorded there, decoded as the reader decodes it; the framework's reader builds
    // such a value one entity at a time, copying it whole each time (time growing with the
    // square of its length), so the value is taken out of the text handed to it (see
    // ValueRewrites) and put back in the document it builds.
    void readQuotedString (int ordinal)
    {
        const auto opening = pos;
        const auto quote = readNextChar();

        // Decoded from the first entity on (what precedes it is the value's text up to there).
        std::string* out = nullptr;
        const auto decodedStart = valueRewrites != nullptr ? valueRewrites->decoded.size() : 0;
        auto holdsEntity = false;
        carriedOn = false;

        // How the value ends: at its closing quote; at an unknown entity without a ';' anywhere
        // after it (the reader reads on after its '&'); at the end of the text, an error; or at
        // an '&' that ends the text, reached again after an entity ran into the end (the reader
        // stops there, with no error).
        enum class Ending { closingQuote, entityWithoutEnd, endOfText, ampersandAtTheEnd };
        auto ending = Ending::closingQuote;
        std::size_t endAt = 0;

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
            {
                endAt = pos - 1;
                break;
            }

            stepBack();

            if (c == '&')
            {
                if (! holdsEntity && valueRewrites != nullptr)
                {
                    out = &valueRewrites->decoded;
                    out->append (text.substr (opening + 1, pos - (opening + 1)));
                }

                holdsEntity = true;
                const auto ampersand = pos;
                readEntity (out);

                if (outOfData)
                {
                    ending = Ending::entityWithoutEnd;
                    endAt = ampersand;
                }

                continue;
            }

            // Up to the quote, an entity or the end (all ASCII, so never inside a character).
            const auto start = pos;
            const auto end = findEither (quote, '&');

            if (end >= text.size())
            {
                // The reader keeps no text that runs into the end.
                pos = text.size();
                outOfData = true;
                ending = Ending::endOfText;

                // The value's last character stays (neither quote nor '&'): the reader reads
                // it, then the end, an error, as before. Given the end at once, the reader
                // would step back onto the opening quote and read an empty value instead.
                stepBack();
                endAt = pos;
                pos = text.size();
            }
            else
            {
                if (out != nullptr)
                    out->append (text.substr (start, end - start));

                pos = end + (text[end] == quote ? 1 : 0);

                if (text[end] == quote)
                {
                    endAt = end;
                    break;
                }

                if (outOfData)
                {
                    ending = Ending::ampersandAtTheEnd;
                    endAt = end;
                }
            }
        }

        if (valueRewrites == nullptr || ! holdsEntity)
            return;

        // What replaces the value leaves the reader as the value did: an error noted and read
        // on past ("&#" does that) where the value had one, and whatever follows untouched.
        // Never longer than what it replaces, which holds an entity, and so the error too.
        ValueRewrites::Entry rewrite;
        rewrite.begin = (std::uint32_t) absolute (opening + 1);
        rewrite.end = (std::uint32_t) absolute (endAt);
        rewrite.decodedStart = (std::uint32_t) decodedStart;
        rewrite.decodedLength = (std::uint32_t) (valueRewrites->decoded.size() - decodedStart);
        rewrite.ordinal = ordinal;
        rewrite.errorReadOnPast = carriedOn && ending != Ending::endOfText;

        // Left to the reader should the text ever do what no case here foresees.
        const auto lastEnd = valueRewrites->entries.empty() ? 0 : valueRewrites->entries.back().end;
        const auto fits = rewrite.begin >= lastEnd && rewrite.end >= rewrite.begin + (rewrite.errorReadOnPast ? 2u : 0u);
        jassert (fits);

        if (fits)
            valueRewrites->entries.push_back (rewrite);
        else
            valueRewrites->decoded.resize (decodedStart);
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

            const auto nameStart = pos;
            pos = endOfName (pos);
            const auto name = text.substr (nameStart, pos - nameStart);
            skipWhiteSpace (true);

            if (readNextChar() != '=')
                break;

            skipWhiteSpace (true);

            if (refused || (peek() != '"' && peek() != '\''))
                break;

            // The reader builds an attribute here.
            if (++attributes > sizeLimits.maxAttributes || ++attributesHere > sizeLimits.maxAttributesPerElement
                || ! countName (name))
            {
                refused = true;
                break;
            }

            readQuotedString (attributes - 1);
        }

        return ! refused;
    }

    // False once the document holds more different attribute names than the limit. The names
    // met go in a table of open addressing, made once at twice the limit or more: one block
    // however many names, each found or added in a few steps.
    bool countName (std::string_view name)
    {
        const auto maxNames = sizeLimits.maxAttributeNames;

        if (maxNames == std::numeric_limits<int>::max())
            return true;

        if (nameTable.empty())
        {
            std::size_t slots = 16;

            while (slots < (std::size_t) maxNames * 2 + 2)
                slots *= 2;

            nameTable.resize (slots);
        }

        std::uint64_t hash = 14695981039346656037ull; // FNV-1a

        for (const auto c : name)
            hash = (hash ^ (unsigned char) c) * 1099511628211ull;

        for (auto slot = (std::size_t) hash & (nameTable.size() - 1);; slot = (slot + 1) & (nameTable.size() - 1))
        {
            if (nameTable[slot].data() == nullptr)
            {
                nameTable[slot] = name;
                return ++namesFound <= maxNames;
            }

            if (nameTable[slot] == name)
                return true;
        }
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
    const char* const base;
    const bool multiByteCharacters;
    const XmlSizeLimits sizeLimits;
    ValueRewrites* const valueRewrites;
    std::vector<std::string_view> nameTable;
    int namesFound = 0;
    std::size_t pos = 0;
    int limit = 0;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    bool outOfData = false;
    bool refused = false;
    bool carriedOn = false;
};

bool isSafeMarkup (std::string_view text, bool utf8, const XmlSizeLimits& limits = {},
                   NestingScanner::ValueRewrites* rewrites = nullptr)
{
    for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
        if (startsWithIgnoringCase (text, i, "<!DOCTYPE"))
            return false;

    for (auto i = text.find ('&'); i != std::string_view::npos; i = text.find ('&', i + 1))
        if (isHexReferenceCutOffAt (text, i))
            return false;

    return text.find ("<?", findDocumentElement (text)) == std::string_view::npos
        && NestingScanner (text, utf8, limits, rewrites).staysWithin (maxSafeXmlNesting);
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

namespace
{
// Puts the values taken out of the reader's text back into the document it built, in the order
// the reader built the attributes (document order, text elements aside).
void putBackValues (juce::XmlElement& element, const NestingScanner::ValueRewrites& rewrites, int& ordinal, std::size_t& next)
{
    if (element.isTextElement())
        return;

    const auto count = element.getNumAttributes();

    for (; next < rewrites.entries.size() && rewrites.entries[next].ordinal < ordinal + count; ++next)
    {
        // The node's value, a string of its own, replaced in place: an element's attributes can
        // be reached only by name, which would find the first of a repeated name.
        const auto& entry = rewrites.entries[next];
        const auto* decoded = rewrites.decoded.data() + entry.decodedStart;
        auto& value = const_cast<juce::String&> (element.getAttributeValue (entry.ordinal - ordinal));
        value = juce::String (juce::CharPointer_UTF8 (decoded), juce::CharPointer_UTF8 (decoded + entry.decodedLength));
    }

    ordinal += count;

    for (auto* child : element.getChildIterator())
        putBackValues (*child, rewrites, ordinal, next);
}

// Checks UTF-8 text (up to its first NUL) as isSafeXmlText does, recording in `rewrites` the
// values that hold entities; its length without the NUL and what follows, or nothing for text
// that is not safe or holds more than `limits` allow.
std::optional<std::size_t> scanText (const char* chars, std::size_t numBytes, const XmlSizeLimits& limits,
                                     NestingScanner::ValueRewrites& rewrites)
{
    if (numBytes == 0 || chars == nullptr || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return {};

    const std::string_view text (chars, (std::size_t) (std::find (chars, chars + numBytes, '\0') - chars));

    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()) || ! isSafeMarkup (text, true, limits, &rewrites))
        return {};

    return text.size();
}

// The text to hand the framework's reader, made in place from the scanned text of `size` bytes:
// the values recorded in `rewrites` taken out, each replacement no longer than what it replaces.
// The reader then builds the document in time linear in the text's length, where it would build
// such a value one entity at a time, copying it whole at each.
juce::String makeReaderText (char* text, std::size_t size, const NestingScanner::ValueRewrites& rewrites)
{
    auto written = rewrites.entries.empty() ? size : 0;
    std::size_t copied = 0;

    for (const auto& rewrite : rewrites.entries)
    {
        std::memmove (text + written, text + copied, rewrite.begin - copied);
        written += rewrite.begin - copied;

        if (rewrite.errorReadOnPast)
        {
            std::memcpy (text + written, "&#", 2);
            written += 2;
        }

        copied = rewrite.end;
    }

    if (! rewrites.entries.empty())
    {
        std::memmove (text + written, text + copied, size - copied);
        written += size - copied;
    }

    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + written));
}

// The document the framework's reader builds from `readerText`, the values recorded in
// `rewrites` put back.
std::unique_ptr<juce::XmlElement> parseReaderText (juce::String readerText, const NestingScanner::ValueRewrites& rewrites)
{
    auto document = juce::parseXML (std::exchange (readerText, {}));

    if (document == nullptr || rewrites.entries.empty())
        return document;

    int ordinal = 0;
    std::size_t next = 0;
    putBackValues (*document, rewrites, ordinal, next);

    // Every value found its attribute: the reader built what the scanner followed.
    jassert (next == rewrites.entries.size());
    return next == rewrites.entries.size() ? std::move (document) : nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseSafeXml (const void* text, std::size_t numBytes, const XmlSizeLimits& limits)
{
    NestingScanner::ValueRewrites rewrites;
    const auto* chars = static_cast<const char*> (text);
    const auto size = scanText (chars, numBytes, limits, rewrites);

    if (! size.has_value())
        return nullptr;

    // A copy to take the values out of: the caller's text stays as it is.
    std::string copy (chars, *size);
    return parseReaderText (makeReaderText (copy.data(), copy.size(), rewrites), rewrites);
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

    if (! loadRegularFile (file, maxBytes, bytes))
        return nullptr;

    // The same decoding as the framework's file reader: a UTF-8 byte-order mark is skipped. (A
    // UTF-16 mark is not valid UTF-8 and is refused.) Skipped here rather than by the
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

    NestingScanner::ValueRewrites rewrites;
    const auto scanned = scanText (text, size, limits, rewrites);

    if (! scanned.has_value())
        return nullptr;

    // The values are taken out of the file's own bytes, which go before the document is built:
    // at its peak, reading holds one copy of the text and the document.
    auto readerText = makeReaderText (const_cast<char*> (text), *scanned, rewrites);
    bytes.reset();
    return parseReaderText (std::move (readerText), rewrites);
}
