# JUCE 7.0.5's VST3 wrapper (JuceVST3Component in juce_audio_plugin_client/VST3/
# juce_VST3_Wrapper.cpp) is compiled into our bundle, and nothing the framework exposes reaches
# the code below, so the VST3 bundle compiles a copy of the module with two changes. Made at
# configure time from the installed module; a framework whose version or text differs stops the
# configuration, so that the patch is looked at again with every new version.
#
# The state trailer. The wrapper reads the "JUCEPrivateData" trailer at the end of a state, where
# it keeps the host's bypass switch, without checking it:
# - setStateInformation trusts the 8-byte size in front of the trailer: a size larger than the
#   blob makes its arithmetic wrap, and it reads private data from far outside the blob;
# - setJucePrivateStateInformation hands the private data to ValueTree::readFromData, which
#   trusts every count in it and recurses once per level of nesting: a tree nested a million
#   levels deep overflows the stack, and a count of two billion children or array items
#   allocates without end.
# Either kills the host before our processor sees anything. In the copy the trailer is taken only
# when what it announces fits in the blob (otherwise the whole blob is the plug-in's state), and
# the private data only when it is what the wrapper writes, the bypass switch off or on
# (otherwise the switch stays as it is).
#
# The order of a block's parameter changes. processParameterChanges applies the last point of
# each of the host's queues in the order of the queues, and drops the points' sample offsets. Two
# moves of one band in one block (a type lane's move at one offset, a type button's at a later
# one) then play in the order in which the host happens to list their queues, not in the order of
# time, and the earlier move can win. In the copy the last points are applied in the order of
# their offsets, ties in the order in which the wrapper lists the parameters to the host; each
# parameter still ends the block at its last point's value. The points wait in a scratch list
# reserved for one point per parameter when the component is made, so the audio thread does not
# allocate; a host that sends more queues than that has the rest applied at once, as before.

set(PLENVOX_JUCE_CLIENT_MODULE "${PLENVOX_JUCE_MODULES}/juce_audio_plugin_client")
set(PLENVOX_PATCHED_MODULES "${CMAKE_BINARY_DIR}/patched-juce-modules")
set(PLENVOX_PATCHED_CLIENT_MODULE "${PLENVOX_PATCHED_MODULES}/juce_audio_plugin_client")
set(PLENVOX_VST3_WRAPPER "VST3/juce_VST3_Wrapper.cpp")

if(NOT JUCE_VERSION VERSION_EQUAL "7.0.5")
    message(FATAL_ERROR "cmake/PatchedVst3Wrapper.cmake patches JUCE 7.0.5's VST3 wrapper; this is JUCE ${JUCE_VERSION}: "
                        "check whether the state trailer is still trusted and whether a block's parameter changes "
                        "are still applied out of the order of their offsets, and update or drop the patch")
endif()

# The module as it is, but for the wrapper, which is written below only when its text changes (so
# that a new configuration does not compile it again).
file(COPY "${PLENVOX_JUCE_CLIENT_MODULE}" DESTINATION "${PLENVOX_PATCHED_MODULES}"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)

file(READ "${PLENVOX_JUCE_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}" plenvox_wrapper)
string(REPLACE "\r\n" "\n" plenvox_wrapper "${plenvox_wrapper}")

set(plenvox_trusting [==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
]==])
set(plenvox_checking [==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Patched (see cmake/PatchedVst3Wrapper.cmake): the private data and the 8 bytes
                // in front of it must fit in the blob, else the trailer is ignored.
                const auto trailerOverhead = jucePrivDataIdentifierSize + 2 * sizeof (uint64);

                if (size >= trailerOverhead && privateDataSize <= size - trailerOverhead)
                {
                    size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
]==])

set(plenvox_reading_any [==[
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty ("Bypass", var (false))));
]==])
set(plenvox_reading_ours [==[
                // Patched (see cmake/PatchedVst3Wrapper.cmake): only the private data that
                // writeJucePrivateStateInformation writes is taken, compared byte for byte.
                for (const auto bypass : { false, true })
                {
                    ValueTree privateData (kJucePrivateDataIdentifier);
                    privateData.setProperty ("Bypass", var (bypass), nullptr);
                    MemoryOutputStream written;
                    privateData.writeToStream (written);

                    if (written.getDataSize() == static_cast<size_t> (sizeInBytes)
                        && std::memcmp (written.getData(), data, written.getDataSize()) == 0)
                        setBypassed (bypass);
                }
]==])

set(plenvox_constructing [==[
        comPluginInstance = VSTComSmartPtr<JuceAudioProcessor> { new JuceAudioProcessor (pluginInstance) };
]==])
set(plenvox_constructing_with_scratch [==[
        comPluginInstance = VSTComSmartPtr<JuceAudioProcessor> { new JuceAudioProcessor (pluginInstance) };

        // Patched (see cmake/PatchedVst3Wrapper.cmake): room for one change per parameter, so that
        // processParameterChanges never allocates.
        blockParameterChanges.reserve ((size_t) comPluginInstance->getParamIDs().size());
]==])

set(plenvox_members [==[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;
]==])
set(plenvox_members_with_scratch [==[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;

    // Patched (see cmake/PatchedVst3Wrapper.cmake): the block's last point of each parameter.
    std::vector<BlockParameterChange> blockParameterChanges;
]==])

set(plenvox_changes_begin [==[
    void processParameterChanges (Vst::IParameterChanges& paramChanges)
    {
        jassert (pluginInstance != nullptr);
]==])
set(plenvox_changes_begin_collecting [==[
    // Patched (see cmake/PatchedVst3Wrapper.cmake): a parameter's last point in a block, with its
    // place in the wrapper's list of parameters, which breaks ties between equal offsets.
    struct BlockParameterChange
    {
        AudioProcessorParameter* parameter = nullptr;
        Steinberg::int32 offsetSamples = 0;
        int listIndex = 0;
        float value = 0.0f;
    };

    void processParameterChanges (Vst::IParameterChanges& paramChanges)
    {
        jassert (pluginInstance != nullptr);

        blockParameterChanges.clear();
]==])

set(plenvox_changes_applied_by_queue [==[
                if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
                {
                    if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                        setValueAndNotifyIfChanged (*param, (float) change->value);
                }
            }
        }
    }
]==])
set(plenvox_changes_applied_by_offset [==[
                if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
                {
                    if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                    {
                        // Patched (see cmake/PatchedVst3Wrapper.cmake): applied below, in the order
                        // of the offsets; a host sending more queues than there are parameters has
                        // the surplus applied at once.
                        if (blockParameterChanges.size() < blockParameterChanges.capacity())
                            blockParameterChanges.push_back ({ param, change->offsetSamples,
                                                               comPluginInstance->findCacheIndexForParamID (vstParamID),
                                                               (float) change->value });
                        else
                            setValueAndNotifyIfChanged (*param, (float) change->value);
                    }
                }
            }
        }

        std::sort (blockParameterChanges.begin(), blockParameterChanges.end(), [] (const auto& a, const auto& b)
        {
            return a.offsetSamples != b.offsetSamples ? a.offsetSamples < b.offsetSamples
                                                      : a.listIndex < b.listIndex;
        });

        for (const auto& change : blockParameterChanges)
            setValueAndNotifyIfChanged (*change.parameter, change.value);
    }
]==])

# Replaces `from` by `to` in the wrapper's text; stops when `from` is not there exactly once.
function(plenvox_patch_wrapper from to)
    string(FIND "${plenvox_wrapper}" "${from}" found)
    string(FIND "${plenvox_wrapper}" "${from}" foundLast REVERSE)
    if(found EQUAL -1)
        message(FATAL_ERROR "The text to patch was not found in ${PLENVOX_JUCE_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}:\n${from}")
    endif()
    if(NOT found EQUAL foundLast)
        message(FATAL_ERROR "The text to patch is there more than once in ${PLENVOX_JUCE_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" patched "${plenvox_wrapper}")
    set(plenvox_wrapper "${patched}" PARENT_SCOPE)
endfunction()

plenvox_patch_wrapper("${plenvox_trusting}" "${plenvox_checking}")
plenvox_patch_wrapper("${plenvox_reading_any}" "${plenvox_reading_ours}")
plenvox_patch_wrapper("${plenvox_constructing}" "${plenvox_constructing_with_scratch}")
plenvox_patch_wrapper("${plenvox_members}" "${plenvox_members_with_scratch}")
plenvox_patch_wrapper("${plenvox_changes_begin}" "${plenvox_changes_begin_collecting}")
plenvox_patch_wrapper("${plenvox_changes_applied_by_queue}" "${plenvox_changes_applied_by_offset}")

file(WRITE "${CMAKE_BINARY_DIR}/juce_VST3_Wrapper.cpp.patched" "${plenvox_wrapper}")
file(COPY_FILE "${CMAKE_BINARY_DIR}/juce_VST3_Wrapper.cpp.patched" "${PLENVOX_PATCHED_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}"
     ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PLENVOX_JUCE_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}")

# The VST3 bundle compiles the copy: its wrapper source, and every header of the module it
# includes by name, so that no header comes from both places.
get_target_property(plenvox_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM plenvox_vst3_sources REPLACE "^${PLENVOX_JUCE_CLIENT_MODULE}/" "${PLENVOX_PATCHED_CLIENT_MODULE}/"
     OUTPUT_VARIABLE plenvox_patched_sources)
if(plenvox_patched_sources STREQUAL plenvox_vst3_sources)
    message(FATAL_ERROR "The VST3 wrapper's sources are not where expected: ${plenvox_vst3_sources}")
endif()
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${plenvox_patched_sources}")
target_include_directories(Plenvox_VST3 BEFORE PRIVATE "${PLENVOX_PATCHED_MODULES}")
