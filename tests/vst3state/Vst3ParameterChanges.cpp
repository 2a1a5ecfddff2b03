/*
 * A host-side parameter change list and its queues whose reported counts can differ from what they
 * hold, counting every call so tests can bound what the plug-in reads.
 */
#include "Vst3ParameterChanges.h"

#include <cstring>

namespace plenvox::vst3test
{
using namespace Steinberg;

namespace
{
// Answers only FUnknown and the object's own interface id; any other id gives null and
// kNoInterface.
template <typename Interface>
tresult answerQuery (Interface* object, const TUID requested, const TUID own, void** obj)
{
    const auto is = [requested] (const TUID id) { return std::memcmp (requested, id, sizeof (TUID)) == 0; };
    *obj = is (FUnknown_iid) || is (own) ? object : nullptr;
    return *obj != nullptr ? kResultOk : kNoInterface;
}
} // namespace

Vst3ParameterChanges::Queue::Queue (Vst::ParamID idIn, Points pointsIn) : id (idIn), points (std::move (pointsIn)) {}

tresult PLUGIN_API Vst3ParameterChanges::Queue::queryInterface (const TUID requested, void** obj)
{
    return answerQuery (this, requested, Vst::IParamValueQueue_iid, obj);
}

int32 PLUGIN_API Vst3ParameterChanges::Queue::getPointCount()
{
    // A claimed count, once set, is reported instead of the number of points held.
    return claimedCount.value_or ((int32) points.size());
}

int32 Vst3ParameterChanges::Queue::getServedCount() const
{
    // With repeats and a claim, indices up to the claim are served by cycling; for example four
    // points claimed as 1000000 serve index 5 as point 1.
    return repeats && claimedCount.has_value() ? *claimedCount : (int32) points.size();
}

tresult PLUGIN_API Vst3ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    ++pointCalls;
    // The flag stays set once any call asks below zero or at or past the reported count, even when
    // the call then fails.
    askedOutsideCount = askedOutsideCount || index < 0 || index >= getPointCount();

    // The empty check also keeps the modulo below from dividing by zero.
    if (index < 0 || index >= getServedCount() || points.empty())
        return kResultFalse;

    const auto& point = points[(size_t) index % points.size()];
    sampleOffset = point.first;
    value = point.second;
    return kResultTrue;
}

tresult PLUGIN_API Vst3ParameterChanges::Queue::addPoint (int32, Vst::ParamValue, int32&)
{
    return kResultFalse;
}

tresult PLUGIN_API Vst3ParameterChanges::queryInterface (const TUID requested, void** obj)
{
    return answerQuery (this, requested, Vst::IParameterChanges_iid, obj);
}

int32 PLUGIN_API Vst3ParameterChanges::getParameterCount()
{
    return claimedCount.value_or ((int32) queues.size());
}

Vst::IParamValueQueue* PLUGIN_API Vst3ParameterChanges::getParameterData (int32 index)
{
    // Every call is counted, including those that return null.
    ++queueCalls;
    // Null past the held queues, even when the claimed count is larger.
    return index >= 0 && index < (int32) queues.size() ? &queues[(size_t) index] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API Vst3ParameterChanges::addParameterData (const Vst::ParamID&, int32&)
{
    return nullptr;
}
} // namespace plenvox::vst3test
