/*
 * Makes a unique folder "/tmp/<name>-XXXXXX" with mkdtemp, points HOME at it, and removes it with
 * everything inside on destruction.
 */
#include "ScopedScratchHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace plenvox::bench
{
ScopedScratchHome::ScopedScratchHome (const std::string& name)
{
    const auto pattern = "/tmp/" + name + "-XXXXXX";
    std::vector<char> path (pattern.begin(), pattern.end());
    path.push_back ('\0');

    // `folder` stays empty unless both steps succeed, so nothing is removed later.
    if (::mkdtemp (path.data()) != nullptr && ::setenv ("HOME", path.data(), 1) == 0)
        folder = path.data();
}

ScopedScratchHome::~ScopedScratchHome()
{
    if (! folder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }
}
} // namespace plenvox::bench
