// The command line that renders a WAV file through a built bundle in headless Ardour
// (tools/ardour/render.sh), for the host tests to run with runCommand.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace plenvox::hosttest
{
enum class Format { vst3, lv2 };

// Renders `input` into `output` through the bundle of `format` built beside the tests, with the
// plug-in's parameters set from `parameters` ("name=value;…", empty for the defaults), keeping the
// session in `ardourFolder`. `options` come first (--automate LANE, --exports N).
std::vector<std::string> renderCommand (Format format, const juce::File& input, const juce::File& output,
                                        const std::string& parameters, const juce::File& ardourFolder,
                                        const std::vector<std::string>& options = {});
} // namespace plenvox::hosttest
