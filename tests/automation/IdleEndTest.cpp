// When the host has run no block for a while, the message thread writes the band parameters that
// follow a move, as the audio thread would have, and ends every wait for a lane's answer: no lane
// plays while no block runs. A block can start while it does so, and then the host plays its lanes
// again: the waits go on, so the host setting a lane back after the plug-in's write chooses
// nothing. Without a block meanwhile, the same set-back, made after the pause, is a choice.
//
// The host holds a lane on band 1_2's type at LE and turns its "Type S" switch on (S plays); then
// it runs no block, and the message thread writes the type S. The block that starts during that
// write is started on another thread, as the host's audio thread would.

#include "../eq/CaseName.h"
#include "helpers/ProcessorRig.h"
#include "helpers/SimulatedHost.h"

#include <optional>
#include <ostream>
#include <thread>

using namespace plenvox::test;

namespace
{
struct IdleEndCase
{
    const char* name;
    bool blockStartsDuringTheWrite;
    const char* plays; // after the host sets its type lane back to LE
};

void PrintTo (const IdleEndCase& c, std::ostream* os) { *os << c.name; }

/** Starts a block on another thread while the plug-in writes a parameter, once. */
class BlockStartDuringWrite : private juce::AudioProcessorListener
{
public:
    BlockStartDuringWrite (const ProcessorRig& rigToUse, const juce::String& parameterId)
        : rig (rigToUse), index (rig.parameter (parameterId).getParameterIndex())
    {
        rig.processor->addListener (this);
    }

    ~BlockStartDuringWrite() override { rig.processor->removeListener (this); }

    bool started = false;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
    {
        if (parameterIndex != index || started)
            return;

        started = true;
        std::thread ([this] { rig.startNextBlock(); }).join();
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    const ProcessorRig& rig;
    const int index;
};

class IdleEnd : public ::testing::TestWithParam<IdleEndCase> {};

TEST_P (IdleEnd, KeepsTheWaitsOfABlockThatStartsMeanwhile)
{
    const auto& c = GetParam();
    ProcessorRig rig;
    auto& sync = rig.processor->bandTypes;
    SimulatedHost host (*rig.processor);
    host.setLane ("type_1_2", 0.0f); // LE, as the parameter starts: nothing to send

    const auto runBlock = [&]
    {
        host.beforeBlock();
        rig.startNextBlock();
    };

    for (int i = 0; i < 4; ++i)
        runBlock();

    host.write ("button_S_1_2", 1.0f);
    ASSERT_EQ (sync.getPlayedTypeIndex (1), 4) << "the switch plays S";

    // The host runs no more blocks.
    sync.settlePending();
    juce::Thread::sleep ((int) BandTypeSync::idleAudioMs + 50);

    {
        std::optional<BlockStartDuringWrite> blockStart;

        if (c.blockStartsDuringTheWrite)
            blockStart.emplace (rig, "type_1_2");

        sync.settlePending();
        ASSERT_EQ (rig.get ("type_1_2"), 4.0f) << "the message thread has written the type S";
        ASSERT_EQ (c.blockStartsDuringTheWrite, blockStart.has_value() && blockStart->started);
    }

    // The host learned the write and sets its lane back before its next block.
    runBlock();
    EXPECT_EQ (juce::String (BandTypeSync::typeNames[(size_t) sync.getPlayedTypeIndex (1)]), juce::String (c.plays));
}

INSTANTIATE_TEST_SUITE_P (Automation, IdleEnd,
                          ::testing::Values (IdleEndCase { "ABlockStartsDuringTheWrite", true, "S" },
                                             IdleEndCase { "NoBlockStartsMeanwhile", false, "LE" }),
                          CaseName());
} // namespace
