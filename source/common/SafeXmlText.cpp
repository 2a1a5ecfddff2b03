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
// For an upper-case ASCII prefix. ASCII alone: no byte beyond it is an ASCII letter in any case
// (and the C library's case mapping, a call per character, costs more than the rest of a scan).
bool startsWithIgnoringCase (std::string_view text, std::size_t position, std::string_view prefix)
{
    if (text.size() - position < prefix.size())
        return false;

    for (std::size_t i = 0; i < prefix.size(); ++i)
    {
        const auto c = text[position + i];

        if ((c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c) != prefix[i])
            return false;
    }

    return true;
}

// A sequence that writes a character in more bytes than it needs, or one beyond Unicode: the
// framework's check of UTF-8 lets some through, and its reader decodes them to characters that
// its strings write back otherwise (or to NUL, which ends its text early).
bool hasOverlongSequence (std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto lead = (unsigned char) text[i];
        const auto next = i + 1 < text.size() ? (unsigned char) text[i + 1] : 0;

        if (lead == 0xc0 || lead == 0xc1 || lead >= 0xf5 || (lead == 0xe0 && next < 0xa0) || (lead == 0xf0 && next < 0x90))
            return true;
    }

    return false;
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

// The characters the scanners of this thread have examined, for getXmlCharactersExamined().
thread_local std::size_t charactersExaminedOnThisThread = 0;

// Whether every comment the framework's reader may meet ends, and every close tag: the last
// "<!--" has a "-->" after it, the last "</" a '>'. Where one does not, the reader searches to
// the end of its text for it, and again at each step that follows (for comments between a tag's
// attributes, at every attribute; for close tags, at every level open): time growing with the
// square of the length. No document we or the framework write lacks either end.
bool closesCommentsAndTags (std::string_view text)
{
    const auto lastComment = text.rfind ("<!--");
    const auto lastCloseTag = text.rfind ("</");

    return (lastComment == std::string_view::npos || text.find ("-->", lastComment + 4) != std::string_view::npos)
        && (lastCloseTag == std::string_view::npos || text.find ('>', lastCloseTag) != std::string_view::npos);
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
    // The attribute values and text elements that hold an entity, as the reader builds them:
    // the reader builds such a value one entity at a time, copying it whole at each (time growing
    // with the square of its length), and makes strings and error messages for each entity of a
    // text. Each `Cut` is a part of the text, `begin` to `end`, that the reader is handed
    // `replacement` for instead, never longer, which leaves the reader in the same state
    // afterwards: an error noted and read on past or not, a text element's content begun or not.
    // Each `Decoded` is what the reader would have built, byte for byte, at `start` in `decoded`:
    // the value of the attribute, or the text of the text element, at place `ordinal` among those
    // the reader builds (from 0). Positions fit 32 bits: the text is at most INT_MAX bytes.
    struct Rewrites
    {
        struct Cut
        {
            std::uint32_t begin = 0, end = 0;
            std::string_view replacement;
        };

        struct Decoded
        {
            std::uint32_t start = 0, length = 0;
            int ordinal = 0;
        };

        std::vector<Cut> cuts;
        std::vector<Decoded> values, texts;
        std::string decoded;
    };

    // `utf8`: the reader decodes the text as UTF-8; otherwise it takes one character per byte.
    // With `rewrites` (UTF-8 only), every value and text that holds an entity is recorded there.
    NestingScanner (std::string_view textToScan, bool utf8, const XmlSizeLimits& limits,
                    Rewrites* rewritesToMake = nullptr)
        : text (textToScan), base (textToScan.data()), multiByteCharacters (utf8), sizeLimits (limits),
          rewrites (utf8 ? rewritesToMake : nullptr) {}

    ~NestingScanner() { charactersExaminedOnThisThread += examined; }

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
    // The last error a stretch of text makes the reader note: none, one it reads on past (which
    // also clears one before it), or one it does not.
    enum class LastError { none, readOnPast, notReadOnPast };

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
    char at (std::size_t index) const noexcept
    {
        ++examined;
        return index < text.size() ? text[index] : '\0';
    }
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

    // Where `what` is first found from `from` on, or npos; every character passed is examined.
    template <typename What>
    std::size_t find (What what, std::size_t from) const noexcept
    {
        const auto found = text.find (what, from);
        examined += (found == std::string_view::npos ? text.size() : found) - std::min (from, text.size());
        return found;
    }

    // Where the nearer of two characters is from here on, or npos; no further than it is.
    std::size_t findEither (char first, char second) const noexcept
    {
        auto i = pos;

        while (i < text.size() && text[i] != first && text[i] != second)
            ++i;

        examined += i - std::min (pos, i);
        return i < text.size() ? i : std::string_view::npos;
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
                const auto end = find (comment ? "-->" : "?>", pos + (comment ? 4 : 2));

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

    // The character the reader decodes at an index (NUL at the end).
    juce::juce_wchar codePointAt (std::size_t index) const noexcept
    {
        if (index >= text.size())
            return 0;

        if (! multiByteCharacters)
            return (juce::juce_wchar) (unsigned char) text[index];

        return *juce::CharPointer_UTF8 (text.data() + index);
    }

    juce::juce_wchar codePoint() const noexcept { return codePointAt (pos); }

    // Where a known entity's name (lower case, with its ';') ends when the text at the reading
    // position matches it as the reader compares: character by character, equal once both are
    // mapped to upper case. Nowhere (npos) where it does not. An ASCII character maps alike in
    // every locale (no name holds an 'i'); one beyond ASCII goes through the C library's
    // mapping, as the reader's does, which in a UTF-8 locale takes 'ſ' (U+017F) for an 's'.
    std::size_t endOfKnownName (std::string_view name) const
    {
        auto index = pos;

        for (const auto expected : name)
        {
            const auto c = at (index);

            if ((unsigned char) c < 0x80)
            {
                if (toLowerAscii (c) != expected)
                    return std::string_view::npos;

                ++index;
                continue;
            }

            if (juce::CharacterFunctions::toUpperCase (codePointAt (index))
                != juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) expected))
                return std::string_view::npos;

            ++index;

            while (multiByteCharacters && index < text.size() && isContinuationByte (text[index]))
                ++index;
        }

        return index;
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

        // The reader compares the names it knows without regard to case. A name that starts like
        // none of them (a character reference, an unknown entity) is told by its first letter,
        // unless that is beyond ASCII, where the locale decides.
        const auto initial = toLowerAscii (peek());

        if (initial == 'a' || initial == 'q' || initial == 'l' || initial == 'g' || (unsigned char) initial >= 0x80)
        {
            for (const auto& [name, character] : known)
            {
                if (const auto end = endOfKnownName (name); end != std::string_view::npos)
                {
                    pos = end;

                    if (out != nullptr)
                        out->push_back (character);

                    return std::nullopt;
                }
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

        const auto semicolon = find (';', pos);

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
    // entity is recorded there, decoded as the reader decodes it, to be taken out of the text
    // handed to the reader and put back in the document it builds (see Rewrites).
    void readQuotedString (int ordinal)
    {
        const auto opening = pos;
        const auto quote = readNextChar();

        // Decoded from the first entity on (what precedes it is the value's text up to there).
        std::string* out = nullptr;
        const auto decodedStart = rewrites != nullptr ? rewrites->decoded.size() : 0;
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
                if (! holdsEntity && rewrites != nullptr)
                {
                    out = &rewrites->decoded;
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

        if (rewrites == nullptr || ! holdsEntity)
            return;

        // What replaces the value leaves the reader as the value did: an error noted and read
        // on past ("&#" does that) where the value had one, and whatever follows untouched.
        // Never longer than what it replaces, which holds an entity, and so the error too. Left
        // to the reader should the text ever do what no case here foresees.
        const auto replacement = carriedOn && ending != Ending::endOfText ? std::string_view ("&#") : std::string_view();

        if (addCut (opening + 1, endAt, replacement))
            rewrites->values.push_back (decodedSince (decodedStart, ordinal));
        else
            rewrites->decoded.resize (decodedStart);
    }

    // Records that the text from `begin` to `end` goes to the reader as `replacement`, before the
    // last `cutsAfter` cuts recorded (those of elements read from an entity's name after it); false
    // where it would not follow the cut before it or the replacement would not fit.
    bool addCut (std::size_t begin, std::size_t end, std::string_view replacement, std::size_t cutsAfter = 0)
    {
        Rewrites::Cut cut { (std::uint32_t) absolute (begin), (std::uint32_t) absolute (end), replacement };
        auto& cuts = rewrites->cuts;
        const auto place = cuts.end() - (std::ptrdiff_t) cutsAfter;
        const auto lastEnd = place == cuts.begin() ? 0 : std::prev (place)->end;
        const auto fits = cut.begin >= lastEnd && cut.end >= cut.begin + replacement.size()
                       && (place == cuts.end() || cut.end <= place->begin);
        jassert (fits);

        if (fits)
            cuts.insert (place, cut);

        return fits;
    }

    Rewrites::Decoded decodedSince (std::size_t start, int ordinal) const
    {
        return { (std::uint32_t) start, (std::uint32_t) (rewrites->decoded.size() - start), ordinal };
    }

    // False where the reader returns no element (`tagNameMissing` where it notes that error).
    bool readNextElement()
    {
        tagNameMissing = false;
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
            {
                tagNameMissing = true;
                return false;
            }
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
                    const auto end = find ('>', pos);

                    if (end != std::string_view::npos)
                        pos = end + 1;

                    return;
                }

                if (startsWith (pos, "<![CDATA["))
                {
                    const auto end = find ("]]>", pos + 9);

                    if (end == std::string_view::npos)
                    {
                        outOfData = true;
                    }
                    else
                    {
                        pos = end + 3;
                        ++textElements;
                    }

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

    // Text up to the next element, as the reader reads it; false where the reader ends the
    // element's content. The reader gathers the text and its entities' values, then builds a
    // text element of them where the text ends at an element and one of its characters is not
    // white space; an unknown entity named from '<' it reads as elements in place. With a record
    // of rewrites, each stretch of the text between such entities that build elements that holds
    // an entity is cut (see Rewrites), and the text element's text recorded whole.
    bool readText()
    {
        auto* out = rewrites != nullptr ? &rewrites->decoded : nullptr;
        const auto decodedStart = out != nullptr ? out->size() : 0;
        const auto piecesBefore = pieces.size();
        const auto start = pos;
        auto pieceStart = decodedStart;
        auto stretchStart = pos;

        // From the first entity on: a text without one goes to the reader as it is.
        auto decoding = false;
        auto stretchHoldsEntity = false, stretchUsed = false;
        auto stretchError = LastError::none;
        auto used = false, cut = false;

        // Ends the stretch at `stretchEnd`; its cut goes before the last `cutsAfter` recorded.
        const auto endStretch = [&] (std::size_t stretchEnd, std::size_t cutsAfter)
        {
            if (out != nullptr && stretchHoldsEntity && ! addCut (stretchStart, stretchEnd, replacementFor (stretchUsed, stretchError), cutsAfter))
                refused = true; // what no case here foresees

            cut = cut || stretchHoldsEntity;
            used = used || stretchUsed;
            stretchHoldsEntity = stretchUsed = false;
            stretchError = LastError::none;
        };

        const auto end = [&] (bool atElement)
        {
            // At the end of its text the reader builds nothing and notes an error it does not
            // read on past, whatever the stretch held.
            if (! atElement)
            {
                stretchUsed = false;
                stretchError = LastError::none;
            }

            endStretch (pos, 0);
            const auto buildsElement = atElement && used;

            if (buildsElement && out != nullptr && cut)
                rewrites->texts.push_back (gatherPieces (piecesBefore, pieceStart, textElements));
            else if (out != nullptr)
                out->resize (pieces.size() == piecesBefore ? decodedStart : pieceStart);

            pieces.resize (piecesBefore);
            textElements += buildsElement ? 1 : 0;
            return atElement;
        };

        for (;;)
        {
            if (refused)
                return end (false);

            const auto c = peek();

            if (c == '<')
            {
                if (! startsWith (pos, "<!--"))
                    return end (true);

                const auto commentEnd = find ("-->", pos + 4);

                if (commentEnd == std::string_view::npos)
                {
                    outOfData = true;
                    return end (false);
                }

                pos = commentEnd + 3;
                continue;
            }

            if (c == '\0')
            {
                outOfData = true;
                return end (false);
            }

            if (c != '&')
            {
                const auto runEnd = std::min (findEither ('<', '&'), text.size());

                if (out != nullptr && ! appendText (decoding ? out : nullptr, pos, runEnd, stretchUsed))
                    refused = true;

                pos = runEnd;
                continue;
            }

            const auto ampersand = pos;

            if (out != nullptr && ! std::exchange (decoding, true))
                appendTextAndComments (*out, start, ampersand);

            const auto entityStart = out != nullptr ? out->size() : 0;
            carriedOn = false;
            const auto name = readEntity (out);

            // An unknown entity with no ';' after it: the reader searches to the end of its text
            // at each such entity (and in the end refuses the document, out of text).
            if (outOfData)
            {
                refused = true;
                return end (false);
            }

            if (name.has_value() && name->size() > 1 && name->front() == '<')
            {
                if (out != nullptr)
                    out->resize (entityStart);

                const auto elementsBefore = elements;
                const auto cutsBefore = out != nullptr ? rewrites->cuts.size() : 0;
                const auto endsWithoutTagName = readElementsInEntityName (*name);

                // Where it builds no element, the entity adds nothing to the text either: it stays
                // in the stretch, which the reader is handed a few bytes for instead (the reader
                // parses each such entity, and makes strings and error messages for it). It notes
                // an error the reader reads on past (an unknown entity), then, where its name
                // holds no tag name, one the reader does not.
                if (elements == elementsBefore)
                {
                    stretchHoldsEntity = true;
                    stretchError = endsWithoutTagName ? LastError::notReadOnPast : LastError::readOnPast;
                    continue;
                }

                // The text around the elements goes into one text element after them.
                if (out != nullptr)
                    pieces.push_back ({ (std::uint32_t) pieceStart, (std::uint32_t) (entityStart - pieceStart), 0 });

                endStretch (ampersand, out != nullptr ? rewrites->cuts.size() - cutsBefore : 0);
                stretchStart = pos;
                pieceStart = out != nullptr ? out->size() : 0;
                continue;
            }

            stretchHoldsEntity = true;

            if (carriedOn)
                stretchError = LastError::readOnPast;

            if (out != nullptr)
            {
                stretchUsed = stretchUsed || holdsNonWhiteSpace (*out, entityStart);

                if (! keepBytesWritten (*out, entityStart))
                    refused = true;
            }
        }
    }

    // The reader writes an entity's value into a text element's content in as many bytes as its
    // characters need, counted anew: fewer than its string holds where a reference made a number
    // that is no character. False where it would need more (what no case here foresees).
    static bool keepBytesWritten (std::string& out, std::size_t from)
    {
        const auto needed = juce::CharPointer_UTF8::getBytesRequiredFor (juce::CharPointer_UTF8 (out.data() + from));

        if (needed > out.size() - from)
            return false;

        out.resize (from + needed);
        return true;
    }

    // What the reader is handed for a stretch of text that holds an entity: read where the
    // stretch was, it leaves the reader as the stretch did, with the text element's content begun
    // or not (`used`) and the last error it noted (`error`): the reader refuses the document in
    // the end after an error it does not read on past, unless one it reads on past follows. Read
    // where the reader takes an element's name or attributes to end at the stretch, it ends them
    // there too (none begins with a character of a name). Inside an entity's name, none holds a
    // ';', which would end the name (and so no entity named from '<'). Never longer than the
    // stretch: one that holds an error holds two characters at least, four inside an entity's
    // name (an unknown entity needs a ';'), and four where the last is a name from '<' without a
    // tag name ("&< ;", which the stand-in is), five with a character that begins the content.
    std::string_view replacementFor (bool used, LastError error) const noexcept
    {
        switch (error)
        {
            case LastError::none:          return used ? "!" : "";
            case LastError::readOnPast:    return used ? "&#" : (inEntityName ? "&#x!" : "&;");
            case LastError::notReadOnPast: return used ? "!&< ;" : "&< ;";
        }

        return {};
    }

    // The reader parses the name of an unknown entity that starts with '<' as elements, in
    // place. Its text ends where the name does, so a comment or close tag without its end ends
    // there too (see closesCommentsAndTags). True where the reading ends at a '<' without a tag
    // name, an error the reader does not read on past.
    bool readElementsInEntityName (std::string_view name)
    {
        if (! closesCommentsAndTags (name))
        {
            refused = true;
            return false;
        }

        const auto outer = text;
        const auto outerPos = pos;
        const auto outerOutOfData = outOfData;

        text = name;
        pos = 0;
        outOfData = false;
        inEntityName = true;

        while (readNextElement())
        {
        }

        text = outer;
        pos = outerPos;
        outOfData = outerOutOfData;
        inEntityName = false;
        return tagNameMissing;
    }

    // Appends (to `out`, where given) the text from `from` to `to`, which holds no '<' or '&', as
    // the reader appends it to a text element: each character decoded and written again, "\r\n"
    // and a lone '\r' as '\n'. Raises `used` at a character the reader takes for other than white
    // space. False at a character that decodes to NUL (an overlong form), where the reader takes
    // its text to end: no document is written so.
    bool appendText (std::string* out, std::size_t from, std::size_t to, bool& used) const
    {
        examined += to - from;

        for (auto i = from; i < to;)
        {
            auto c = (juce::juce_wchar) (unsigned char) text[i];

            if (c < 0x80)
            {
                ++i;

                if (c == '\r')
                {
                    if (at (i) == '\n')
                        continue;

                    c = '\n';
                }

                if (out != nullptr)
                    out->push_back ((char) c);
            }
            else
            {
                juce::CharPointer_UTF8 character (text.data() + i);
                c = character.getAndAdvance();

                if (c == 0)
                    return false;

                if (out != nullptr)
                    appendCodePoint (*out, c);

                i = (std::size_t) (character.getAddress() - text.data());
            }

            used = used || ! juce::CharacterFunctions::isWhitespace (c);
        }

        return true;
    }

    // Appends the text from `from` to `to`, already read (it holds no entity, and a '<' only where
    // a comment starts), as the reader appends it to a text element.
    void appendTextAndComments (std::string& out, std::size_t from, std::size_t to) const
    {
        for (auto i = from; i < to;)
        {
            const auto runEnd = std::min (find ('<', i), to);
            auto used = false;
            appendText (&out, i, runEnd, used);
            i = runEnd < to ? find ("-->", runEnd + 4) + 3 : to;
        }
    }

    // Whether the text decoded from `from` on has a character other than white space, as the
    // reader's string of an entity's value judges it: to the end of its bytes (none is NUL), a
    // reference that decodes to NUL (a number beyond Unicode, "&#x80000000;") counting as a
    // character that is not white space, although the text element's content gets no byte of it.
    static bool holdsNonWhiteSpace (const std::string& decoded, std::size_t from)
    {
        const auto* const end = decoded.data() + decoded.size();

        for (juce::CharPointer_UTF8 character (decoded.data() + from); character.getAddress() < end;)
            if (! juce::CharacterFunctions::isWhitespace (character.getAndAdvance()))
                return true;

        return false;
    }

    // The text of a text element that the reader builds in pieces around elements read from
    // entity names (the pieces recorded since `firstPiece`, then the text since `lastPieceStart`),
    // gathered in one place at the end of `decoded`.
    Rewrites::Decoded gatherPieces (std::size_t firstPiece, std::size_t lastPieceStart, int ordinal)
    {
        auto& decoded = rewrites->decoded;

        if (pieces.size() == firstPiece)
            return decodedSince (lastPieceStart, ordinal);

        const auto lastPieceLength = decoded.size() - lastPieceStart;
        auto length = lastPieceLength;

        for (auto i = firstPiece; i < pieces.size(); ++i)
            length += pieces[i].length;

        const auto start = decoded.size();
        decoded.reserve (start + length); // no reallocation below: pieces are copied from within

        for (auto i = firstPiece; i < pieces.size(); ++i)
            decoded.append (decoded.data() + pieces[i].start, pieces[i].length);

        decoded.append (decoded.data() + lastPieceStart, lastPieceLength);
        return decodedSince (start, ordinal);
    }

    std::string_view text;
    const char* const base;
    const bool multiByteCharacters;
    const XmlSizeLimits sizeLimits;
    Rewrites* const rewrites;
    std::vector<Rewrites::Decoded> pieces; // of texts around elements read from entity names
    std::vector<std::string_view> nameTable;
    int namesFound = 0;
    std::size_t pos = 0;
    int limit = 0;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    int textElements = 0;
    bool outOfData = false;
    bool refused = false;
    bool carriedOn = false;
    bool inEntityName = false;
    bool tagNameMissing = false;
    mutable std::size_t examined = 0;
};

bool isSafeMarkup (std::string_view text, bool utf8, const XmlSizeLimits& limits = {},
                   NestingScanner::Rewrites* rewrites = nullptr)
{
    for (auto i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i + 1))
        if (startsWithIgnoringCase (text, i, "<!DOCTYPE"))
            return false;

    for (auto i = text.find ('&'); i != std::string_view::npos; i = text.find ('&', i + 1))
        if (isHexReferenceCutOffAt (text, i))
            return false;

    return text.find ("<?", findDocumentElement (text)) == std::string_view::npos
        && closesCommentsAndTags (text)
        && NestingScanner (text, utf8, limits, rewrites).staysWithin (maxSafeXmlNesting);
}
} // namespace

std::size_t getXmlCharactersExamined() noexcept
{
    return charactersExaminedOnThisThread;
}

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

    return juce::CharPointer_UTF8::isValidString (chars, (int) view.size()) && ! hasOverlongSequence (view)
        && isSafeMarkup (view, true, limits);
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
// Puts the values and texts taken out of the reader's text back into the document it built, in
// the order the reader built the attributes and text elements (document order). The node's
// value, a string of its own, is replaced in place: an element's attributes can be reached only
// by name, which would find the first of a repeated name.
class PutBack
{
public:
    explicit PutBack (const NestingScanner::Rewrites& rewritesToPutBack) : rewrites (rewritesToPutBack) {}

    // False where an entry found no attribute or text element: the reader did not build what
    // the scanner followed.
    bool into (juce::XmlElement& element)
    {
        putBack (element);
        return nextValue == rewrites.values.size() && nextText == rewrites.texts.size();
    }

private:
    void putBack (juce::XmlElement& element)
    {
        if (element.isTextElement())
        {
            if (nextText < rewrites.texts.size() && rewrites.texts[nextText].ordinal == textOrdinal)
                replace (element, 0, rewrites.texts[nextText++]);

            ++textOrdinal;
            return;
        }

        const auto count = element.getNumAttributes();

        for (; nextValue < rewrites.values.size() && rewrites.values[nextValue].ordinal < attributeOrdinal + count; ++nextValue)
            replace (element, rewrites.values[nextValue].ordinal - attributeOrdinal, rewrites.values[nextValue]);

        attributeOrdinal += count;

        for (auto* child : element.getChildIterator())
            putBack (*child);
    }

    void replace (juce::XmlElement& element, int attributeIndex, const NestingScanner::Rewrites::Decoded& entry) const
    {
        const auto* decoded = rewrites.decoded.data() + entry.start;
        auto& value = const_cast<juce::String&> (element.getAttributeValue (attributeIndex));
        value = juce::String (juce::CharPointer_UTF8 (decoded), juce::CharPointer_UTF8 (decoded + entry.length));
    }

    const NestingScanner::Rewrites& rewrites;
    int attributeOrdinal = 0, textOrdinal = 0;
    std::size_t nextValue = 0, nextText = 0;
};

// Checks UTF-8 text (up to its first NUL) as isSafeXmlText does, recording in `rewrites` the
// values that hold entities; its length without the NUL and what follows, or nothing for text
// that is not safe or holds more than `limits` allow.
std::optional<std::size_t> scanText (const char* chars, std::size_t numBytes, const XmlSizeLimits& limits,
                                     NestingScanner::Rewrites& rewrites)
{
    if (numBytes == 0 || chars == nullptr || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return {};

    const std::string_view text (chars, (std::size_t) (std::find (chars, chars + numBytes, '\0') - chars));

    if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()) || hasOverlongSequence (text)
        || ! isSafeMarkup (text, true, limits, &rewrites))
        return {};

    return text.size();
}

// The text to hand the framework's reader, made in place from the scanned text of `size` bytes:
// each part recorded in `rewrites` replaced as recorded, by something no longer. The reader then
// builds the document in time linear in the text's length.
juce::String makeReaderText (char* text, std::size_t size, const NestingScanner::Rewrites& rewrites)
{
    if (rewrites.cuts.empty())
        return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));

    std::size_t written = 0, copied = 0;

    for (const auto& cut : rewrites.cuts)
    {
        std::memmove (text + written, text + copied, cut.begin - copied);
        written += cut.begin - copied;
        std::copy (cut.replacement.begin(), cut.replacement.end(), text + written);
        written += cut.replacement.size();
        copied = cut.end;
    }

    std::memmove (text + written, text + copied, size - copied);
    written += size - copied;

    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + written));
}

// The document the framework's reader builds from `readerText`, the values and texts recorded
// in `rewrites` put back.
std::unique_ptr<juce::XmlElement> parseReaderText (juce::String readerText, const NestingScanner::Rewrites& rewrites)
{
    auto document = juce::parseXML (std::exchange (readerText, {}));

    if (document == nullptr || rewrites.cuts.empty())
        return document;

    // Every entry found its place: the reader built what the scanner followed.
    const auto putBack = PutBack (rewrites).into (*document);
    jassert (putBack);
    return putBack ? std::move (document) : nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseSafeXml (const void* text, std::size_t numBytes, const XmlSizeLimits& limits)
{
    NestingScanner::Rewrites rewrites;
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

    NestingScanner::Rewrites rewrites;
    const auto scanned = scanText (text, size, limits, rewrites);

    if (! scanned.has_value())
        return nullptr;

    // The values are taken out of the file's own bytes, which go before the document is built:
    // at its peak, reading holds one copy of the text and the document.
    auto readerText = makeReaderText (const_cast<char*> (text), *scanned, rewrites);
    bytes.reset();
    return parseReaderText (std::move (readerText), rewrites);
}
