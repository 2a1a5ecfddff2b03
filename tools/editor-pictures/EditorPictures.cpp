// Writes pictures of the editor as a user sees it, for the documentation:
//     PlenvoxEditorPictures OUTPUT_FOLDER
// writes OUTPUT_FOLDER/editor.png (stereo output) and OUTPUT_FOLDER/editor-mono.png (the mono
// output arrangement). The processor is prepared at 48 kHz and set to a few band settings, so
// the picture shows lit type buttons and turned knobs rather than the defaults. It runs with a
// throw-away home folder, so the preset file it creates never reaches the user's.

#include "editor/ZeziruverezUzAudioProcessorEditor.h"
#include "processor/ZeziruverezUzAudioProcessor.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{
void set (ZeziruverezUzAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void selectType (ZeziruverezUzAudioProcessor& processor, int section, int band, const juce::String& type)
{
    const auto suffix = juce::String (section) + "_" + juce::String (band);
    const juce::StringArray types { "LE", "B", "MB", "MS", "S", "HE" };

    for (const auto& t : types)
        set (processor, "button_" + t + "_" + suffix, t == type ? 1.0f : 0.0f);

    set (processor, "type_" + suffix, (float) types.indexOf (type));
}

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

    const auto picture = [&outputFolder] (const juce::String& fileName, const juce::AudioChannelSet& channels)
    {
        ZeziruverezUzAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channels);
        layout.outputBuses.add (channels);

        if (! processor.setBusesLayout (layout))
            return false;

        selectType (processor, 1, 1, "HE");
        set (processor, "frequency_1_1", 12000.0f);
        set (processor, "gain_1_1", 4.0f);
        selectType (processor, 1, 2, "B");
        set (processor, "frequency_1_2", 1000.0f);
        set (processor, "gain_1_2", 8.0f);
        selectType (processor, 1, 3, "LE");
        set (processor, "frequency_1_3", 60.0f);
        set (processor, "gain_1_3", -4.0f);
        set (processor, "input_level", -6.0f);

        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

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
        ok = picture ("editor.png", juce::AudioChannelSet::stereo());
        ok = picture ("editor-mono.png", juce::AudioChannelSet::mono()) && ok;
    }

    home.deleteRecursively();

    return ok ? 0 : 1;
}
