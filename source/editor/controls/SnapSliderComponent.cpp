#include "editor/controls/SnapSliderComponent.h"

#include "editor/controls/ControlArtwork.h"
#include "editor/controls/SnapValueText.h"

#include <cmath>

namespace
{
    enum LabelMode
    {
        frequencyLabels = 1,
        gainLabels = 2
    };

    // The knob artwork's width as the framework builds it, measured once.
    int knobArtworkWidth()
    {
        static const int width = []
        {
            if (const auto root = juce::XmlDocument (ControlArtwork::knobSvg()).getDocumentElement())
                if (const auto drawable = juce::Drawable::createFromSVG (*root))
                    return drawable->getWidth();

            return 100; // the artwork's viewBox width
        }();

        return width;
    }
}

SnapSliderComponent::SnapSliderComponent (int mode, juce::Colour knobColour, juce::Colour valueTextColour,
                                          juce::Colour tickColour, float knobScale)
    : labelMode (mode),
      snapSlider (knobScale, knobColour, valueTextColour, tickColour)
{
    addAndMakeVisible (snapSlider);
    snapSlider.addListener (this);
    addAndMakeVisible (rightLabel);
    addAndMakeVisible (leftLabel);

    if (labelMode == frequencyLabels)
    {
        rightLabel.setText ("Hz", juce::dontSendNotification);
        rightLabel.setJustificationType (juce::Justification::centred);
    }
    else if (labelMode == gainLabels)
    {
        rightLabel.setText ("+", juce::dontSendNotification);
        rightLabel.setJustificationType (juce::Justification::centred);
        leftLabel.setText ("-", juce::dontSendNotification);
        leftLabel.setJustificationType (juce::Justification::centred);
    }
}

SnapSliderComponent::~SnapSliderComponent() = default;

void SnapSliderComponent::setValues (const juce::Array<float>& values)
{
    if (&values != &snapValues)
        snapValues = values;

    snapSlider.setValues (snapValues);

    // A new list replaces the buttons of the old one.
    for (auto* button : valueButtons)
        removeChildComponent (button);

    valueButtons.clear();

    for (const auto value : snapValues)
    {
        auto* button = valueButtons.add (std::make_unique<PushButton> (snapValueName (value)));
        button->setButtonText (snapValueShortText (value));

        // Invisible click targets over the labels the knob draws.
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        // A hidden button holding keyboard focus would turn a press of Return into a click on a
        // value nobody sees; the knob itself stays the keyboard's way in.
        button->setWantsKeyboardFocus (false);
        button->addListener (this);
        addAndMakeVisible (button);
    }

    resized();
}

float SnapSliderComponent::getArcRadius() const
{
    return snapSlider.getKnobScale() * 0.5f * (float) knobArtworkWidth();
}

float SnapSliderComponent::relativeButtonHeight (int count, float angleStep)
{
    if (count < 10)
        return 0.2f;

    // 1.5 times the gap d = (R / 2) * sqrt (2 * (1 - cos step)) between neighbouring points on a
    // circle of half the arc radius R, over the arc's diameter 2R: R cancels.
    return (float) (0.75 * std::abs (std::sin ((double) angleStep * 0.5)));
}

void SnapSliderComponent::resized()
{
    snapSlider.setBoundsRelative (0.0f, 0.0f, 1.0f, 1.0f);

    if (labelMode == frequencyLabels)
    {
        rightLabel.setBoundsRelative (0.8f, 0.0f, 0.2f, 0.2f);
    }
    else if (labelMode == gainLabels)
    {
        rightLabel.setBoundsRelative (0.8f, 0.05f, 0.2f, 0.2f);
        leftLabel.setBoundsRelative (0.0f, 0.05f, 0.2f, 0.2f);
    }

    const int count = valueButtons.size();

    if (count == 0)
        return;

    const auto& rotary = snapSlider.getRotaryParameters();
    const float step = count > 1 ? (rotary.endAngleRadians - rotary.startAngleRadians) / (float) (count - 1) : 0.0f;
    const float radius = getArcRadius();
    const float relativeHeight = relativeButtonHeight (count, step);

    const auto knob = snapSlider.getBounds();
    const auto centreX = (float) (knob.getX() + knob.getWidth() / 2);
    const auto centreY = (float) (knob.getY() + knob.getHeight() / 2);
    const auto height = (float) getHeight();

    float angle = rotary.startAngleRadians;

    for (auto* button : valueButtons)
    {
        const int measureHeight = (int) (height * relativeHeight);
        const auto buttonWidth = (float) button->getBestWidthForHeight (measureHeight);
        const float pointX = centreX + radius * std::sin (angle);
        const float pointY = centreY - radius * std::cos (angle);

        // Centred on the arc point; the rectangle is rounded to whole pixels as a whole.
        const juce::Rectangle<float> bounds (pointX - buttonWidth * 0.5f,
                                             pointY - relativeHeight * height * 0.5f,
                                             buttonWidth, relativeHeight * height);
        button->setBounds (bounds.toNearestInt());
        angle += std::abs (step);
    }

    orderButtons (juce::String (snapSlider.getValue()), nullptr);
}

void SnapSliderComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // An event that started in the knob, or that the knob handed back, is not the knob's to use.
    if (handingWheelToKnob || event.originalComponent == &snapSlider)
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    const juce::ScopedValueSetter<bool> handing (handingWheelToKnob, true);
    snapSlider.mouseWheelMove (event.getEventRelativeTo (&snapSlider), wheel);
}

void SnapSliderComponent::orderButtons (const juce::String& currentValueName, const juce::Button* behindKnob)
{
    // The current value's button goes directly behind the knob, so a click on that label grabs
    // the knob; the others come forward without taking keyboard focus.
    for (auto* button : valueButtons)
    {
        if (button == behindKnob || (behindKnob == nullptr && button->getName() == currentValueName))
            button->toBehind (&snapSlider);
        else
            button->toFront (false);
    }
}

void SnapSliderComponent::buttonClicked (juce::Button* button)
{
    snapSlider.setValue (button->getName().getDoubleValue(), juce::sendNotificationAsync);
    orderButtons ({}, button);
}

void SnapSliderComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &snapSlider)
        orderButtons (juce::String (snapSlider.getValue()), nullptr);
}
