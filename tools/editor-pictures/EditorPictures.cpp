// Writes pictures of the editor as a user sees it, for the documentation:
//     PlenvoxEditorPictures OUTPUT_FOLDER
// writes OUTPUT_FOLDER/editor.png (stereo output) and OUTPUT_FOLDER/editor-mono.png (the mono
// output arrangement), both with every parameter at its default, as a new instance opens after a
// prepare at 48 kHz, and OUTPUT_FOLDER/editor-before-prepare.png, the stereo editor of an
// instance that has not been prepared yet (a host that opens the window before it activates the
// plug-in, or the Standalone without a working audio device). It runs with a throw-away home
// folder, so the preset file it creates never reaches the user's.

#include "editor/ZeziruverezUzAudioProcessorEditor.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: PlenvoxEditorPictures OUTPUT_FOLDER\n";
        return 2;
    }

    const auto outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    auto home = juce::File::createTempFile ("plenvox-pictures-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto picture = [&outputFolder] (const juce::String& fileName, const juce::AudioChannelSet& channels, bool prepared)
    {
        ZeziruverezUzAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);

        if (! processor.setBusesLayout (layout))
            return false;

        if (prepared)
        {
            processor.setRateAndBufferSizeDetails (48000.0, 512);
            processor.prepareToPlay (48000.0, 512);
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        const auto file = outputFolder.getChildFile (fileName);
        const auto written = writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), file);
        editor.reset();

        if (! written)
            std::cerr << "could not write " << file.getFullPathName() << "\n";

        return written;
    };

    auto ok = false;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        outputFolder.createDirectory();
        ok = picture ("editor.png", juce::AudioChannelSet::stereo(), true);
        ok = picture ("editor-mono.png", juce::AudioChannelSet::mono(), true) && ok;
        ok = picture ("editor-before-prepare.png", juce::AudioChannelSet::stereo(), false) && ok;
    }

    home.deleteRecursively();

    return ok ? 0 : 1;
}
