#pragma once

#include <string>

namespace plenvox::bench
{
/** Points HOME at a new, empty folder under /tmp for as long as it lives, then removes it.

    The processor keeps its preset file under the home folder: a benchmark must never write to
    the real one. Make it first in main, before anything reads HOME.
*/
class ScopedScratchHome
{
public:
    explicit ScopedScratchHome (const std::string& name);
    ~ScopedScratchHome();

    ScopedScratchHome (const ScopedScratchHome&) = delete;
    ScopedScratchHome& operator= (const ScopedScratchHome&) = delete;

    /** False when the folder could not be made or HOME not set. */
    bool isReady() const noexcept { return ! folder.empty(); }

private:
    std::string folder;
};
} // namespace plenvox::bench
