# JUCE 7.0.5's VST3 wrapper (JuceVST3Component in juce_audio_plugin_client/VST3/
# juce_VST3_Wrapper.cpp) is compiled into our bundle, and nothing the framework exposes reaches
# the code below, so the VST3 bundle compiles a copy of the module with the changes below, and a
# copy of juce_audio_processors/format_types/juce_VST3Common.h, which only the wrapper includes.
# Made at configure time from the installed modules; a framework whose version or text differs
# stops the configuration, so that the patch is looked at again with every new version.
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
# no order in the last points at all. In the copy the points of the parameters whose changes play
# in order (changesPlayInOrder in source/processor/ParameterLayout.h: a band's type choice and
# switches) are applied one by one, merged in the order of the offsets, points at equal offsets in
# the order in which the wrapper lists the parameters to the host (a queue's own points in their
# order); every other parameter takes its queue's last point, as before. A point that leaves its
# parameter at the step where the queue's previous point put it (a switch's or a choice's step)
# changes nothing and is passed over without entering the merge, so a block costs little more for
# more points: a sample-accurate lane of a switch holds mostly such points. Each parameter still
# ends the block at its last point's value. The merge keeps one cursor per queue in a heap reserved
# for one queue per such parameter when the component is made, so the audio thread does not
# allocate; a host that sends more queues than that has the surplus's last points applied at
# once, as before.
#
# A malformed block of changes costs no more than a well-formed one: no more queues are read than
# the parameters the wrapper lists, and of a merged queue no more points than the offsets
# 0 ... numSamples a block's points can take (its first ones in turn, then its last one), reading
# stops at the first point the queue cannot give, a count below one reads nothing, and an offset
# outside the block counts at its nearer end. (A merge that read every point a queue claims would
# ask a queue claiming two billion points and serving three for every one of them, for seconds.)
#
# An allocation in every block. processAudio's remapping of the host's buffers
# (ClientBufferMapperData::getMappedBuffer in juce_VST3Common.h) copies each input bus's channel
# mapping, a vector, so every process() call allocates and frees once. The copy of the header
# refers to the mapping instead.
#
# The bypass switch's title. The wrapper adds its own bypass parameter (id "byps") titled
# "Bypass", beside our parameter of that name; the copy titles it "Master Bypass", so that a host's
# list of parameters tells the two apart. Its id and behaviour are unchanged.

set(PLENVOX_JUCE_CLIENT_MODULE "${PLENVOX_JUCE_MODULES}/juce_audio_plugin_client")
set(PLENVOX_PATCHED_MODULES "${CMAKE_BINARY_DIR}/patched-juce-modules")
set(PLENVOX_PATCHED_CLIENT_MODULE "${PLENVOX_PATCHED_MODULES}/juce_audio_plugin_client")
set(PLENVOX_VST3_WRAPPER "VST3/juce_VST3_Wrapper.cpp")
set(PLENVOX_VST3_COMMON "juce_audio_processors/format_types/juce_VST3Common.h")

if(NOT JUCE_VERSION VERSION_EQUAL "7.0.5")
    message(FATAL_ERROR "cmake/PatchedVst3Wrapper.cmake patches JUCE 7.0.5's VST3 wrapper; this is JUCE ${JUCE_VERSION}: "
                        "check whether the state trailer is still trusted, whether a block's parameter changes are "
                        "still applied out of the order of their offsets, whether process() still allocates and "
                        "whether the format's bypass switch is still titled \"Bypass\", and update or drop the patch")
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

set(plenvox_including_common [==[
#include <juce_audio_processors/format_types/juce_VST3Common.h>
]==])
set(plenvox_including_patched_common [==[
// Patched (see cmake/PatchedVst3Wrapper.cmake): the copy of the header made beside this copy of
// the module, and which of the processor's parameters have their changes applied in order.
#include "../../juce_audio_processors/format_types/juce_VST3Common.h"
#include "processor/ParameterLayout.h"
]==])

set(plenvox_titling_bypass [==[
            ownedBypassParameter.reset (new AudioParameterBool ("byps", "Bypass", false));
]==])
set(plenvox_titling_master_bypass [==[
            // Patched (see cmake/PatchedVst3Wrapper.cmake): a title of its own beside the
            // processor's "Bypass".
            ownedBypassParameter.reset (new AudioParameterBool ("byps", "Master Bypass", false));
]==])

set(plenvox_constructing [==[
        comPluginInstance = VSTComSmartPtr<JuceAudioProcessor> { new JuceAudioProcessor (pluginInstance) };
]==])
set(plenvox_constructing_with_scratch [==[
        comPluginInstance = VSTComSmartPtr<JuceAudioProcessor> { new JuceAudioProcessor (pluginInstance) };

        // Patched (see cmake/PatchedVst3Wrapper.cmake): which parameters have their points merged
        // in the order of their offsets, and room for one queue of each, so that
        // processParameterChanges never allocates.
        for (auto* parameter : pluginInstance->getParameters())
            parameterChangesPlayInOrder.push_back (::changesPlayInOrder (*parameter));

        blockParameterQueues.reserve ((size_t) std::count (parameterChangesPlayInOrder.begin(),
                                                           parameterChangesPlayInOrder.end(), true));
]==])

set(plenvox_members [==[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;
]==])
set(plenvox_members_with_scratch [==[
    MidiBuffer midiBuffer;
    ClientBufferMapper bufferMapper;

    // Patched (see cmake/PatchedVst3Wrapper.cmake): by the processor's parameter index, whether
    // the parameter's points are merged in the order of their offsets; the block's queues of such
    // parameters whose points are still to be applied, a heap by their next point.
    std::vector<bool> parameterChangesPlayInOrder;
    std::vector<OrderedParameterQueue> blockParameterQueues;
]==])

set(plenvox_passing_block_size [==[
            processParameterChanges (*data.inputParameterChanges);
]==])
set(plenvox_passing_block_size_patched [==[
            processParameterChanges (*data.inputParameterChanges, data.numSamples);
]==])

set(plenvox_changes_begin [==[
    void processParameterChanges (Vst::IParameterChanges& paramChanges)
    {
        jassert (pluginInstance != nullptr);
]==])
set(plenvox_changes_begin_in_order [==[
    // Patched (see cmake/PatchedVst3Wrapper.cmake): a host's queue of one parameter's points in a
    // block, read point by point: its first points in turn, then its last one, `numToRead` in all
    // at most. Its parameter's place in the wrapper's list orders points at equal offsets.
    struct OrderedParameterQueue
    {
        // Reads the next point that moves the parameter, its offset brought into the block; false
        // at the first point that the queue cannot give, and once all have been read. A point that
        // leaves the parameter at the step where the queue's previous point (or, for the first,
        // the parameter itself) puts it changes nothing, and is passed over: only the queue's own
        // points set the parameter in the block.
        bool readNextPoint (Steinberg::int32 blockEnd)
        {
            while (numRead < numToRead)
            {
                const auto index = numRead + 1 < numToRead ? numRead : numPoints - 1;
                ++numRead;

                Steinberg::int32 offset = 0;
                Vst::ParamValue pointValue = 0.0;

                if (queue->getPoint (index, offset, pointValue) != kResultTrue)
                    return false;

                const auto pointStep = stepOf ((float) pointValue);

                if (pointStep == step)
                    continue;

                step = pointStep;
                offsetSamples = jlimit ((Steinberg::int32) 0, blockEnd, offset);
                value = (float) pointValue;
                return true;
            }

            return false;
        }

        // The value the parameter takes from a normalised one, after its own rounding to its
        // steps (a switch's or a choice's).
        float stepOf (float normalised) const
        {
            return ranged != nullptr ? ranged->convertFrom0to1 (normalised) : normalised;
        }

        // Whether this queue's next point comes after the other's.
        bool comesAfter (const OrderedParameterQueue& other) const noexcept
        {
            if (offsetSamples != other.offsetSamples)
                return offsetSamples > other.offsetSamples;

            if (listIndex != other.listIndex)
                return listIndex > other.listIndex;

            return queueIndex > other.queueIndex;
        }

        Vst::IParamValueQueue* queue = nullptr;
        AudioProcessorParameter* parameter = nullptr;
        const RangedAudioParameter* ranged = nullptr; // the parameter, when it has a range
        int listIndex = 0;
        Steinberg::int32 queueIndex = 0, numPoints = 0, numToRead = 0, numRead = 0;
        Steinberg::int32 offsetSamples = 0;
        float value = 0.0f, step = 0.0f;
    };

    void processParameterChanges (Vst::IParameterChanges& paramChanges, Steinberg::int32 numSamples)
    {
        jassert (pluginInstance != nullptr);
]==])

set(plenvox_counting_changes [==[
        const auto numParamsChanged = paramChanges.getParameterCount();
]==])
set(plenvox_counting_changes_bounded [==[
        // A well-formed host sends at most one queue per parameter, and at most one point per
        // offset 0 ... numSamples in a queue: no more is read.
        const auto blockEnd = jlimit ((Steinberg::int32) 0, std::numeric_limits<Steinberg::int32>::max() - 1, numSamples);
        auto maxQueues = comPluginInstance->getParamIDs().size();
       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        maxQueues += 16 * Vst::kCountCtrlNumber;
       #endif
        const auto numParamsChanged = jmin (paramChanges.getParameterCount(), (Steinberg::int32) maxQueues);

        blockParameterQueues.clear();
]==])

set(plenvox_counting_points [==[
                const auto numPoints  = paramQueue->getPointCount();
]==])
set(plenvox_counting_points_bounded [==[
                const auto numPoints  = paramQueue->getPointCount();

                if (numPoints <= 0)
                    continue;
]==])

set(plenvox_reading_midi_points [==[
                    for (Steinberg::int32 point = 0; point < numPoints; ++point)
                    {
                        if (const auto change = getPointFromQueue (paramQueue, point))
                            addParameterChangeToMidiBuffer (change->offsetSamples, vstParamID, change->value);
                    }
]==])
set(plenvox_reading_midi_points_bounded [==[
                    for (Steinberg::int32 point = 0; point < jmin (numPoints, blockEnd + 1); ++point)
                    {
                        const auto change = getPointFromQueue (paramQueue, point);

                        if (! change)
                            break;

                        addParameterChangeToMidiBuffer (change->offsetSamples, vstParamID, change->value);
                    }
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
set(plenvox_changes_applied_in_order [==[
                if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                {
                    const auto index = param->getParameterIndex();

                    if (isPositiveAndBelow (index, (int) parameterChangesPlayInOrder.size())
                        && parameterChangesPlayInOrder[(size_t) index]
                        && blockParameterQueues.size() < blockParameterQueues.capacity())
                    {
                        OrderedParameterQueue queue;
                        queue.queue = paramQueue;
                        queue.parameter = param;
                        queue.ranged = dynamic_cast<const RangedAudioParameter*> (param);
                        queue.listIndex = index;
                        queue.queueIndex = i;
                        queue.numPoints = numPoints;
                        queue.numToRead = jmin (numPoints, blockEnd + 1);
                        queue.step = queue.stepOf (param->getValue());

                        if (queue.readNextPoint (blockEnd))
                            blockParameterQueues.push_back (queue);
                    }
                    else if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
                    {
                        setValueAndNotifyIfChanged (*param, (float) change->value);
                    }
                }
            }
        }

        const auto comesAfter = [] (const OrderedParameterQueue& a, const OrderedParameterQueue& b) { return a.comesAfter (b); };
        std::make_heap (blockParameterQueues.begin(), blockParameterQueues.end(), comesAfter);

        while (! blockParameterQueues.empty())
        {
            std::pop_heap (blockParameterQueues.begin(), blockParameterQueues.end(), comesAfter);
            auto& queue = blockParameterQueues.back();
            setValueAndNotifyIfChanged (*queue.parameter, queue.value);

            if (queue.readNextPoint (blockEnd))
                std::push_heap (blockParameterQueues.begin(), blockParameterQueues.end(), comesAfter);
            else
                blockParameterQueues.pop_back();
        }
    }
]==])

# The header's remapping of the host's buffers, which copies each input bus's mapping.
set(plenvox_copying_mapping [==[
            const auto mapping = map[busIndex];
]==])
set(plenvox_referring_to_mapping [==[
            // Patched (see cmake/PatchedVst3Wrapper.cmake): a copy of the mapping allocates.
            const auto& mapping = map[busIndex];
]==])

# Replaces `from` by `to` in the text held in the variable `text` (read from `file`); stops when
# `from` is not there exactly once.
function(plenvox_patch_text text file from to)
    string(FIND "${${text}}" "${from}" found)
    string(FIND "${${text}}" "${from}" foundLast REVERSE)
    if(found EQUAL -1)
        message(FATAL_ERROR "The text to patch was not found in ${file}:\n${from}")
    endif()
    if(NOT found EQUAL foundLast)
        message(FATAL_ERROR "The text to patch is there more than once in ${file}:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" patched "${${text}}")
    set(${text} "${patched}" PARENT_SCOPE)
endfunction()

set(plenvox_wrapper_file "${PLENVOX_JUCE_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_trusting}" "${plenvox_checking}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_reading_any}" "${plenvox_reading_ours}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_including_common}" "${plenvox_including_patched_common}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_titling_bypass}" "${plenvox_titling_master_bypass}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_constructing}" "${plenvox_constructing_with_scratch}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_members}" "${plenvox_members_with_scratch}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_passing_block_size}" "${plenvox_passing_block_size_patched}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_changes_begin}" "${plenvox_changes_begin_in_order}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_counting_changes}" "${plenvox_counting_changes_bounded}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_counting_points}" "${plenvox_counting_points_bounded}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_reading_midi_points}" "${plenvox_reading_midi_points_bounded}")
plenvox_patch_text(plenvox_wrapper "${plenvox_wrapper_file}" "${plenvox_changes_applied_by_queue}" "${plenvox_changes_applied_in_order}")

set(plenvox_common_file "${PLENVOX_JUCE_MODULES}/${PLENVOX_VST3_COMMON}")
file(READ "${plenvox_common_file}" plenvox_common)
string(REPLACE "\r\n" "\n" plenvox_common "${plenvox_common}")
plenvox_patch_text(plenvox_common "${plenvox_common_file}" "${plenvox_copying_mapping}" "${plenvox_referring_to_mapping}")

file(WRITE "${CMAKE_BINARY_DIR}/juce_VST3_Wrapper.cpp.patched" "${plenvox_wrapper}")
file(COPY_FILE "${CMAKE_BINARY_DIR}/juce_VST3_Wrapper.cpp.patched" "${PLENVOX_PATCHED_CLIENT_MODULE}/${PLENVOX_VST3_WRAPPER}"
     ONLY_IF_DIFFERENT)
file(WRITE "${CMAKE_BINARY_DIR}/juce_VST3Common.h.patched" "${plenvox_common}")
file(MAKE_DIRECTORY "${PLENVOX_PATCHED_MODULES}/juce_audio_processors/format_types")
file(COPY_FILE "${CMAKE_BINARY_DIR}/juce_VST3Common.h.patched" "${PLENVOX_PATCHED_MODULES}/${PLENVOX_VST3_COMMON}"
     ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${plenvox_wrapper_file}" "${plenvox_common_file}")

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
