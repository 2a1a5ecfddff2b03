// One rule decides a band's type wherever its six button parameters and its type parameter can
// disagree, and it is applied where the values arrive, never when the editor opens or closes:
// - every factory preset, loaded with the editor closed, plays bit for bit the same with the
//   editor never opened, open, and opened and closed twice, and plays the button that its file
//   stores lit;
// - a restored state with several buttons lit, or none, settles on the last lit one (or keeps
//   its type), and the editor changes nothing of it;
// - a host moving a type parameter moves the lit button, a host moving a button moves the type,
//   on the message thread or another one, with the editor open or closed;
// - the compare slot's stored values settle as a preset's do;
// - a host's stepped type lane, written from its own thread with the editor open, is never
//   written back with a type the host has left, and every block plays the host's last type.

#include "EditorRig.h"
#include "../eq/CaseName.h"

#include <PlenvoxBinaryData.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace plenvox::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::String buttonParameterId (int typeIndex, int section, int band)
{
    return bandId ((juce::String ("button_") + typeWords()[typeIndex] + "_").toRawUTF8(), section, band);
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

/** The type that a factory preset's file shows lit for a band: the last stored button that is
    on, as a radio group of the six keeps lit; -1 when the file lights none. */
int storedLitType (int position, int section, int band)
{
    const auto factory = juce::XmlDocument::parse (juce::String::fromUTF8 (PlenvoxBinaryData::factory_presets_xml,
                                                                          PlenvoxBinaryData::factory_presets_xmlSize));
    const auto* preset = factory->getChildElement (position - 1);
    int lit = -1;

    for (int i = 0; i < 6; ++i)
        if (preset->getDoubleAttribute (buttonParameterId (i, section, band)) >= 0.5)
            lit = i;

    return lit;
}

/** Every band: the type parameter names the one button parameter that is on. */
void expectOneLitButtonPerBandAtItsType (const ProcessorRig& rig)
{
    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
        {
            const auto type = juce::roundToInt (rig.get (bandId ("type_", s, b)));

            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (rig.get (buttonParameterId (i, s, b)), i == type ? 1.0f : 0.0f) << "band " << s << "_" << b << " " << typeWords()[i];
        }
}

/** With the editor open: every band's lit button is the type the band plays. */
void expectEditorShowsTheTypes (const EditorRig& rig)
{
    for (int s = 1; s <= 2; ++s)
        for (int b = 0; b < 3; ++b)
        {
            auto& buttons = rig.strip (s, b).typeButtons;
            const auto type = rig.processor->bandTypes.getPlayedTypeIndex ((s - 1) * 3 + b);

            for (int i = 0; i < 6; ++i)
                EXPECT_EQ (dynamic_cast<juce::Button*> (buttons.getChildComponent (i))->getToggleState(), i == type)
                    << "band " << s << "_" << b + 1 << " " << typeWords()[i];
        }
}

enum class EditorUse { never, open, openedAndClosedTwice };

struct Outcome
{
    std::vector<float> values;
    juce::AudioBuffer<float> output;
};

/** Prepares a processor, lets `arrive` give it its values with the editor closed, uses the
    editor as told, then records every parameter and the output for noise at +/-0.2. */
template <typename Arrive>
Outcome playWithEditor (EditorUse use, Arrive&& arrive, std::unique_ptr<EditorRig>& keep)
{
    keep = std::make_unique<EditorRig>();
    auto& rig = *keep;
    rig.prepare (sampleRate, blockSize);
    arrive (rig);
    pumpMessages();

    if (use == EditorUse::open)
    {
        rig.openEditor();
        pumpMessages();
        expectEditorShowsTheTypes (rig);
    }
    else if (use == EditorUse::openedAndClosedTwice)
    {
        for (int round = 0; round < 2; ++round)
        {
            rig.openEditor();
            pumpMessages();
            rig.closeEditor();
            pumpMessages();
        }
    }

    const auto input = makeNoise (2, blockSize * 6 + longestResponse (sampleRate) + blockSize * 8, 21, 0.2f);
    return { rig.allValues(), rig.run (input, blockSize) };
}

template <typename Arrive>
void expectTheEditorChangesNothing (Arrive&& arrive, std::unique_ptr<EditorRig>& neverOpened)
{
    std::unique_ptr<EditorRig> open, reopened;
    const auto reference = playWithEditor (EditorUse::never, arrive, neverOpened);
    const auto withEditor = playWithEditor (EditorUse::open, arrive, open);
    const auto afterEditor = playWithEditor (EditorUse::openedAndClosedTwice, arrive, reopened);

    EXPECT_EQ (withEditor.values, reference.values);
    EXPECT_EQ (afterEditor.values, reference.values);
    EXPECT_TRUE (identical (withEditor.output, reference.output)) << "output with the editor open";
    EXPECT_TRUE (identical (afterEditor.output, reference.output)) << "output after the editor was closed";
}

//==============================================================================
struct FactoryPresetCase
{
    std::string name;
    int position;
};

void PrintTo (const FactoryPresetCase& c, std::ostream* os) { *os << c.name; }

class FactoryPresetWithTheEditor : public ::testing::TestWithParam<FactoryPresetCase> {};

TEST_P (FactoryPresetWithTheEditor, SoundsTheSameWhetherTheEditorIsOpenedOrNotAndPlaysTheLitButtons)
{
    const auto position = GetParam().position;
    std::unique_ptr<EditorRig> rig;
    expectTheEditorChangesNothing ([position] (EditorRig& r) { r.processor->presetBank.loadPreset (position); }, rig);

    // What is heard is the button that the preset's author saw lit (the type parameter where the
    // file lights none), shown as the one lit button.
    const auto factory = juce::XmlDocument::parse (juce::String::fromUTF8 (PlenvoxBinaryData::factory_presets_xml,
                                                                          PlenvoxBinaryData::factory_presets_xmlSize));
    const auto* stored = factory->getChildElement (position - 1);

    for (int s = 1; s <= 2; ++s)
        for (int b = 1; b <= 3; ++b)
        {
            const auto lit = storedLitType (position, s, b);
            const auto storedType = stored->hasAttribute (bandId ("type_", s, b))
                                        ? juce::roundToInt (5.0 * stored->getDoubleAttribute (bandId ("type_", s, b)))
                                        : 0;
            EXPECT_EQ (rig->get (bandId ("type_", s, b)), (float) (lit >= 0 ? lit : storedType)) << "band " << s << "_" << b;
        }

    expectOneLitButtonPerBandAtItsType (*rig);
    expectPlaysAsAFreshProcessor (*rig, sampleRate, blockSize);
}

INSTANTIATE_TEST_SUITE_P (Factory, FactoryPresetWithTheEditor,
                          ::testing::Values (FactoryPresetCase { "placeholder", 1 },
                                             FactoryPresetCase { "airy", 2 },
                                             FactoryPresetCase { "just", 3 },
                                             FactoryPresetCase { "playOff", 4 },
                                             FactoryPresetCase { "nicePiano", 5 },
                                             FactoryPresetCase { "synthLifter", 6 },
                                             FactoryPresetCase { "vocalClarifier", 7 },
                                             FactoryPresetCase { "synthGrind", 8 }),
                          CaseName());

//==============================================================================
/** A saved state whose band 1_1 has B and S on with the type at MB, band 1_2 no button on with
    the type at MS, and band 2_3 LE on with the type at HE. */
juce::MemoryBlock stateWithButtonsApart()
{
    EditorRig source;
    source.set ("frequency_1_1", 8000.0f);
    source.set ("gain_1_1", 10.0f);
    source.set ("gain_1_2", -9.0f);
    source.set ("gain_2_3", 13.0f);
    const auto blob = source.saveState();
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

    const auto setValue = [&xml] (const juce::String& id, double value)
    {
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                child->setAttribute ("value", value);
    };

    for (int i = 0; i < 6; ++i)
    {
        setValue (buttonParameterId (i, 1, 1), typeWords()[i] == "B" || typeWords()[i] == "S" ? 1.0 : 0.0);
        setValue (buttonParameterId (i, 1, 2), 0.0);
    }

    setValue ("type_1_1", 2.0);
    setValue ("type_1_2", 3.0);
    setValue ("type_2_3", 5.0);

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

TEST (RestoredStateWithTheEditor, SeveralOrNoButtonsLitSettleOnRestoreAndTheEditorChangesNothing)
{
    const auto state = stateWithButtonsApart();
    std::unique_ptr<EditorRig> rig;
    expectTheEditorChangesNothing ([&state] (EditorRig& r) { r.restoreState (state); }, rig);

    // Several lit: the last of them; none lit: the type stands; one lit apart from the type: the
    // button. The sections were built with these types at the restore.
    EXPECT_EQ (rig->get ("type_1_1"), 4.0f); // S
    EXPECT_EQ (rig->get ("type_1_2"), 3.0f); // MS
    EXPECT_EQ (rig->get ("type_2_3"), 0.0f); // LE
    expectOneLitButtonPerBandAtItsType (*rig);

    const auto built = rig->processor->getCurrentTypeNames();
    EXPECT_EQ (built[0][0], "S");
    EXPECT_EQ (built[0][1], "MS");
    EXPECT_EQ (built[1][2], "LE");
    expectPlaysAsAFreshProcessor (*rig, sampleRate, blockSize);
}

//==============================================================================
struct HostMoveCase
{
    std::string name;
    const char* parameterId; // of band 1_2
    float plainValue;
    bool fromAnotherThread;
    const char* typeAfter;
    float typeBefore = 0.0f; // the band's settled type before the move: LE unless given
};

void PrintTo (const HostMoveCase& c, std::ostream* os) { *os << c.name; }

class HostMovesOneSide : public ::testing::TestWithParam<std::tuple<HostMoveCase, bool>> {};

TEST_P (HostMovesOneSide, TheOtherSideFollowsWithTheEditorOpenOrClosed)
{
    const auto& [c, editorOpen] = GetParam();
    EditorRig rig;
    rig.arrive ([&rig, &c = c]
    {
        rig.set ("gain_1_2", 11.0f);
        rig.set ("type_1_2", c.typeBefore);

        for (int i = 0; i < 6; ++i)
            rig.set (buttonParameterId (i, 1, 2), (float) i == c.typeBefore ? 1.0f : 0.0f);
    });
    rig.prepare (sampleRate, blockSize);
    rig.settle();

    if (editorOpen)
        rig.openEditor();

    if (c.fromAnotherThread)
        std::thread ([&rig, &c = c] { rig.set (c.parameterId, c.plainValue); }).join();
    else
        rig.set (c.parameterId, c.plainValue);

    rig.settle();       // the host's next blocks bring the other side in line
    pumpMessages (100); // and the editor shows it

    // What the host moved keeps the host's value; every other parameter of the band names the
    // type it plays.
    const auto typeAfter = typeWords().indexOf (c.typeAfter);
    EXPECT_EQ (rig.processor->bandTypes.getPlayedTypeIndex (1), typeAfter);
    EXPECT_EQ (rig.get ("type_1_2"), juce::String (c.parameterId) == "type_1_2" ? c.plainValue : (float) typeAfter);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rig.get (buttonParameterId (i, 1, 2)), buttonParameterId (i, 1, 2) == c.parameterId ? c.plainValue : (i == typeAfter ? 1.0f : 0.0f))
            << typeWords()[i];

    if (editorOpen)
    {
        expectEditorShowsTheTypes (rig);
        EXPECT_EQ (rig.strip (1, 1).typeButtons.getCurrentType(), c.typeAfter);
    }

    // Settled for good: nothing moves any more.
    const auto settled = rig.allValues();
    pumpMessages (100);
    EXPECT_EQ (rig.allValues(), settled);
    expectPlaysAsAFreshProcessor (rig, sampleRate, blockSize);
}

INSTANTIATE_TEST_SUITE_P (
    Moves, HostMovesOneSide,
    ::testing::Combine (::testing::Values (HostMoveCase { "typeMovesTheButtons", "type_1_2", 3.0f, false, "MS" },
                                           HostMoveCase { "buttonMovesTheType", "button_S_1_2", 1.0f, false, "S" },
                                           HostMoveCase { "litButtonSwitchedOffKeepsItsType", "button_LE_1_2", 0.0f, false, "LE" },
                                           HostMoveCase { "typeFromAnotherThread", "type_1_2", 5.0f, true, "HE" },
                                           HostMoveCase { "buttonFromAnotherThread", "button_B_1_2", 1.0f, true, "B" },
                                           // A button before the lit one in the row wins as well.
                                           HostMoveCase { "earlierButtonMovesTheType", "button_B_1_2", 1.0f, false, "B", 5.0f },
                                           HostMoveCase { "earlierButtonFromAnotherThread", "button_LE_1_2", 1.0f, true, "LE", 4.0f }),
                        ::testing::Bool()),
    [] (const auto& testCase)
    { return std::get<0> (testCase.param).name + (std::get<1> (testCase.param) ? "_editorOpen" : "_editorClosed"); });

//==============================================================================
TEST (CompareSlotArrival, AStoredLitButtonApartFromItsTypePlaysTheButton)
{
    EditorRig rig;
    rig.prepare (sampleRate, blockSize);
    rig.processor->compareSlot.keep();

    // The slot holds band 1_3 with MB lit and the type at HE's value, as an older build kept it.
    auto& stored = rig.processor->compareSlot.state;
    for (int i = 0; i < 6; ++i)
        stored.setAttribute (buttonParameterId (i, 1, 3), typeWords()[i] == "MB" ? 1.0 : 0.0);
    stored.setAttribute ("type_1_3", 1.0);

    rig.processor->compareSlot.swap();
    pumpMessages();

    EXPECT_EQ (rig.get ("type_1_3"), 2.0f);
    expectOneLitButtonPerBandAtItsType (rig);
}
//==============================================================================
/** What a host's type lane has written: its last type, the one before it and when it moved. The
    host's thread updates it just before each write. */
class HostTypeLaneRecord
{
public:
    using Clock = std::chrono::steady_clock;

    struct Moment
    {
        int type = 0, previousType = 0;
        Clock::time_point moved {};
    };

    void move (int type)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        moment = { type, moment.type, Clock::now() };
    }

    Moment now() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return moment;
    }

private:
    mutable std::mutex mutex;
    Moment moment;
};

// Set on the host's thread while it writes a parameter itself.
thread_local bool hostWritingOnThisThread = false;

/** Records every write the plug-in makes, on any thread, to one band's type and button
    parameters, with the host's lane as it stood then. The host's own writes are not recorded. */
class PluginWriteRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    struct Write
    {
        juce::String id;
        float value;
        HostTypeLaneRecord::Moment host;
        HostTypeLaneRecord::Clock::time_point at;
    };

    PluginWriteRecorder (const ProcessorRig& rigToWatch, int section, int band, const HostTypeLaneRecord& laneToRead)
        : lane (laneToRead)
    {
        watched.push_back (&rigToWatch.parameter (bandId ("type_", section, band)));

        for (int i = 0; i < 6; ++i)
            watched.push_back (&rigToWatch.parameter (buttonParameterId (i, section, band)));

        for (auto* p : watched)
            p->addListener (this);
    }

    ~PluginWriteRecorder() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    /** Writes that name a type other than the host's last: a type parameter at another type, a
        button of another type switched on, or the host's button switched off. A write that names
        the host's type before its last, made within a millisecond of the host's move, is the one
        a writer can make when the host moves between its check and its write; a write made for
        a type the host had left any longer ago counts. */
    std::vector<Write> stale() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<Write> found;

        for (const auto& w : writes)
        {
            const auto agrees = [&w] (int type)
            {
                if (w.id.startsWith ("type_"))
                    return juce::roundToInt (w.value * 5.0f) == type;

                const auto isTypesButton = w.id.startsWith (juce::String ("button_") + typeWords()[type] + "_");
                return isTypesButton == (w.value >= 0.5f);
            };

            const auto crossedTheMove = w.at - w.host.moved < std::chrono::milliseconds (1) && agrees (w.host.previousType);

            if (! agrees (w.host.type) && ! crossedTheMove)
                found.push_back (w);
        }

        return found;
    }

    int count() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) writes.size();
    }

private:
    void parameterValueChanged (int index, float value) override
    {
        if (hostWritingOnThisThread)
            return;

        const auto at = HostTypeLaneRecord::Clock::now();
        const auto host = lane.now();
        juce::String id;

        for (auto* p : watched)
            if (p->getParameterIndex() == index)
                id = p->paramID;

        const std::lock_guard<std::mutex> lock (mutex);
        writes.push_back ({ id, value, host, at });
    }

    void parameterGestureChanged (int, bool) override {}

    const HostTypeLaneRecord& lane;
    std::vector<juce::RangedAudioParameter*> watched;
    mutable std::mutex mutex;
    std::vector<Write> writes;
};

TEST (HostTypeLane, WithTheEditorOpenOnlyTheHostsTypeIsWrittenBackAndPlayed)
{
    constexpr int laneBlockSize = 64;
    constexpr int steps = 40;
    constexpr int blocksPerStep = 24;

    EditorRig rig;
    rig.set ("gain_1_2", 11.0f);
    rig.prepare (sampleRate, laneBlockSize);
    rig.openEditor();
    pumpMessages();

    HostTypeLaneRecord lane;
    std::atomic<bool> hostDone { false };
    std::atomic<int> blocksOffTheHostsType { 0 };
    const PluginWriteRecorder recorder (rig, 1, 2, lane);

    // The host's audio thread: a new type every 24 blocks of 64 samples (32 ms at 48 kHz), never
    // the one before, then blocks in real time while the message thread runs beside it.
    std::thread host ([&]
    {
        juce::AudioBuffer<float> block (2, laneBlockSize);
        SeededRandom random (91);
        int type = 0;

        for (int step = 0; step < steps; ++step)
        {
            type = (type + random.nextInt (1, 5)) % 6;
            lane.move (type);
            hostWritingOnThisThread = true;
            rig.set ("type_1_2", (float) type);
            hostWritingOnThisThread = false;

            for (int b = 0; b < blocksPerStep; ++b)
            {
                if (rig.processor->bandTypes.getPlayedTypeIndex (1) != type)
                    ++blocksOffTheHostsType;

                block.clear();
                rig.process (block);
                std::this_thread::sleep_for (std::chrono::microseconds (1333));
            }
        }

        hostDone = true;
    });

    while (! hostDone)
        pumpMessages (5);

    host.join();
    pumpMessages (100);

    for (const auto& w : recorder.stale())
        ADD_FAILURE() << "the plug-in wrote " << w.id << " = " << w.value << " while the host's type was "
                      << typeWords()[w.host.type];

    EXPECT_GT (recorder.count(), 0) << "the buttons never followed the host's type";
    EXPECT_EQ (blocksOffTheHostsType.load(), 0) << "blocks that played a type the host had left";
    EXPECT_EQ (juce::roundToInt (rig.get ("type_1_2")), lane.now().type);
    expectOneLitButtonPerBandAtItsType (rig);
    expectEditorShowsTheTypes (rig);
}
} // namespace
