// A host's parameter changes for one block, as IAudioProcessor::process takes them: the queues in
// the order the host lists them. Each side can claim more than it holds, as a faulty host does,
// and counts what the plug-in asks of it.
#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <optional>
#include <utility>
#include <vector>

namespace plenvox::vst3test
{
class Vst3ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    using Points = std::vector<std::pair<Steinberg::int32, double>>; // sample offset, normalised value

    // One parameter's points in the block.
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Queue (Steinberg::Vst::ParamID id, Points points);

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** obj) override;

        // Lives in the test's containers: counting references would change nothing.
        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override;
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override;

        // getPointCount reports this instead of the number of points held.
        void claimPointCount (Steinberg::int32 count) { claimedCount = count; }

        // getPoint serves every index below the claimed count, repeating the points held.
        void repeatPointsToClaim() { repeats = true; }

        // The points, to be changed in place between blocks.
        Points& getPoints() { return points; }

        // How many points getPoint serves: indices 0 up to this one, excluded.
        Steinberg::int32 getServedCount() const;

        // How often getPoint was called, and whether it was ever asked for an index outside the
        // claimed count.
        long long getPointCalls() const { return pointCalls; }
        bool wasAskedOutsideItsCount() const { return askedOutsideCount; }

    private:
        Steinberg::Vst::ParamID id;
        Points points;
        std::optional<Steinberg::int32> claimedCount;
        bool repeats = false;
        long long pointCalls = 0;
        bool askedOutsideCount = false;
    };

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID requested, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override;

    // getParameterCount reports this instead of the number of queues held.
    void claimQueueCount (Steinberg::int32 count) { claimedCount = count; }

    // How often getParameterData was called.
    long long getQueueCalls() const { return queueCalls; }

    std::vector<Queue> queues;

private:
    std::optional<Steinberg::int32> claimedCount;
    long long queueCalls = 0;
};
} // namespace plenvox::vst3test
