#include "editor/panels/TypePushButtons.h"

#include "editor/controls/SvgDrawable.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <PlenvoxBinaryData.h>

const std::array<const char*, TypePushButtons::numTypes> TypePushButtons::typeNames { "LE", "B", "MB", "MS", "S", "HE" };

namespace
{
// The artwork of each type, in button order: a frame and the type's curve in pure white, which
// becomes grey on a button that is off and green on the lit one.
const std::array<std::pair<const char*, int>, TypePushButtons::numTypes> artwork {
    std::pair<const char*, int> { PlenvoxBinaryData::typebuttonle_svg, PlenvoxBinaryData::typebuttonle_svgSize },
    { PlenvoxBinaryData::typebuttonb_svg, PlenvoxBinaryData::typebuttonb_svgSize },
    { PlenvoxBinaryData::typebuttonmb_svg, PlenvoxBinaryData::typebuttonmb_svgSize },
    { PlenvoxBinaryData::typebuttonms_svg, PlenvoxBinaryData::typebuttonms_svgSize },
    { PlenvoxBinaryData::typebuttons_svg, PlenvoxBinaryData::typebuttons_svgSize },
    { PlenvoxBinaryData::typebuttonhe_svg, PlenvoxBinaryData::typebuttonhe_svgSize },
};

// Counts a user's click for as long as it runs, however deeply the radio group nests the
// notifications of the buttons it switches.
struct UserClick
{
    explicit UserClick (int& depthToCount) : depth (depthToCount) { ++depth; }
    ~UserClick() { --depth; }
    int& depth;
};
} // namespace

//==============================================================================
TypePushButtons::TypeButton::TypeButton (const juce::String& typeName, int& clickDepth)
    : juce::DrawableButton (typeName, juce::DrawableButton::ImageFitted), userClicks (clickDepth)
{
}

void TypePushButtons::TypeButton::mouseDown (const juce::MouseEvent& e)
{
    const UserClick click (userClicks);
    juce::DrawableButton::mouseDown (e);
}

void TypePushButtons::TypeButton::mouseUp (const juce::MouseEvent& e)
{
    const UserClick click (userClicks);
    juce::DrawableButton::mouseUp (e);
}

void TypePushButtons::TypeButton::handleCommandMessage (int commandId)
{
    const UserClick click (userClicks);
    juce::DrawableButton::handleCommandMessage (commandId);
}

//==============================================================================
TypePushButtons::TypePushButtons (ZeziruverezUzAudioProcessor& processorToUse, int sectionNumberToUse, int bandIndexToUse)
    : processor (processorToUse),
      parameters (processorToUse.parameters),
      sectionNumber (sectionNumberToUse),
      bandIndex (bandIndexToUse),
      bandNumberText (juce::String (bandIndexToUse + 1))
{
    // The parameters tell one story before the buttons read them: whatever a host changed
    // since the last pass is settled now, so a band never has several buttons on here, and the
    // radio group below switches nothing. Opening the editor writes no parameter.
    processor.bandTypes.settlePending();

    // Each button takes its parameter's state from its attachment before this panel listens, so
    // the first states reach no handler.
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = *buttons[i];
        button.setClickingTogglesState (true);
        button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        attachments[i] = std::make_unique<ButtonAttachment> (parameters, bandParameterId ((juce::String ("button_") + typeNames[i] + "_").toRawUTF8()), button);
        addAndMakeVisible (button);
        button.addListener (this);
    }

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        const auto svg = juce::String::fromUTF8 (artwork[i].first, artwork[i].second);
        const auto on = createDrawableFromSvg (svg, juce::Colours::white, palette[1], 1.0f);
        const auto off = createDrawableFromSvg (svg, juce::Colours::white, palette[0], 1.0f);
        buttons[i]->setEdgeIndent (1);
        buttons[i]->setImages (off.get(), off.get(), off.get(), off.get(), on.get(), on.get(), on.get(), on.get());
    }

    // Should a host have set a second button on meanwhile (on another thread), joining the group
    // switches all but the last off; the processor settles the type from those writes, so the
    // panel itself writes nothing here.
    for (auto* button : buttons)
        button->setRadioGroupId (radioGroupId, juce::sendNotification);

    constructing = false;

    // The selection is the lit button, or with none lit (only ever for a moment) the type the
    // band plays.
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (bandParameterId ("type_")));
    currentType = type->getCurrentChoiceName();

    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]->getToggleState())
            currentType = typeNames[i];

    setSize (120, 40);
}

TypePushButtons::~TypePushButtons()
{
    setLookAndFeel (nullptr);
}

juce::String TypePushButtons::bandParameterId (const char* prefix) const
{
    return prefix + juce::String (sectionNumber) + "_" + bandNumberText;
}

void TypePushButtons::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);
}

void TypePushButtons::resized()
{
    // Four columns, two rows: B, MB, MS, S on top; LE and HE below at the ends, one pixel lower.
    const auto a = getWidth() / 4;
    const auto r = getHeight() / 2;

    buttonB.setBounds (0, 0, a, r);
    buttonMB.setBounds (a, 0, a, r);
    buttonMS.setBounds (2 * a, 0, a, r);
    buttonS.setBounds (3 * a, 0, a, r);
    buttonLE.setBounds (0, r + 1, a, r);
    buttonHE.setBounds (3 * a, r + 1, a, r);
}

void TypePushButtons::buttonClicked (juce::Button* button)
{
    const auto index = (int) std::distance (buttons.begin(), std::find (buttons.begin(), buttons.end(), button));

    if (index >= numTypes)
        return;

    if (constructing)
        return; // the group's set-up, not a selection

    // A button going off is only the first half of a selection (the lit one goes off before the
    // new one comes on) or a band's parameters being brought in line: it selects nothing, so it
    // neither asks the band for its type nor writes it back as the band's.
    if (! button->getToggleState())
        return;

    if (userClickDepth > 0)
        select (index);
    else
        currentType = typeNames[(size_t) index]; // a parameter moved: the processor plays it already
}

void TypePushButtons::select (int typeIndex)
{
    currentType = typeNames[(size_t) typeIndex];

    const auto frequency = (double) parameters.getRawParameterValue (bandParameterId ("frequency_"))->load();
    const auto gain = (double) parameters.getRawParameterValue (bandParameterId ("gain_"))->load();
    processor.requestBandResponse (sectionNumber, bandIndex, currentType, frequency, gain, BandRequestKind::direct);

    if (auto* type = parameters.getParameter (bandParameterId ("type_")))
        type->setValueNotifyingHost (type->convertTo0to1 ((float) typeIndex));
}
