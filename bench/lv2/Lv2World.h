// The host side that every plug-in instance of the LV2 benchmark shares: lilv's world with the
// installed bundles loaded, and the URID map the plug-ins and the host use to name things.
//
// Threading: one thread only. The benchmark builds, runs and destroys everything on its main
// thread; the map is not safe for plug-ins that map URIs from other threads (none here do).
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <string>
#include <unordered_map>
#include <deque>
#include <vector>

class Lv2World
{
public:
    // Loads every bundle on LV2_PATH (lilv's default: ~/.lv2, /usr/lib/lv2, …) and the bundles in
    // `extraBundles` (folder paths).
    explicit Lv2World (const std::vector<std::string>& extraBundles);
    ~Lv2World();

    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    // The installed plug-in with this URI, or nullptr.
    const LilvPlugin* findPlugin (const std::string& uri) const;

    LilvWorld* getWorld() const noexcept { return world; }
    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* getMapFeatureData() noexcept { return &mapData; }
    LV2_URID_Unmap* getUnmapFeatureData() noexcept { return &unmapData; }

private:
    LilvWorld* world = nullptr;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // uris[id - 1]; a deque keeps the strings unmap returned in place
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};
