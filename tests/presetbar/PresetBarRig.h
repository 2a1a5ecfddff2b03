#pragma once

// A preset bar over the plug-in's own processor, with HOME pointed at a throw-away folder so
// that the processor's preset file is a temporary one, and a second processor instance that
// shares that file the way two plug-ins in one host do.

#include "PresetTestSupport.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"
#include "helpers/LitButtonRule.h"

#include "editor/panels/StateComponent.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace plenvox::test
{
/** The button of an alert or dialog that shows `text`; nullptr when it has none. */
inline juce::TextButton* findButton (juce::AlertWindow& alert, const juce::String& text)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

/** Lets posted notifications (the list's asynchronous changes, clicks) arrive. */
inline void deliverMessages()
{
    for (int i = 0; i < 3; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** Puts the bar on screen, as the editor is, where a display can be reached: only a bar that is
    showing tells the user why an edit failed. False where there is no display. */
inline bool showOnScreen (state::StateComponent& bar)
{
    if (! hasDisplay())
        return false;

    installHostLikeXErrorHandler();
    bar.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    bar.setVisible (true);
    deliverMessages();
    return bar.isShowing();
}

/** The title and reason of the bar's failure alert, or "(no alert)". */
inline juce::String alertText (state::StateComponent& bar)
{
    auto* alert = bar.getFailureAlert();
    return alert == nullptr ? juce::String ("(no alert)") : alert->getName() + ": " + alert->getDescription();
}

/** Closes the bar's failure alert as its OK button does. */
inline void closeAlert (state::StateComponent& bar)
{
    if (auto* alert = bar.getFailureAlert())
    {
        alert->exitModalState (1);
        deliverMessages();
    }
}

/** The presets' names in a preset document, in list order. */
inline juce::StringArray namesIn (const juce::XmlElement& root)
{
    juce::StringArray names;

    for (auto* preset : root.getChildIterator())
        names.add (preset->getStringAttribute ("presetName"));

    return names;
}

/** What another instance's user does through that instance's bar, in a table of cases. */
using OtherBarEdit = std::function<void (state::StateComponent& otherBar)>;

/** Picks item `id` in the other bar and clicks its Delete. */
inline OtherBarEdit deleteAt (int id)
{
    return [id] (state::StateComponent& otherBar)
    {
        otherBar.getPresetBox().setSelectedId (id, juce::sendNotificationSync);
        otherBar.getDeleteButton().triggerClick();
        deliverMessages();
    };
}

/** Saves the other bar's current values under `name`. */
inline OtherBarEdit saveNamed (const juce::String& name)
{
    return [name] (state::StateComponent& otherBar) { otherBar.saveWithName (name); };
}

/** The name of the preset that a host state saved now names ("" for none). */
inline juce::String presetNamedByState (ZeziruverezUzAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->getStringAttribute ("presetName") : "(no state)";
}

class PresetBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        bar.reset();
        other.reset();
        processor.reset();
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    }

    /** Builds the processor (which writes the factory file when there is none) and opens the bar. */
    void open()
    {
        if (processor == nullptr)
            processor = std::make_unique<ZeziruverezUzAudioProcessor>();

        bar = std::make_unique<state::StateComponent> (processor->parameters, processor->compareSlot, processor->presetBank);
        bar->setBounds (0, 0, 800, 30);
    }

    /** Ends the bar and both instances and removes the preset folder: the next case of a table
        starts as a new user. */
    void startOver()
    {
        bar.reset();
        other.reset();
        processor.reset();
        ASSERT_TRUE (presetsFile().getParentDirectory().deleteRecursively());
    }

    ZeziruverezUzAudioProcessor& secondInstance()
    {
        if (other == nullptr)
            other = std::make_unique<ZeziruverezUzAudioProcessor>();
        return *other;
    }

    juce::File presetsFile() const
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Trevik/Plenvox/presets.xml");
    }

    /** A pick in the list as the user makes it: reported to the bar first, then the attachment. */
    void pick (int id)
    {
        bar->getPresetBox().setSelectedId (id, juce::sendNotificationSync);
        deliverMessages();
    }

    juce::AudioProcessorParameter& parameter (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float value (const juce::String& id) const { return parameter (id).getValue(); }

    void set (const juce::String& id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    std::vector<float> values() const
    {
        std::vector<float> all;
        for (auto* p : processor->getParameters())
            all.push_back (p->getValue());
        return all;
    }

    std::vector<juce::String> shownNames() const
    {
        std::vector<juce::String> names;
        auto& box = bar->getPresetBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            names.push_back (box.getItemText (i));
        return names;
    }

    /** The preset file's children, as the file holds them now. */
    std::unique_ptr<juce::XmlElement> readFile() const { return juce::XmlDocument::parse (presetsFile()); }

    /** Writes a preset file of `count` presets: the factory eight, then "User 9" ... */
    void writePresetFileWith (int count)
    {
        juce::XmlElement root ("PRESETS");
        const auto factory = juce::XmlDocument::parse (presetsFile());

        for (int i = 0; i < count; ++i)
        {
            auto* preset = root.createNewChildElement ("preset" + juce::String (i + 1));

            if (factory != nullptr && i < factory->getNumChildElements())
                *preset = *factory->getChildElement (i);
            else
                preset->setAttribute ("gain_1_1", juce::String (0.01 * i)),
                preset->setAttribute ("presetName", "User " + juce::String (i + 1));
        }

        ASSERT_TRUE (writePresetFile (root, presetsFile()));
    }

    TemporaryFolder home;
    juce::String previousHome;
    std::unique_ptr<ZeziruverezUzAudioProcessor> processor, other;
    std::unique_ptr<state::StateComponent> bar;
};

/** Checks that the processor holds the documented values of a factory preset, each band at
    the type of its lit button. */
inline void expectFactoryValues (const std::function<float (const juce::String&)>& source, int position)
{
    const auto& preset = documentedFactoryPresets().at ((size_t) position - 1);
    const auto stored = [&preset] (const juce::String& id) { return (double) preset.valueOf (id).getFloatValue(); };

    for (const auto& [id, text] : preset.attributes)
    {
        if (id != "presetName")
        {
            EXPECT_NEAR (source (id), (float) settledStoredValue (id, stored), 1.0e-6f) << preset.tag << " " << id;
        }
    }
}

/** The normalised value of the int parameter `preset` (0 to 100) for item `id` of `count`:
    the item's position as a fraction of the list, on the parameter's whole steps. */
inline float presetValueOf (int id, int count)
{
    return (float) juce::roundToInt (100.0 * (id - 1) / (count - 1)) / 100.0f;
}
}
