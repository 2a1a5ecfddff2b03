// Controls destroyed while their value pop-up is open: the pop-up is drawn with the control's own
// look-and-feel and is destroyed inside juce::Slider's destructor, so that look-and-feel must
// still exist then. Run under AddressSanitizer these catch a pop-up outliving it.

#include "editor/controls/KnobSlider.h"
#include "editor/controls/LinearSlider.h"
#include "editor/controls/PushButton.h"
#include "editor/controls/SnapSliderComponent.h"

#include "helpers/HasDisplay.h"
#include "helpers/HostLikeXErrorHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
    // Builds a left-button press at the slider's centre and hands it straight to mouseDown rather
    // than through a window, so it also works for a control with no desktop peer; with pop-up
    // display enabled, this press is what opens the value pop-up that the tests then fetch.
    void press (juce::Slider& slider)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto at = slider.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        slider.mouseDown (juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation,
                                            juce::MouseInputSource::defaultRotation,
                                            juce::MouseInputSource::defaultTiltX,
                                            juce::MouseInputSource::defaultTiltY,
                                            &slider, &slider, now, at, now, 1, false));
    }

    // Sees the pop-up go and notes whether the look-and-feel it draws with still existed then:
    // the pop-up holds it weakly, so once it is gone the pop-up falls back to another one.
    struct PopupWatcher : juce::ComponentListener
    {
        explicit PopupWatcher (const juce::LookAndFeel* controlsOwn) : expected (controlsOwn) {}

        void componentBeingDeleted (juce::Component& popup) override
        {
            deleted = true;
            // Compared by address at deletion time, because after this callback the pop-up no
            // longer exists and can't be asked again.
            drawnWithItsOwnLookAndFeel = &popup.getLookAndFeel() == expected;
        }

        // Only ever compared by address and never dereferenced, so it does no harm if the object
        // it names is gone.
        const juce::LookAndFeel* expected;
        bool deleted = false, drawnWithItsOwnLookAndFeel = false;
    };

    struct Control
    {
        const char* name;
        // Returns the component that owns the slider and writes the slider to press through the
        // reference; for the snap knob these differ, because the slider is a member of the
        // returned component.
        std::function<std::unique_ptr<juce::Component> (juce::Slider*&)> make;
    };

    const Control controls[] = {
        { "fader", [] (juce::Slider*& slider)
          {
              auto fader = std::make_unique<LinearSlider>();
              fader->setNormalisableRange ({ -96.0, 12.0, 0.1, 4.0 });
              slider = fader.get();
              return std::unique_ptr<juce::Component> (std::move (fader));
          } },
        { "trim knob", [] (juce::Slider*& slider)
          {
              auto knob = std::make_unique<KnobSlider>();
              knob->setRange (-6.0, 6.0, 0.1);
              slider = knob.get();
              return std::unique_ptr<juce::Component> (std::move (knob));
          } },
        { "snap knob", [] (juce::Slider*& slider)
          {
              auto knob = std::make_unique<SnapSliderComponent> (1, juce::Colours::black, juce::Colours::green,
                                                                 juce::Colours::transparentBlack, 0.9f);
              knob->setValues ({ 6000.0f, 8000.0f, 12000.0f, 16000.0f });
              knob->snapSlider.setRange (6000.0, 16000.0, 1.0);
              // This pointer is valid only while the returned component lives, since it points at
              // a member of it.
              slider = &knob->snapSlider;
              return std::unique_ptr<juce::Component> (std::move (knob));
          } },
    };
}

TEST (ControlLifetime, DestroyedWithItsPopupOpenInAParent)
{
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        // A fresh parent for each control, declared before the component so that an early ASSERT
        // return destroys the component first.
        juce::Component parent;
        parent.setSize (300, 300);

        juce::Slider* slider = nullptr;
        auto component = control.make (slider);
        parent.addAndMakeVisible (*component);
        component->setBounds (20, 20, 150, 150);
        // Giving a parent makes the pop-up a child of it, a sibling of the control, rather than a
        // desktop window; the 2000 ms timeout keeps it open for the rest of the test.
        slider->setPopupDisplayEnabled (true, true, &parent, 2000);

        press (*slider);
        auto* popup = slider->getCurrentPopupDisplay();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getParentComponent(), &parent);

        // Attached only after the pop-up exists, and it must still exist when that pop-up is
        // deleted, which happens inside the reset below.
        PopupWatcher watcher (&slider->getLookAndFeel());
        popup->addComponentListener (&watcher);

        // Destroying the control destroys its slider, whose destructor deletes the pop-up and so
        // calls the watcher before reset returns.
        component.reset();
        // Before the reset the parent held two children, the control and its pop-up, so zero shows
        // the pop-up was removed as well.
        EXPECT_EQ (parent.getNumChildComponents(), 0) << "the pop-up went with its control";
        EXPECT_TRUE (watcher.deleted);
        EXPECT_TRUE (watcher.drawnWithItsOwnLookAndFeel) << "its look-and-feel outlived the pop-up";
    }
}

TEST (ControlLifetime, DestroyedWithItsPopupOpenOnTheDesktop)
{
    PLENVOX_SKIP_WITHOUT_DISPLAY();

    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        juce::Slider* slider = nullptr;
        auto component = control.make (slider);
        component->setBounds (20, 20, 150, 150);
        // Installed before addToDesktop creates the native window.
        plenvox::test::installHostLikeXErrorHandler();
        component->addToDesktop (0);
        component->setVisible (true);
        // With no parent the pop-up becomes its own desktop component, which the count check after
        // the press relies on.
        slider->setPopupDisplayEnabled (true, true, nullptr, 2000);

        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        press (*slider);
        auto* popup = slider->getCurrentPopupDisplay();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore + 1);

        PopupWatcher watcher (&slider->getLookAndFeel());
        popup->addComponentListener (&watcher);

        component.reset();
        EXPECT_TRUE (watcher.deleted);
        EXPECT_TRUE (watcher.drawnWithItsOwnLookAndFeel) << "its look-and-feel outlived the pop-up";
        // The count before the press already includes the control's own window; after the reset
        // both that window and the pop-up's are gone, leaving one fewer than before.
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore - 1);
    }
}

