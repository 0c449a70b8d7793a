#include <gtest/gtest.h>

#include "EngineFixtures.h"

using namespace engine_fixtures;
using PlayMode = SliceEngine::PlayMode;
using VoiceState = SliceEngine::VoiceState;
using EnvelopeState = SliceEngine::EnvelopeState;

//==============================================================================
TEST (SliceEngineRange, SliceSampleRangeAtItsEdges)
{
    const struct
    {
        int n;
        float a, b;
        int lo, top, length;
    } cases[] = {
        { 100, 0.0f, 1.0f, 0, 100, 100 },
        { 100, 0.25f, 0.5f, 25, 50, 25 },
        { 100, 0.5f, 0.5f, 50, 51, 1 },   // empty slice still reads one sample
        { 100, 1.0f, 1.0f, 99, 100, 1 },  // lo clamped to the last sample
        { 100, -0.1f, 0.1f, 0, 10, 20 },  // lo clamped to 0, length unclamped
        { 100, 0.9f, 1.5f, 90, 100, 60 }, // top clamped to N
        { 10, 0.25f, 0.26f, 2, 3, 1 },    // truncation toward zero
    };

    for (const auto& c : cases)
    {
        const auto [lo, top] = SliceEngine::sliceSampleRange (c.n, c.a, c.b);
        EXPECT_EQ (lo, c.lo) << c.n << " " << c.a << " " << c.b;
        EXPECT_EQ (top, c.top) << c.n << " " << c.a << " " << c.b;
        EXPECT_EQ (SliceEngine::sliceLength (c.n, c.a, c.b), c.length) << c.n << " " << c.a << " " << c.b;
    }
}

//==============================================================================
TEST (SliceEnginePositions, SetSlicePointsCleansAndSpacesTheList)
{
    const struct
    {
        const char* name;
        int sampleLength; // 0 = no sample
        std::vector<float> input, expected;
    } cases[] = {
        { "one value is ignored", 0, { 0.5f }, { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f } },
        { "clamp, sort, dedupe, add 0", 0, { 0.5f, 0.5f, 2.0f }, { 0.0f, 0.5f, 1.0f } },
        { "adds the final 1", 0, { 0.0f, 0.3f }, { 0.0f, 0.3f, 1.0f } },
        { "no sample keeps close values", 0, { 0.0f, 0.01f, 0.02f, 1.0f }, { 0.0f, 0.01f, 0.02f, 1.0f } },
        { "one second: 50 ms gaps", 44100, { 0.0f, 0.03f, 0.06f, 0.5f, 0.97f, 1.0f }, { 0.0f, 0.06f, 0.5f, 1.0f } },
        { "under 50 ms: one slice", 2000, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }, { 0.0f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        SliceEngine engine;

        if (c.sampleLength > 0)
            loadAt (engine, makeDc (c.sampleLength), 44100.0, 0.03f);

        engine.setSlicePoints (c.input);
        const auto points = engine.getSlicePoints();
        ASSERT_EQ (points.size(), c.expected.size()) << c.name;

        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_FLOAT_EQ (points[i], c.expected[i]) << c.name << " at " << i;

        EXPECT_EQ (engine.numSlices, (int) points.size() - 1) << c.name;
    }
}

TEST (SliceEnginePositions, EvenSlicesAndSliceCount)
{
    SliceEngine engine;
    engine.setEvenSlices (0);
    EXPECT_EQ (engine.getSlicePoints(), (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ (engine.numSlices, 1);

    engine.setEvenSlices (3);
    EXPECT_EQ (engine.getSlicePoints(), (std::vector<float> { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f }));

    // The same count keeps a hand-made list; another count re-slices evenly.
    engine.setSlicePoints ({ 0.0f, 0.1f, 0.7f, 1.0f });
    engine.setNumSlices (3);
    EXPECT_EQ (engine.getSlicePoints(), (std::vector<float> { 0.0f, 0.1f, 0.7f, 1.0f }));
    engine.setNumSlices (-5);
    EXPECT_EQ (engine.getSlicePoints(), (std::vector<float> { 0.0f, 1.0f }));
}

TEST (SliceEnginePositions, SetSlicePointLimits)
{
    SliceEngine engine; // nine points
    engine.setSlicePoint (2, 1.5f);
    EXPECT_FLOAT_EQ (engine.getSlicePoints()[2], 1.0f);
    engine.setSlicePoint (3, -1.0f);
    EXPECT_FLOAT_EQ (engine.getSlicePoints()[3], 0.0f);

    const auto before = engine.getSlicePoints();
    engine.setSlicePoint (99, 0.2f);
    engine.setSlicePoint (9, 0.2f);
    engine.setSlicePoint (-1, 0.2f);
    EXPECT_EQ (engine.getSlicePoints(), before);
    EXPECT_EQ (engine.numSlices, 8);
}

TEST (SliceEnginePositions, FewerSlicesClampTheCurrentSliceAndRefitTheVoice)
{
    SliceEngine engine;
    loadAt (engine, makeRamp (1000), 1000.0, 0.005f);
    engine.triggerSlice (7, false);
    render (engine, 10);

    // Even slicing leaves a voice whose slice no longer exists alone.
    engine.setEvenSlices (4);
    EXPECT_EQ (engine.currentSlice, 7);
    EXPECT_FLOAT_EQ (engine.voice.start, 0.875f);

    // A whole list installed with fewer slices moves it to the last one.
    engine.setSlicePoints ({ 0.0f, 0.5f, 1.0f });
    EXPECT_EQ (engine.currentSlice, 1);
    EXPECT_FLOAT_EQ (engine.voice.start, 0.5f);
    EXPECT_FLOAT_EQ (engine.voice.end, 1.0f);
}

TEST (SliceEnginePositions, DraggedMarkerClampsOrBouncesTheVoice)
{
    for (const auto mode : { PlayMode::looping, PlayMode::pingpong })
    {
        SliceEngine engine;
        loadAt (engine, makeRamp (100), 1000.0, 0.005f);
        engine.setEvenSlices (4);
        engine.setPlayMode (mode);
        engine.triggerSlice (1, false);
        render (engine, 15);
        ASSERT_DOUBLE_EQ (engine.voice.position, 40.0);
        ASSERT_TRUE (engine.fadingVoices.empty());

        engine.setSlicePoint (2, 0.35f); // slice end moves from 50 to 35, behind the voice

        EXPECT_DOUBLE_EQ (engine.voice.position, 34.0);
        EXPECT_FLOAT_EQ (engine.voice.end, 0.35f);

        if (mode == PlayMode::pingpong)
        {
            EXPECT_TRUE (engine.voice.reverse);
            EXPECT_EQ (engine.voice.state, VoiceState::fadeIn);
            EXPECT_EQ (engine.fadingVoices.size(), 1u);
        }
        else
        {
            EXPECT_FALSE (engine.voice.reverse);
            EXPECT_TRUE (engine.fadingVoices.empty());
        }
    }
}

//==============================================================================
TEST (SliceEngineBuffers, ReplacingAudioKeepsTheBufferObjects)
{
    SliceEngine engine;
    const auto* play = &engine.playBuffer;
    const auto* original = &engine.originalBuffer;

    loadAt (engine, makeRamp (100, 2), 22050.0, 0.01f);
    engine.setPlayBufferStretched (true);
    engine.triggerSlice (0, false);

    engine.loadBuffer (makeDc (50, { 0.5f }), 48000.0);
    EXPECT_EQ (&engine.playBuffer, play);
    EXPECT_EQ (&engine.originalBuffer, original);
    EXPECT_EQ (engine.playBuffer.getNumSamples(), 50);
    EXPECT_EQ (engine.playBuffer.getNumChannels(), 1);
    EXPECT_EQ (engine.originalBuffer.getSample (0, 49), 0.5f);
    EXPECT_EQ (engine.fileSampleRate, 48000.0);
    EXPECT_FALSE (engine.playBufferStretched);
    EXPECT_FALSE (engine.isPlaying());

    // The stretch replaces only the copy that plays; the original comes back on request.
    engine.triggerSlice (0, false);
    engine.setPlayBuffer (makeRamp (80));
    EXPECT_EQ (&engine.playBuffer, play);
    EXPECT_EQ (engine.playBuffer.getNumSamples(), 80);
    EXPECT_EQ (engine.playBuffer.getSample (0, 79), 79.0f);
    EXPECT_EQ (engine.originalBuffer.getNumSamples(), 50);
    EXPECT_EQ (engine.fileSampleRate, 48000.0);
    EXPECT_FALSE (engine.isPlaying());

    engine.restoreOriginalBuffer();
    EXPECT_EQ (&engine.playBuffer, play);
    EXPECT_EQ (engine.playBuffer.getNumSamples(), 50);
    EXPECT_EQ (engine.playBuffer.getSample (0, 10), 0.5f);
}

TEST (SliceEngineBuffers, EmptyPlayBufferChangesNothingAndAnEmptySampleIsSilence)
{
    SliceEngine fresh;
    fresh.restoreOriginalBuffer();
    fresh.setPlayBuffer ({});
    EXPECT_EQ (fresh.playBuffer.getNumSamples(), 0);

    const auto heads = fresh.getPlayheads();
    EXPECT_FALSE (heads.mainPlaying);
    EXPECT_FALSE (heads.fadingActive);
    EXPECT_EQ (heads.mainPosition, 0.0f);
    EXPECT_EQ (heads.fadingPosition, 0.0f);

    fresh.triggerSlice (0, false); // no sample: nothing starts
    EXPECT_FALSE (fresh.isPlaying());
    EXPECT_EQ (peak (render (fresh, 64)), 0.0f);

    SliceEngine loaded;
    loadAt (loaded, makeRamp (100), 1000.0, 0.005f);
    loaded.triggerSlice (2, false);
    loaded.setPlayBuffer ({});
    loaded.loadBuffer (makeDc (10), 0.0); // audio without a rate cannot play
    EXPECT_TRUE (loaded.isPlaying());
    EXPECT_EQ (loaded.playBuffer.getNumSamples(), 100);
    EXPECT_EQ (loaded.fileSampleRate, 1000.0);

    // A file without samples is a sample of silence, never the old sample kept.
    loaded.loadBuffer ({}, 44100.0);
    EXPECT_FALSE (loaded.isPlaying());
    EXPECT_EQ (loaded.playBuffer.getNumSamples(), 0);
    EXPECT_EQ (loaded.originalBuffer.getNumSamples(), 0);
    loaded.triggerSlice (1, false);
    EXPECT_EQ (peak (render (loaded, 64)), 0.0f);
}

//==============================================================================
TEST (SliceEngineTrigger, ToggleAndRetriggerRules)
{
    SliceEngine engine;
    loadAt (engine, makeDc (10000), 1000.0, 0.005f);

    engine.noteOff(); // nothing playing: no effect
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.envelopeState, EnvelopeState::idle);

    engine.triggerSlice (3, false);
    render (engine, 20);
    EXPECT_EQ (engine.envelopeState, EnvelopeState::hold);

    // The sounding slice again releases it...
    engine.triggerSlice (3, false);
    EXPECT_EQ (engine.envelopeState, EnvelopeState::release);
    EXPECT_EQ (engine.currentSlice, -1);

    // ...and once more during the release starts it again with a new attack.
    render (engine, 2);
    engine.triggerSlice (3, false);
    EXPECT_EQ (engine.envelopeState, EnvelopeState::attack);
    EXPECT_EQ (engine.envelopeLevel, 0.0f);
    EXPECT_EQ (engine.currentSlice, 3);

    // Another slice while releasing restarts the attack from level 0.
    render (engine, 20);
    engine.noteOff();
    render (engine, 2);
    engine.triggerSlice (4, false);
    EXPECT_EQ (engine.envelopeState, EnvelopeState::attack);
    EXPECT_EQ (engine.envelopeLevel, 0.0f);
    EXPECT_EQ (engine.fadingVoices.size(), 1u);

    // Release runs out and ends playback.
    render (engine, 20);
    engine.noteOff();
    render (engine, 20);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.currentSlice, -1);
}

TEST (SliceEngineTrigger, SliceIndexClampsAndStartPositions)
{
    const struct
    {
        int index;
        bool reverse;
        int expectedSlice;
        double expectedPosition;
    } cases[] = {
        { 200, false, 15, 1500.0 },
        { -3, false, 0, 0.0 },
        { 4, false, 4, 400.0 },
        { 4, true, 4, 499.0 }, // reverse starts at the slice's last sample
        { 15, true, 15, 1599.0 },
    };

    for (const auto& c : cases)
    {
        SliceEngine engine;
        loadAt (engine, makeRamp (1600), 1000.0, 0.005f);
        engine.setEvenSlices (16);
        engine.setReverse (c.reverse);
        engine.triggerSlice (c.index, false);
        EXPECT_EQ (engine.currentSlice, c.expectedSlice) << c.index;
        EXPECT_DOUBLE_EQ (engine.voice.position, c.expectedPosition) << c.index;
        EXPECT_EQ (engine.voice.reverse, c.reverse);
    }
}

TEST (SliceEngineTrigger, FadeLengths)
{
    const struct
    {
        const char* name;
        double rate;
        int sampleLength, slices;
        float crossfade;
        int override, expected;
    } cases[] = {
        { "crossfade 0 still fades 1 ms", 44100.0, 44100, 1, 0.0f, -1, 44 },
        { "1 ms at 48 kHz", 48000.0, 48000, 1, 0.0f, -1, 48 },
        { "a short slice caps the fade", 44100.0, 800, 8, 0.05f, -1, 100 },
        { "plain crossfade", 44100.0, 44100, 1, 0.01f, -1, 441 },
        { "override wins over the crossfade", 44100.0, 44100, 1, 0.01f, 132, 132 },
    };

    for (const auto& c : cases)
    {
        SliceEngine engine;
        loadAt (engine, makeDc (c.sampleLength), c.rate, c.crossfade);
        engine.setEvenSlices (c.slices);
        engine.triggerSlice (0, false);
        engine.voice.fadeLengthOverride = c.override;
        EXPECT_EQ (engine.getFadeLength (engine.voice), c.expected) << c.name;
    }

    SliceEngine empty;
    empty.prepare (44100.0);
    empty.setCrossfadeSeconds (0.0f);
    EXPECT_EQ (empty.fadeSamples, 1);
    EXPECT_EQ (empty.getFadeLength (empty.voice), 1);
}

TEST (SliceEngineTrigger, SpeedFollowsRatesTempoAndStretchedFlag)
{
    const struct
    {
        const char* name;
        double fileRate, hostRate;
        float rate, target, source;
        bool stretched;
        double expectedSpeed;
    } cases[] = {
        { "unity", 1000.0, 1000.0, 1.0f, 120.0f, 120.0f, false, 1.0 },
        { "file rate", 44100.0, 48000.0, 1.0f, 120.0f, 120.0f, false, 44100.0 / 48000.0 },
        { "rate", 1000.0, 1000.0, 0.5f, 120.0f, 120.0f, false, 0.5 },
        { "tempo ratio", 44100.0, 48000.0, 1.0f, 175.0f, 120.0f, false, (44100.0 / 48000.0) * (175.0 / 120.0) },
        { "stretched ignores the tempi", 44100.0, 48000.0, 1.0f, 175.0f, 120.0f, true, 44100.0 / 48000.0 },
        { "rate clamps at 4", 1000.0, 1000.0, 9.0f, 120.0f, 120.0f, false, 4.0 },
    };

    for (const auto& c : cases)
    {
        SliceEngine engine;
        engine.prepare (c.hostRate);
        engine.loadBuffer (makeRamp (100000), c.fileRate);
        engine.setEvenSlices (1);
        engine.setRate (c.rate);
        engine.setTargetBpm (c.target);
        engine.setSourceBpm (c.source);
        engine.setPlayBufferStretched (c.stretched);
        engine.triggerSlice (0, false);
        render (engine, 100);
        EXPECT_NEAR (engine.voice.position, 100.0 * c.expectedSpeed, 1e-6) << c.name;
    }
}

//==============================================================================
TEST (SliceEngineRender, PlayModesAtTheirBounds)
{
    // 100-sample ramp in four slices; slice 1 covers samples 25..49; one sample per sample.
    const struct
    {
        const char* name;
        PlayMode mode;
        bool reverse;
        int samples;
        double position;
        bool playing, reverseAfter;
        size_t fading;
    } cases[] = {
        { "looping forward restarts at the slice start", PlayMode::looping, false, 25, 25.0, true, false, 1 },
        { "looping reverse restarts at the slice end", PlayMode::looping, true, 25, 49.0, true, true, 1 },
        { "oneshot slice holds at the end", PlayMode::oneshotSlice, false, 25, 49.0, true, false, 1 },
        { "oneshot slice reverse holds at the start", PlayMode::oneshotSlice, true, 25, 25.0, true, true, 1 },
        { "oneshot sample runs to the buffer end", PlayMode::oneshotSample, false, 75, 99.0, false, false, 0 },
        { "oneshot sample reverse runs to 0", PlayMode::oneshotSample, true, 50, 0.0, false, true, 0 },
        { "pingpong bounces at the end", PlayMode::pingpong, false, 25, 49.0, true, true, 1 },
        { "pingpong bounces at the start", PlayMode::pingpong, true, 25, 25.0, true, false, 1 },
    };

    for (const auto& c : cases)
    {
        SliceEngine engine;
        loadAt (engine, makeRamp (100), 1000.0, 0.005f);
        engine.setEvenSlices (4);
        engine.setPlayMode (c.mode);
        engine.setReverse (c.reverse);
        engine.triggerSlice (1, false);

        const auto out = render (engine, c.samples);
        EXPECT_DOUBLE_EQ (engine.voice.position, c.position) << c.name;
        EXPECT_EQ (engine.isPlaying(), c.playing) << c.name;
        EXPECT_EQ (engine.voice.reverse, c.reverseAfter) << c.name;
        EXPECT_EQ (engine.fadingVoices.size(), c.fading) << c.name;

        // Once steady, the output reads the ramp sample by sample.
        const float expected = c.reverse ? 49.0f - 10.0f : 25.0f + 10.0f;
        EXPECT_FLOAT_EQ (out.getSample (0, 10), expected) << c.name;
    }
}

TEST (SliceEngineRender, OneshotEndings)
{
    // Without the sequencer a one-shot slice releases while its copy sounds on past the end.
    SliceEngine slice;
    loadAt (slice, makeRamp (100), 1000.0, 0.005f);
    slice.setEvenSlices (4);
    slice.setPlayMode (PlayMode::oneshotSlice);
    slice.triggerSlice (1, false);
    render (slice, 25);
    EXPECT_EQ (slice.voice.state, VoiceState::fadeOut);
    EXPECT_EQ (slice.envelopeState, EnvelopeState::release);
    EXPECT_EQ (slice.currentSlice, -1);
    ASSERT_EQ (slice.fadingVoices.size(), 1u);
    EXPECT_GE (slice.fadingVoices[0].position, 50.0); // the copy reads on beyond the slice
    const auto tail = render (slice, 10);
    EXPECT_GT (tail.getSample (0, 0), 40.0f);
    EXPECT_EQ (tail.getSample (0, 9), 0.0f);
    EXPECT_FALSE (slice.isPlaying());

    // The whole-sample one-shot stops dead: nothing after the buffer's end.
    SliceEngine sample;
    loadAt (sample, makeDc (100), 1000.0, 0.005f);
    sample.setEvenSlices (4);
    sample.setPlayMode (PlayMode::oneshotSample);
    sample.triggerSlice (3, false);
    const auto out = render (sample, 40);
    EXPECT_GT (out.getSample (0, 24), 0.5f);
    EXPECT_EQ (out.getMagnitude (0, 25, 15), 0.0f);
}

// The Catmull-Rom read at fractional positions, worked by hand on samples 1 3 2 5 4 0: a ramp or
// DC sample cannot tell its cubic and quadratic terms from none.
TEST (SliceEngineRender, CubicReadAtFractionalPositions)
{
    juce::AudioBuffer<float> sample (1, 6);
    const float values[] = { 1.0f, 3.0f, 2.0f, 5.0f, 4.0f, 0.0f };
    for (int i = 0; i < 6; ++i)
        sample.setSample (0, i, values[i]);

    SliceEngine engine;
    loadAt (engine, sample, 1000.0, 0.005f);

    const struct
    {
        double position;
        bool wrapAround;
        float expected;
    } cases[] = {
        { 2.0, false, 2.0f },     // on a sample: the sample itself
        { 2.25, false, 2.5625f }, // a = -4, b = 6, c = 1 around samples 3 2 5 4
        { 2.5, false, 3.5f },
        { 2.75, false, 4.4375f },
        { 1.5, false, 2.4375f },  // a = 3.5, b = -5, c = 0.5 around 1 3 2 5
        { 0.5, false, 2.0625f },  // the missing left neighbour repeats the first sample
        { 5.5, true, 0.125f },    // wrapping reads 4 0 1 3
        { 7.0, false, 0.0f },     // beyond the range: the last sample, never extrapolated
    };

    for (const auto& c : cases)
    {
        SliceEngine::Voice v;
        v.position = c.position;
        v.wrapAround = c.wrapAround;
        const juce::ScopedLock sl (engine.lock);
        EXPECT_FLOAT_EQ (engine.readInterpolated (v, 0, false), c.expected) << c.position;
    }
}

TEST (SliceEngineRender, ChannelMapping)
{
    // A mono sample feeds every output channel.
    SliceEngine mono;
    loadAt (mono, makeDc (1000, { 0.5f }), 1000.0, 0.005f);
    mono.triggerSlice (0, false);
    const auto stereoOut = render (mono, 50, 2);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ (stereoOut.getSample (0, i), stereoOut.getSample (1, i));
    EXPECT_FLOAT_EQ (stereoOut.getSample (1, 49), 0.5f);

    // A stereo sample on a mono output plays its left channel; extra outputs read the last.
    for (const int outputs : { 1, 3 })
    {
        SliceEngine stereo;
        loadAt (stereo, makeDc (1000, { 0.25f, -0.75f }), 1000.0, 0.005f);
        stereo.triggerSlice (0, false);
        const auto out = render (stereo, 50, outputs);
        EXPECT_FLOAT_EQ (out.getSample (0, 49), 0.25f);

        if (outputs == 3)
        {
            EXPECT_FLOAT_EQ (out.getSample (1, 49), -0.75f);
            EXPECT_FLOAT_EQ (out.getSample (2, 49), -0.75f);
        }
    }
}

TEST (SliceEngineRender, SteadyDcPlaysAtUnityAndRetriggersStayEqualPower)
{
    SliceEngine engine;
    loadAt (engine, makeDc (4000), 1000.0, 0.04f); // 40-sample fades, 1000-sample slices
    engine.setEvenSlices (4);
    engine.triggerSlice (0, false);
    const auto settled = render (engine, 200);
    EXPECT_FLOAT_EQ (settled.getSample (0, 199), 1.0f);

    // Retrigger faster than the fade, alternating slices so none toggles off. A voice
    // handed over mid fade-in must fade out from the level it had, not from full level:
    // the sum then never exceeds the peak of one equal-power crossfade.
    float loudest = 0.0f;

    for (int i = 0; i < 60; ++i)
    {
        engine.triggerSlice (1 + i % 2, false);
        loudest = std::max (loudest, peak (render (engine, 13)));
        ASSERT_LE ((int) engine.fadingVoices.size(), SliceEngine::maxFadingVoices);
    }

    EXPECT_LE (loudest, std::sqrt (2.0f) + 1e-4f);

    const auto recovered = render (engine, 200);
    EXPECT_FLOAT_EQ (recovered.getSample (0, 199), 1.0f);
    EXPECT_TRUE (engine.fadingVoices.empty());
}

TEST (SliceEngineRender, RapidRetriggersKeepTheFadingListSmall)
{
    // Two-second fades retriggered every 10 samples: a voice handed over 10 samples into
    // its fade-in needs only 10 samples to fade out, so copies never pile up.
    SliceEngine engine;
    loadAt (engine, makeDc (8000), 1000.0, 2.0f);
    engine.setEvenSlices (2);
    engine.triggerSlice (0, false);
    const auto capacity = engine.fadingVoices.capacity();

    for (int i = 0; i < 300; ++i)
    {
        engine.triggerSlice (1 - i % 2, false);
        const auto out = render (engine, 10);
        ASSERT_LE (engine.fadingVoices.size(), 2u);
        ASSERT_LE (peak (out), std::sqrt (2.0f) + 1e-4f);
    }

    EXPECT_EQ (engine.fadingVoices.capacity(), capacity); // never grew on the audio thread
}

TEST (SliceEngineRender, HandOverMidFadeInHasNoJump)
{
    SliceEngine engine;
    loadAt (engine, makeDc (4000), 1000.0, 0.04f);
    engine.setEvenSlices (4);
    engine.triggerSlice (0, false);
    render (engine, 200);

    engine.triggerSlice (1, false);
    const auto before = render (engine, 10); // new voice 10 samples into a 40-sample fade-in
    engine.triggerSlice (2, false);
    const auto after = render (engine, 1);

    EXPECT_NEAR (after.getSample (0, 0), before.getSample (0, 9), 0.1f);
}

TEST (SliceEngineRender, VoiceBrightnessFollowsTheFades)
{
    SliceEngine engine;
    loadAt (engine, makeDc (4000), 1000.0, 0.04f);
    auto idle = engine.getVoiceBrightness();
    EXPECT_FLOAT_EQ (idle.main, 0.85f);
    EXPECT_FLOAT_EQ (idle.fading, 0.1f);

    engine.setEvenSlices (4);
    engine.triggerSlice (0, false);
    render (engine, 100);
    engine.triggerSlice (1, false);
    render (engine, 20); // halfway through both fades
    const auto mid = engine.getVoiceBrightness();
    EXPECT_NEAR (mid.main, 0.75f * std::sin (0.25f * juce::MathConstants<float>::pi) + 0.1f, 1e-5f);
    EXPECT_NEAR (mid.fading, 0.75f * std::cos (0.25f * juce::MathConstants<float>::pi) + 0.1f, 0.02f);

    const auto heads = engine.getPlayheads();
    EXPECT_TRUE (heads.mainPlaying);
    EXPECT_TRUE (heads.fadingActive);
    EXPECT_NEAR (heads.mainPosition, 0.255f, 1e-6f);
}

TEST (SliceEngineRender, DirectionAndModeChangesCrossfade)
{
    SliceEngine engine;
    loadAt (engine, makeRamp (1000), 1000.0, 0.005f);
    engine.setEvenSlices (2);
    engine.triggerSlice (0, false);
    render (engine, 100);

    engine.setReverse (true);
    EXPECT_TRUE (engine.voice.reverse);
    EXPECT_DOUBLE_EQ (engine.voice.position, 100.0);
    EXPECT_EQ (engine.voice.state, VoiceState::fadeIn);
    ASSERT_EQ (engine.fadingVoices.size(), 1u);
    EXPECT_FALSE (engine.fadingVoices[0].reverse);

    render (engine, 20);
    engine.setPlayMode (PlayMode::oneshotSample);
    EXPECT_FLOAT_EQ (engine.voice.start, 0.0f);
    EXPECT_FLOAT_EQ (engine.voice.end, 1.0f);
    EXPECT_EQ (engine.fadingVoices.size(), 1u);
    engine.setPlayMode (PlayMode::looping);
    EXPECT_FLOAT_EQ (engine.voice.end, 0.5f);
}

// A ping-pong voice left beyond its slice when the slice shrinks under it (a fading voice keeps it
// from turning at once) reads the slice's last sample until it turns: the cubic through the
// clamped neighbours would otherwise extrapolate to its position, about 10^5 times too loud here.
TEST (SliceEngineRender, AVoiceOutsideItsSliceNeverExtrapolates)
{
    juce::AudioBuffer<float> noise (1, 1000);
    juce::Random random (3);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

    SliceEngine engine;
    loadAt (engine, noise, 1000.0, 0.1f);
    engine.setPlayMode (PlayMode::pingpong);
    engine.setEvenSlices (2);
    engine.triggerSlice (0, false);
    render (engine, 200);
    engine.triggerSlice (1, false);
    render (engine, 50);
    ASSERT_FALSE (engine.fadingVoices.empty());

    engine.setSlicePoints ({ 0.0f, 0.2f, 0.4f, 1.0f }, false);
    ASSERT_GE (engine.voice.position, 400.0);
    EXPECT_LE (peak (render (engine, 64)), 1.5f);
}

TEST (SliceEngineRender, StopAndResetSilence)
{
    SliceEngine engine;
    loadAt (engine, makeDc (1000), 1000.0, 0.005f);
    engine.setEvenSlices (4);
    engine.triggerSlice (0, false);
    render (engine, 50);
    engine.triggerSlice (1, false);

    engine.stop();
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_TRUE (engine.fadingVoices.empty());
    EXPECT_EQ (engine.currentSlice, -1);
    EXPECT_EQ (peak (render (engine, 50)), 0.0f);

    engine.triggerSlice (2, false);
    engine.skipNextStep = true;
    engine.resetAndClearSkip();
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (engine.skipNextStep);
    EXPECT_EQ (engine.envelopeState, EnvelopeState::idle);
    EXPECT_EQ (engine.playBuffer.getNumSamples(), 1000);
}

// A note released during its attack is released once the attack completes: the level climbs on
// without a jump, reaches full level (a note released from where it stood at the note-off would
// stay silent), then falls to 0 within one fade length.
TEST (SliceEngineRender, ReleaseDuringAttackStartsWhenTheAttackCompletes)
{
    using namespace engine_fixtures;
    constexpr int fadeLength = 441;
    const float largestAttackStep = std::sin (1.5707964f / (float) fadeLength) + 1.0e-6f;

    for (const int samplesBeforeRelease : { 0, 1, 100, 220, 440, 1000 })
    {
        SCOPED_TRACE (samplesBeforeRelease);
        SliceEngine engine;
        loadAt (engine, makeDc (44100), 44100.0, 0.01f); // 441-sample fade
        engine.triggerSlice (0, false);
        render (engine, samplesBeforeRelease);

        float previous = engine.envelopeLevel, highest = previous;
        engine.noteOff();
        int samples = 0;

        for (; samples < 3 * fadeLength && engine.isPlaying(); ++samples)
        {
            render (engine, 1);
            ASSERT_LE (engine.envelopeLevel - previous, largestAttackStep) << "sample " << samples;
            highest = std::max (highest, engine.envelopeLevel);
            previous = engine.envelopeLevel;
        }
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_EQ (engine.envelopeLevel, 0.0f);
        EXPECT_EQ (highest, 1.0f);
        EXPECT_LE (samplesBeforeRelease + samples, std::max (samplesBeforeRelease, fadeLength) + fadeLength);
    }
}
