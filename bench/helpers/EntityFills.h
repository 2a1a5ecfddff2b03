#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plenvox::bench
{
/** A piece that, repeated to fill a text between elements or a value, costs the XML reader most
    per byte, and what the text between elements ends with after the pieces. */
struct EntityFill
{
    std::string piece;
    std::string textEnding;
};

/** The first seven once made the reader's time grow with the square of the text's length: at
    each entity a search ran on to the end of the text, or of the value, or to the next '<'. The
    others cost most per byte now: an unknown entity named from '<', which the framework's reader
    parses as elements in place (building none here: each notes an error and stops), between
    empty entities that each note an error the reader reads on past; and a text element per CDATA
    section, and one more for a character of text before each. An empty entity at the end of such
    a text clears the errors of the elements before it, so that the reader takes the document. */
inline const std::vector<EntityFill>& entityFills()
{
    static const std::vector<EntityFill> fills {
        { "&", "" }, { "&;x", "" }, { "x&y;", "" }, { "&amp;x", "" }, { "&#x41", "" }, { "&#", "" }, { "&lt;", "" },
        { "&< ;&;", "" }, { "&< ;", "&;" }, { "&<>;", "&;" }, { "&<!;", "&;" }, { "&<\";", "&;" }, { "&<!--x-->;", "" },
        { "<![CDATA[x]]>", "" }, { "<![CDATA[]]>", "" }, { "x<![CDATA[]]>", "" }
    };
    return fills;
}

/** The fill as the tables name it: the piece, then what the text between elements ends with. */
inline std::string labelOf (const EntityFill& fill, bool betweenElements)
{
    return fill.piece + (betweenElements && ! fill.textEnding.empty() ? " ..." + fill.textEnding : "");
}

/** `opening`, `piece` repeated, then `closing`: `bytes` long, or a few bytes shorter where the
    pieces do not fill it exactly. */
inline std::string filledWith (const std::string& opening, const std::string& piece, const std::string& closing, std::size_t bytes)
{
    auto text = opening;
    text.reserve (bytes);

    while (text.size() + piece.size() + closing.size() <= bytes)
        text += piece;

    return text + closing;
}
} // namespace plenvox::bench
