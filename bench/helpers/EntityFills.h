#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plenvox::bench
{
/** Pieces that, one of them repeated to fill a text between elements or a value, once made the
    XML reader's time grow with the square of the text's length: at each entity a search ran on
    to the end of the text, or of the value, or to the next '<'. */
inline const std::vector<std::string>& entityFillPieces()
{
    static const std::vector<std::string> pieces { "&", "&;x", "x&y;", "&amp;x", "&#x41", "&#", "&lt;" };
    return pieces;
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
