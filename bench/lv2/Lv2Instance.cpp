/*
 * Builds one LV2 plug-in instance through lilv and runs it one block at a time. The constructor
 * looks the plug-in up in the shared world and hands it options and URID features that point into
 * this object's own members. It then gives every port a buffer, applies the settings and activates
 * the instance. Each run() copies the two input channels in, rebuilds the atom port buffers and
 * runs one block. Settings named by a URI wait in pendingProperties until the first run() sends
 * them as patch:Set messages, and the destructor deactivates and frees the instance.
 */
#include "Lv2Instance.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Room for every atom port: more than any of the plug-ins asks for (rsz:minimumSize).
constexpr std::size_t atomBufferBytes = 1 << 16;

// Frees its node when it leaves scope, so the port-class nodes below are released even when the
// constructor throws.
struct Node
{
    Node (LilvWorld* world, const char* uri) : node (lilv_new_uri (world, uri)) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;

    LilvNode* node;
};
} // namespace

// The option entries point at blockLength and rate, and the features point at options and the
// world's map data, so all of these must stay in place for the instance's whole life.
Lv2Instance::Lv2Instance (Lv2World& w, const std::string& uri, double sampleRate, int block, const std::vector<Setting>& settings)
    : world (w), blockSize (block), blockLength (block), rate ((float) sampleRate)
{
    const auto* plugin = world.findPlugin (uri);

    if (plugin == nullptr)
        throw std::runtime_error ("LV2 plug-in not installed: " + uri);

    // Every block has the same length, the one announced as the largest.
    const auto intType = world.map (LV2_ATOM__Int);
    const auto floatType = world.map (LV2_ATOM__Float);
    // The last entry, with key 0 and a null value, ends the list the plug-in walks.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__maxBlockLength), sizeof (blockLength), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__minBlockLength), sizeof (blockLength), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (blockLength), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_PARAMETERS__sampleRate), sizeof (rate), floatType, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // Filled only after options, because options.data() is taken here; options must not grow
    // afterwards or this pointer would go stale. boundedBlockLength carries no data.
    featureData = {
        { LV2_URID__map, world.getMapFeatureData() },
        { LV2_URID__unmap, world.getUnmapFeatureData() },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };

    for (auto& f : featureData)
        features.push_back (&f);

    // lilv takes the feature array as ending at a null pointer.
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
        throw std::runtime_error ("cannot instantiate " + uri);

    lv2_atom_forge_init (&forge, world.getMapFeatureData());
    patchSet = world.map (LV2_PATCH__Set);
    patchProperty = world.map (LV2_PATCH__property);
    patchValue = world.map (LV2_PATCH__value);
    atomChunk = world.map (LV2_ATOM__Chunk);

    auto* lilvWorld = world.getWorld();
    const Node audioPort (lilvWorld, LV2_CORE__AudioPort), controlPort (lilvWorld, LV2_CORE__ControlPort),
        cvPort (lilvWorld, LV2_CORE__CVPort), atomPort (lilvWorld, LV2_ATOM__AtomPort),
        inputPort (lilvWorld, LV2_CORE__InputPort), outputPort (lilvWorld, LV2_CORE__OutputPort),
        optional (lilvWorld, LV2_CORE__connectionOptional);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> minimums (numPorts), maximums (numPorts), defaults (numPorts);
    // lilv writes NaN where a port declares no minimum, maximum or default; the control branch
    // below tests for it.
    lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());
    // One slot per port, so port i reads controls[i]; slots of ports that are not controls stay 0.
    // The vector is never resized after its addresses are handed out.
    controls.assign (numPorts, 0.0f);

    for (std::uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const auto isInput = lilv_port_is_a (plugin, port, inputPort.node);
        void* data = nullptr;

        if (lilv_port_is_a (plugin, port, audioPort.node))
        {
            auto& buffers = isInput ? inputs : outputs;
            // Moving the outer vector when it grows moves each inner vector without moving its
            // samples, so pointers already connected stay valid.
            data = buffers.emplace_back ((size_t) blockSize, 0.0f).data();
        }
        else if (lilv_port_is_a (plugin, port, controlPort.node))
        {
            // Default first, then minimum, then 0: a default of NaN with a minimum of -60 gives
            // -60, and both NaN give 0.
            controls[i] = ! std::isnan (defaults[i]) ? defaults[i] : (! std::isnan (minimums[i]) ? minimums[i] : 0.0f);
            data = &controls[i];
        }
        else if (lilv_port_is_a (plugin, port, atomPort.node))
        {
            auto& buffers = isInput ? atomInputs : atomOutputs;
            // 65536 bytes as 8192 eight-byte words, which keeps every atom aligned.
            data = buffers.emplace_back (atomBufferBytes / sizeof (std::uint64_t), 0).data();
        }
        else if (lilv_port_is_a (plugin, port, cvPort.node))
        {
            data = cvBuffers.emplace_back ((size_t) blockSize, 0.0f).data();
        }
        else if (! lilv_port_has_property (plugin, port, optional.node))
        {
            throw std::runtime_error ("port " + std::to_string (i) + " of " + uri + " has a type this host does not know");
        }

        lilv_instance_connect_port (instance, i, data);
    }

    // run() copies into inputs[0] and inputs[1], and getOutput reads outputs by channel, so
    // exactly two of each are required.
    if (inputs.size() != 2 || outputs.size() != 2)
        throw std::runtime_error (uri + " is not stereo in and out");

    for (const auto& setting : settings)
    {
        // A name containing "://" is a property URI: it is mapped and kept for the first run().
        // Any other name is a port symbol.
        if (setting.name.find ("://") != std::string::npos)
        {
            pendingProperties.emplace_back (world.map (setting.name), setting.value);
            continue;
        }

        auto* symbol = lilv_new_string (lilvWorld, setting.name.c_str());
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbol);
        lilv_node_free (symbol);

        if (port == nullptr || ! lilv_port_is_a (plugin, port, controlPort.node) || ! lilv_port_is_a (plugin, port, inputPort.node))
            throw std::runtime_error ("no control input " + setting.name + " on " + uri);

        // A setting overwrites the port's default; when a symbol appears twice, the later value
        // wins.
        controls[lilv_port_get_index (plugin, port)] = setting.value;
    }

    // Properties travel only on the first atom input, so a plug-in without one cannot take them.
    if (! pendingProperties.empty() && atomInputs.empty())
        throw std::runtime_error (uri + " has no atom input for its properties");

    // Activated only after every port is connected and every control holds its value.
    lilv_instance_activate (instance);
}

Lv2Instance::~Lv2Instance()
{
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

// Input sequences hold the pending property settings (on the first input, once) or nothing;
// output sequences offer the whole buffer, as the atom extension asks of a host.
void Lv2Instance::prepareAtomPorts()
{
    for (size_t i = 0; i < atomInputs.size(); ++i)
    {
        // The forge writes at most atomBufferBytes into this input's buffer, starting over each
        // block.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (atomInputs[i].data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        // Only the first atom input carries properties; every other input gets an empty sequence.
        if (i == 0)
        {
            for (const auto& [property, value] : pendingProperties)
            {
                // Each message is stamped at frame 0, so it takes effect from the first sample of
                // the block.
                lv2_atom_forge_frame_time (&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, patchSet);
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, property);
                lv2_atom_forge_key (&forge, patchValue);
                lv2_atom_forge_float (&forge, value);
                lv2_atom_forge_pop (&forge, &object);
            }

            // Cleared so that later blocks send empty sequences: only the first run() delivers the
            // properties.
            pendingProperties.clear();
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    for (auto& buffer : atomOutputs)
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (buffer.data());
        // This announces the free capacity to the plug-in: 65536 - 8 = 65528 bytes after the atom
        // header. It is reset every block because the plug-in overwrites the header with what it
        // wrote.
        atom->size = (std::uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
        atom->type = atomChunk;
    }
}

void Lv2Instance::run (const float* left, const float* right)
{
    // Each channel pointer must offer at least blockSize samples.
    std::copy (left, left + blockSize, inputs[0].begin());
    std::copy (right, right + blockSize, inputs[1].begin());
    prepareAtomPorts();
    lilv_instance_run (instance, (std::uint32_t) blockSize);
}
