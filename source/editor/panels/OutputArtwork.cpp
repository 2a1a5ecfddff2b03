/*
 * Builds each embedded SVG document of the output column and mode selector as a string, read as
 * UTF-8 over the byte count that the binary data gives with it, so the text ends at that count
 * rather than at a terminating null.
 */
#include "editor/panels/OutputArtwork.h"

#include "PlenvoxBinaryData.h"

namespace OutputArtwork
{
    namespace
    {
        juce::String documentText (const char* data, int size)
        {
            // Reads exactly `size` bytes; each call builds a new string, nothing is cached between
            // calls.
            return juce::String::fromUTF8 (data, size);
        }
    }

    // Each accessor pairs a document's data with its own size constant; mixing one document's data
    // with another's size would cut the text short or read past it.
    juce::String leftButtonSvg()  { return documentText (PlenvoxBinaryData::modeleft_svg, PlenvoxBinaryData::modeleft_svgSize); }
    juce::String rightButtonSvg() { return documentText (PlenvoxBinaryData::moderight_svg, PlenvoxBinaryData::moderight_svgSize); }
    juce::String midButtonSvg()   { return documentText (PlenvoxBinaryData::modemid_svg, PlenvoxBinaryData::modemid_svgSize); }
    juce::String sideButtonSvg()  { return documentText (PlenvoxBinaryData::modeside_svg, PlenvoxBinaryData::modeside_svgSize); }
    juce::String allButtonSvg()   { return documentText (PlenvoxBinaryData::modeall_svg, PlenvoxBinaryData::modeall_svgSize); }
    juce::String speakerSvg()     { return documentText (PlenvoxBinaryData::outputspeaker_svg, PlenvoxBinaryData::outputspeaker_svgSize); }
    juce::String linkSvg()        { return documentText (PlenvoxBinaryData::outputlink_svg, PlenvoxBinaryData::outputlink_svgSize); }
    juce::String phaseSvg()       { return documentText (PlenvoxBinaryData::outputphase_svg, PlenvoxBinaryData::outputphase_svgSize); }
    juce::String resetSvg()       { return documentText (PlenvoxBinaryData::outputreset_svg, PlenvoxBinaryData::outputreset_svgSize); }
    juce::String logoSvg()        { return documentText (PlenvoxBinaryData::outputlogo_svg, PlenvoxBinaryData::outputlogo_svgSize); }
}
