#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/ZindravelAudioProcessor.h"
#include "ui/UiTestHelpers.h"
#include "ui/ZindravelAudioProcessorEditor.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

// A processor prepared at 44.1 kHz with an editor open on it, no window. The test process
// runs with HOME and ZINDRAVEL_SLICE_DIR in a temporary folder (see EditorTestMain.cpp); the
// global settings file is removed before each editor opens, so no test sees another's last file.
class EditorFixture : public testing::Test
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        forgetGlobalSettings();
        processor.prepareToPlay (sampleRate, blockSize);
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        pump (0); // deliver anything the editor posted, so it finds no editor
    }

    void openEditor()
    {
        editor = std::make_unique<ZindravelAudioProcessorEditor> (processor);
    }

    void closeEditor() { editor.reset(); }

    static void forgetGlobalSettings()
    {
        ZindravelAudioProcessorEditor::getSettingsFileOptions().getDefaultFile().deleteFile();
    }

    // Runs the message loop: posted calls, timers, asynchronous updates.
    static void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Runs every message posted so far (a triggerClick's, for one): messages are delivered in
    // order, so once a marker posted now has run, so have they.
    static bool deliverPostedMessages (int timeoutMs = 5000)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
        return pumpUntil ([delivered] { return delivered->load(); }, timeoutMs);
    }

    // Pumps until the condition holds or the time is up; true when it held.
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            pump (5);
        }
        return true;
    }

    void set (const char* id, float plainValue)
    {
        auto* p = processor.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float get (const char* id) const
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void runBlock()
    {
        juce::AudioBuffer<float> out (2, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (out, midi);
    }

    // Clicks (a few samples at 0.9) every `clickSpacing` samples over silence, so onsets and
    // slice bounds fall at known places.
    static juce::AudioBuffer<float> clickTrack (int numSamples, int clickSpacing, int channels = 1)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        buffer.clear();
        for (int ch = 0; ch < channels; ++ch)
            for (int start = 0; start < numSamples; start += clickSpacing)
                for (int i = start; i < juce::jmin (numSamples, start + 32); ++i)
                    buffer.setSample (ch, i, 0.9f * (1.0f - (float) (i - start) / 32.0f));
        return buffer;
    }

    // A quiet sine: audible waveform, no onsets.
    static juce::AudioBuffer<float> sine (int numSamples, double frequency = 220.0, int channels = 1)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
        return buffer;
    }

    // A folder of this test's own under the temporary HOME.
    static juce::File fixtureFolder()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                       .getChildFile ("fixtures")
                       .getChildFile (juce::String (info->test_suite_name()) + "_" + info->name())
                       .getNonexistentSibling (false);
        dir.createDirectory();
        return dir;
    }

    static juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& buffer,
                                double rate = sampleRate)
    {
        auto file = fixtureFolder().getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) buffer.getNumChannels(), 16, {}, 0));
        EXPECT_NE (writer, nullptr) << file.getFullPathName();
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    ZindravelAudioProcessor processor;
    std::unique_ptr<ZindravelAudioProcessorEditor> editor;
};
