/*
 * Builds the argument list for the render script in a fixed order: the script, the caller's
 * options, then the format tag, bundle path, plug-in identifier, input and output paths, parameter
 * string and session folder.
 */
#include "HostRender.h"

namespace plenvox::hosttest
{
std::vector<std::string> renderCommand (Format format, const juce::File& input, const juce::File& output,
                                        const std::string& parameters, const juce::File& ardourFolder,
                                        const std::vector<std::string>& options)
{
    std::vector<std::string> command { "bash", PLENVOX_SOURCE_DIR "/tools/ardour/render.sh" };
    command.insert (command.end(), options.begin(), options.end());

    const auto vst3 = format == Format::vst3;
    // VST3 is addressed by the name "Plenvox" and LV2 by its URI. An empty parameter string is
    // still passed, so the session folder keeps its place.
    command.insert (command.end(), { vst3 ? "vst3" : "lv2", vst3 ? PLENVOX_VST3_BUNDLE : PLENVOX_LV2_BUNDLE,
                                     vst3 ? "Plenvox" : PLENVOX_LV2_URI,
                                     input.getFullPathName().toStdString(), output.getFullPathName().toStdString(),
                                     parameters, ardourFolder.getFullPathName().toStdString() });
    return command;
}
} // namespace plenvox::hosttest
