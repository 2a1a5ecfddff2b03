#include "processor/Utf8Xml.h"

#include <limits>

bool isValidUtf8 (const void* text, std::size_t numBytes)
{
    if (numBytes == 0)
        return true;

    if (text == nullptr || numBytes > (std::size_t) std::numeric_limits<int>::max())
        return false;

    return juce::CharPointer_UTF8::isValidString (static_cast<const char*> (text), (int) numBytes);
}

std::unique_ptr<juce::XmlElement> parseUtf8XmlFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes) || ! isValidUtf8 (bytes.getData(), bytes.getSize()))
        return nullptr;

    // The same decoding as the framework's file reader: a UTF-8 byte-order mark is skipped. (A
    // UTF-16 mark is not valid UTF-8 and was refused above.)
    return juce::parseXML (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
}
