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
} // namespace

//==============================================================================
TypePushButtons::TypePushButtons (ZeziruverezUzAudioProcessor& processorToUse, int sectionNumberToUse, int bandIndexToUse)
    : processor (processorToUse),
      parameters (processorToUse.parameters),
      sectionNumber (sectionNumberToUse),
      bandIndex (bandIndexToUse),
      bandSlot ((sectionNumberToUse - 1) * 3 + bandIndexToUse),
      bandNumberText (juce::String (bandIndexToUse + 1))
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = *buttons[i];
        const auto svg = juce::String::fromUTF8 (artwork[i].first, artwork[i].second);
        const auto on = createDrawableFromSvg (svg, juce::Colours::white, palette[1], 1.0f);
        const auto off = createDrawableFromSvg (svg, juce::Colours::white, palette[0], 1.0f);

        // A click toggles the button for the moment; showing the played type sets it right.
        button.setClickingTogglesState (true);
        button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
        button.setEdgeIndent (1);
        button.setImages (off.get(), off.get(), off.get(), off.get(), on.get(), on.get(), on.get(), on.get());
        addAndMakeVisible (button);
        button.addListener (this);
    }

    processor.bandTypes.addListener (this);
    showPlayedType();

    setSize (120, 40);
}

TypePushButtons::~TypePushButtons()
{
    processor.bandTypes.removeListener (this);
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

    // Only a user's click reaches here: nothing else clicks or notifies these buttons.
    const auto frequency = (double) parameters.getRawParameterValue (bandParameterId ("frequency_"))->load();
    const auto gain = (double) parameters.getRawParameterValue (bandParameterId ("gain_"))->load();
    processor.requestBandResponse (sectionNumber, bandIndex, typeNames[(size_t) index], frequency, gain, BandRequestKind::direct);
    processor.bandTypes.selectByUser (bandSlot, index); // which tells this panel to show it
}

void TypePushButtons::showPlayedType()
{
    const auto played = processor.bandTypes.getPlayedTypeIndex (bandSlot);
    currentType = typeNames[(size_t) played];

    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState ((int) i == played, juce::dontSendNotification);
}
