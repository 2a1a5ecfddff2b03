#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/*  Reading XML that comes from outside (the host's state blob, the preset file) without trusting
    its bytes to be UTF-8.

    The framework's text and XML readers step over a multi-byte sequence by the length its first
    byte announces, without looking for the end of the text: a broken sequence at the end makes
    them read past their buffer. Text that is valid UTF-8 up to its first NUL never does, so
    anything else is refused before it reaches them.

    Threading: free functions without shared state; any thread but the audio thread (they
    allocate).
*/

/** True when the text, up to `numBytes` or its first NUL, is valid UTF-8. */
bool isValidUtf8 (const void* text, std::size_t numBytes);

/** The document element of a file of UTF-8 XML (a byte-order mark is allowed), or null when the
    file cannot be read, is not valid UTF-8 or does not parse. */
std::unique_ptr<juce::XmlElement> parseUtf8XmlFile (const juce::File& file);
