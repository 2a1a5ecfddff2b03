#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <string_view>

/*  Reading XML that comes from outside (the host's state blob, the preset file) without trusting
    it to be the kind of text the framework's XML reader copes with.

    That reader fails in five ways on damaged text:
    - it steps over a multi-byte sequence by the length its first byte announces, without looking
      for the end of the text, so a cut-off sequence at the end makes it read past its buffer;
    - a processing instruction (<?...?>) inside an element, followed by text, makes it loop
      forever: it skips the instruction with the white space, then rolls back to read the text;
    - a document type declaration lets entities expand into entities without limit;
    - a hexadecimal character reference cut off by the end of the text makes it step past the
      terminating NUL and read beyond the buffer (the text of an unknown entity named from '<',
      which it parses as elements, ends where the name does);
    - it calls itself once per level of nested elements, without limit: a few thousand levels
      overflow a host thread's stack.
    Text that is valid UTF-8, has no processing instruction after the start of its document
    element, no document type declaration, no cut-off character reference and no more than
    `maxSafeXmlNesting` elements open at once never meets these; no document this plug-in or the
    framework writes has any of them, nor nests deeper than a handful of levels. Everything else
    is refused before the reader sees it.

    The reader also takes time growing with the square of the text's length where an end it
    searches for is missing: it searches to the end of the text again at each step that follows.
    So a text is refused as well where a comment or close tag has no end, or an unknown entity
    between elements has no ';' after it (the reader refuses that document in the end anyway);
    as where a character is written in more bytes than it needs (an overlong form, not UTF-8).

    The nesting is found by following the reader's own steps (it differs from the markup's
    nesting in damaged text), without recursing; a text where the reader's steps inside a tag
    would depend on the C library's locale (a character beyond ASCII there) is refused as well.

    Threading: free functions without shared state; any thread but the audio thread (they
    allocate).
*/

/** The most elements the framework's XML reader may have open at once for a text to be safe:
    far above the few levels of any document we read, far below what a 256 KB stack survives. */
constexpr int maxSafeXmlNesting = 64;

/** How much a document may hold, counted as the framework's XML reader would build it: its
    elements (all levels) and their attributes, in all and on any one element, and the different
    names among those attributes. The reader pools every attribute name, and the value tree every
    element name, in one sorted list for the whole process, so each new name costs time in
    proportion to the names already pooled (and stays pooled); an element's attributes form a
    linked list that look-ups by index or name walk. A reader of documents whose size it knows
    caps them, so that its time grows with the text's length alone. Unlimited by default. */
struct XmlSizeLimits
{
    int maxElements = std::numeric_limits<int>::max();
    int maxAttributes = std::numeric_limits<int>::max();
    int maxAttributesPerElement = std::numeric_limits<int>::max();
    int maxAttributeNames = std::numeric_limits<int>::max();
};

/** True when the text, up to `numBytes` or its first NUL, can go to the framework's XML reader:
    valid UTF-8 and safe markup (see below), and no more than `limits` allow. */
bool isSafeXmlText (const void* text, std::size_t numBytes, const XmlSizeLimits& limits = {});

/** True when the markup cannot trap the framework's XML reader: no document type declaration,
    no processing instruction after the start of the document element, no cut-off character
    reference, nesting within `maxSafeXmlNesting`. For text that reaches the
    reader by a path that does not decode UTF-8 (one character per byte). */
bool isSafeXmlMarkup (std::string_view text);

/** The number text with an exponent of more digits than any double needs cut to 9999 (its sign
    kept). The framework's number reader adds the exponent's digits up in an int, which overflows;
    cut, it reads the same value the long exponent stands for: infinity or zero. Text without
    such an exponent comes back unchanged. For text about to be read as a number. */
juce::String withBoundedExponent (const juce::String& numberText);

/** How many characters the functions above have examined on the calling thread, all texts
    together: each character each time it is looked at, and every character a search passes.
    They follow the framework's reader step for step and search where it searches, so this is
    the work of reading a text; for tests that it grows with the text's length alone. */
std::size_t getXmlCharactersExamined() noexcept;

/** The document element of UTF-8 XML text of numBytes bytes (up to its first NUL), or null when
    the text is not safe or holds more than `limits` allow (see isSafeXmlText) or does not parse.
    The document is the one the framework's reader builds from the text in the C library's locale
    of the moment (it compares the names of entities through that locale's case mapping, which
    in a UTF-8 locale takes "&apoſ;", with U+017F, for "&apos;"), and none where it builds none,
    in time that grows with the text's length where the limits cap the attributes on one
    element: the reader would build an attribute value one entity at a time, copying the value
    whole at each (time growing with the square of its length), and make strings and error
    messages for each entity between elements, so every value and text that holds an entity is
    decoded here, the same way, and the reader given the text without it. */
std::unique_ptr<juce::XmlElement> parseSafeXml (const void* text, std::size_t numBytes, const XmlSizeLimits& limits = {});

/** The document element of a file of UTF-8 XML (a byte-order mark is allowed), or null when the
    file cannot be read, its text is not safe (see isSafeXmlText) or it does not parse. Only a
    regular file of at most `maxBytes` is read (a link to one is followed); anything else at the
    path, a FIFO or a device above all, counts as unreadable, and nothing here waits for it. A
    document that holds more than `limits` allow is refused before it is built. Built as
    parseSafeXml builds it. */
std::unique_ptr<juce::XmlElement> parseSafeXmlFile (const juce::File& file, std::size_t maxBytes, const XmlSizeLimits& limits = {});
