/*
 * Turns the embedded SVG arrays into strings, decoding each array's stated number of bytes as
 * UTF-8. Every call builds a new string.
 */
#include "editor/controls/ControlArtwork.h"

#include "PlenvoxBinaryData.h"

namespace ControlArtwork
{
    namespace
    {
        // Decodes as many bytes as the binary-data size states.
        juce::String documentText (const char* data, int size)
        {
            return juce::String::fromUTF8 (data, size);
        }
    }

    juce::String knobSvg()
    {
        return documentText (PlenvoxBinaryData::controlsknob_svg, PlenvoxBinaryData::controlsknob_svgSize);
    }

    juce::String knobDetailSvg()
    {
        return documentText (PlenvoxBinaryData::controlsknobdetail_svg, PlenvoxBinaryData::controlsknobdetail_svgSize);
    }

    juce::String faderCapSvg()
    {
        return documentText (PlenvoxBinaryData::controlsfadercap_svg, PlenvoxBinaryData::controlsfadercap_svgSize);
    }
}
