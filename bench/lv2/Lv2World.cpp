/*
 * Owns the lilv world with the installed bundles and any extra folders loaded, and finds plug-ins
 * in it by URI. It also keeps a URID map that numbers each distinct URI from 1 upward; unmap turns
 * the number back into the string. The map and unmap structs give plug-ins callbacks that route
 * back to this object through its address.
 */
#include "Lv2World.h"

Lv2World::Lv2World (const std::vector<std::string>& extraBundles)
    : world (lilv_world_new())
{
    lilv_world_load_all (world);

    for (const auto& folder : extraBundles)
    {
        // lilv takes a bundle as a file URI that ends with a slash.
        const auto path = folder.back() == '/' ? folder : folder + "/";
        auto* uri = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, uri);
        lilv_node_free (uri);
    }

    // The captureless lambdas become plain function pointers, and the handle carries this, so the
    // world must stay at one address; copying is deleted.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2World*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<Lv2World*> (handle)->unmap (urid); };
}

Lv2World::~Lv2World()
{
    lilv_world_free (world);
}

const LilvPlugin* Lv2World::findPlugin (const std::string& uri) const
{
    auto* node = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return plugin;
}

LV2_URID Lv2World::map (const std::string& uri)
{
    if (const auto found = ids.find (uri); found != ids.end())
        return found->second;

    uris.push_back (uri);
    // Each new URI gets the count after it is stored: the first gives 1, the second 2. Asking
    // again returns the same number.
    const auto id = (LV2_URID) uris.size();
    ids.emplace (uri, id);
    return id;
}

const char* Lv2World::unmap (LV2_URID urid) const
{
    // Zero and numbers past the end give nullptr. The pointer stays valid because a deque's
    // push_back leaves existing strings in place.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}
