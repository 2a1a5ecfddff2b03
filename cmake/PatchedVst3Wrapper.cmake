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
# The order of a block's parameter changes. processParameterChanges applies only the last point of
# each of the host's queues, queue by queue, and drops the points' sample offsets. Two moves of one
# band in one block (a type lane's move at one offset, a type button's at a later one) then play in
# the order in which the host lists its queues, not in the order of time, and the earlier move can
# win; a host that also ends every queue with a point at the block's end (Ardour 7.3 does) leaves
# no order in the last points at all. In the copy every point of every queue is applied, merged in
# the order of the offsets, points at equal offsets in the order in which the wrapper lists the
# parameters to the host (a queue's own points in their order); a point that leaves its parameter
# as it is changes nothing, as before, and each parameter still ends the block at its last point's
# value. The merge keeps one cursor per queue in a heap reserved for one queue per parameter when
# the component is made, so the audio thread does not allocate; a host that sends more queues than
# that has the surplus's last points applied at once, as before.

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

        // Patched (see cmake/PatchedVst3Wrapper.cmake): room for one queue per parameter, so that
        // processParameterChanges never allocates.
        blockParameterQueues.reserve ((size_t) comPluginInstance->getParamIDs().size());
]==])

set(plenvox_members [==[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;
]==])
set(plenvox_members_with_scratch [==[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;

    // Patched (see cmake/PatchedVst3Wrapper.cmake): the block's queues whose points are still to
    // be applied, a heap by their next point.
    std::vector<BlockParameterQueue> blockParameterQueues;
]==])

set(plenvox_changes_begin [==[
    void processParameterChanges (Vst::IParameterChanges& paramChanges)
    {
        jassert (pluginInstance != nullptr);
]==])
set(plenvox_changes_begin_collecting [==[
    // Patched (see cmake/PatchedVst3Wrapper.cmake): a host's queue of one parameter's points in a
    // block, read point by point; its place in the wrapper's list of parameters orders points at
    // equal offsets.
    struct BlockParameterQueue
    {
        // Reads the next point that the queue gives; false when there is none.
        bool readNextPoint()
        {
            while (nextPoint < numPoints)
            {
                Steinberg::int32 offset = 0;
                Vst::ParamValue pointValue = 0.0;

                if (queue->getPoint (nextPoint++, offset, pointValue) == kResultTrue)
                {
                    offsetSamples = offset;
                    value = (float) pointValue;
                    return true;
                }
            }

            return false;
        }

        // Whether this queue's next point comes after the other's.
        bool comesAfter (const BlockParameterQueue& other) const noexcept
        {
            if (offsetSamples != other.offsetSamples)
                return offsetSamples > other.offsetSamples;

            if (listIndex != other.listIndex)
                return listIndex > other.listIndex;

            return queueIndex > other.queueIndex;
        }

        Vst::IParamValueQueue* queue = nullptr;
        AudioProcessorParameter* parameter = nullptr;
        int listIndex = 0;
        Steinberg::int32 queueIndex = 0, numPoints = 0, nextPoint = 0;
        Steinberg::int32 offsetSamples = 0;
        float value = 0.0f;
    };

    void processParameterChanges (Vst::IParameterChanges& paramChanges)
    {
        jassert (pluginInstance != nullptr);

        blockParameterQueues.clear();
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
                if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                {
                    // Patched (see cmake/PatchedVst3Wrapper.cmake): the queue's points are applied
                    // below, merged with the other queues' points in the order of their offsets.
                    if (blockParameterQueues.size() < blockParameterQueues.capacity())
                    {
                        BlockParameterQueue queue;
                        queue.queue = paramQueue;
                        queue.parameter = param;
                        queue.listIndex = comPluginInstance->findCacheIndexForParamID (vstParamID);
                        queue.queueIndex = i;
                        queue.numPoints = numPoints;

                        if (queue.readNextPoint())
                            blockParameterQueues.push_back (queue);
                    }
                    else if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
                    {
                        setValueAndNotifyIfChanged (*param, (float) change->value);
                    }
                }
            }
        }

        const auto comesAfter = [] (const BlockParameterQueue& a, const BlockParameterQueue& b) { return a.comesAfter (b); };
        std::make_heap (blockParameterQueues.begin(), blockParameterQueues.end(), comesAfter);

        while (! blockParameterQueues.empty())
        {
            std::pop_heap (blockParameterQueues.begin(), blockParameterQueues.end(), comesAfter);
            auto& queue = blockParameterQueues.back();
            setValueAndNotifyIfChanged (*queue.parameter, queue.value);

            if (queue.readNextPoint())
                std::push_heap (blockParameterQueues.begin(), blockParameterQueues.end(), comesAfter);
            else
                blockParameterQueues.pop_back();
        }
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
