// One LV2 plug-in instance, stereo in and out, run block by block as a host's audio thread would:
// every control input at its default unless set, the options, bounded-block-length and URID
// features (JUCE's LV2 wrapper refuses to start without them), and parameters that a plug-in
// publishes as properties sent as patch:Set messages on its atom control input.
//
// Threading: one thread builds, runs and destroys an instance. run() does not allocate or lock
// in the host's part; what the plug-in does there is what the benchmark measures.
#pragma once

#include "Lv2World.h"

#include <lv2/atom/forge.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Lv2Instance
{
public:
    // A control input port by symbol ("gain1"), or a property by its full URI
    // ("https://…:gain_1_2"), with its value in the plug-in's own units.
    struct Setting
    {
        std::string name;
        float value;
    };

    // Instantiates and activates the plug-in; throws std::runtime_error when it cannot.
    Lv2Instance (Lv2World& world, const std::string& uri, double sampleRate, int blockSize, const std::vector<Setting>& settings);
    ~Lv2Instance();

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    // Runs one block of `blockSize` samples from the two input channels into the two outputs.
    // The first call also delivers the property settings.
    void run (const float* left, const float* right);

    const float* getOutput (int channel) const noexcept { return outputs[(size_t) channel].data(); }

private:
    void prepareAtomPorts();

    Lv2World& world;
    LilvInstance* instance = nullptr;
    int blockSize;

    std::vector<std::vector<float>> inputs, outputs, cvBuffers;
    std::vector<float> controls;                            // one value per port, for control ports
    std::vector<std::vector<std::uint64_t>> atomInputs, atomOutputs; // 8-byte aligned, as atoms are
    std::vector<std::pair<LV2_URID, float>> pendingProperties;
    LV2_Atom_Forge forge {};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, atomChunk = 0;

    std::int32_t blockLength;
    float rate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
};
