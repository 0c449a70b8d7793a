#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

#include "PitchPreserveResult.h"

// Background job behind pitch preserve: stretches a private copy of the unstretched
// sample offline with Rubber Band, keeping its pitch, and posts the stretched buffer.
class PitchPreserveThread : public juce::Thread
{
public:
    using PostFunction = std::function<void (PitchPreserveResult)>;
    using Delivery = std::function<void (ZindravelAudioProcessorEditor&, PitchPreserveResult&)>;
    using ExitCheck = std::function<bool()>;

    static constexpr int blockFrames = 8192;
    static constexpr double minTimeRatio = 0.25;
    static constexpr double maxTimeRatio = 4.0;

    PitchPreserveThread (int jobId,
                         juce::Component::SafePointer<ZindravelAudioProcessorEditor> owner,
                         juce::AudioBuffer<float> sourceAudio,
                         double sampleRate,
                         double timeRatio,
                         float sourceBpm,
                         float targetBpm,
                         unsigned int sampleGeneration,
                         PostFunction post);
    ~PitchPreserveThread() override;

    void run() override;

    // Posts through the message thread; the delivery runs only while the owner lives.
    static PostFunction postToMessageThread (Delivery deliver);
    static void deliverIfOwnerAlive (PitchPreserveResult& result, const Delivery& deliver);

    // The stretch itself: output r times as long as the source, r the ratio clamped to
    // [0.25, 4]. Empty when the source is empty, the rate not above 0 or the output would be
    // too long for a buffer; nothing when shouldExit turned true at one of its checks (after
    // every block of both passes and while waiting for the last output).
    static std::optional<juce::AudioBuffer<float>> stretch (const juce::AudioBuffer<float>& source,
                                                            double sampleRate,
                                                            double timeRatio,
                                                            const ExitCheck& shouldExit);

    static double clampTimeRatio (double ratio) noexcept;

    const int jobId;
    const juce::Component::SafePointer<ZindravelAudioProcessorEditor> owner;
    const juce::AudioBuffer<float> sourceAudio;
    const double sampleRate;
    const double timeRatio;
    const float sourceBpm;
    const float targetBpm;
    const unsigned int sampleGeneration;

protected:
    // Every point where the job may stop; tests override it to stop at a chosen one.
    virtual bool exitRequested();

private:
    PostFunction post;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchPreserveThread)
};
