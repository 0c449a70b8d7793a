/*
 * Runs the free-running step sequencer. advanceSequencer counts a given number of samples down to
 * each step boundary. At each boundary it does one of three things: retrigger the main voice on
 * that step's slice, only raise stepEvent in grain mode, or swallow the step when a manual trigger
 * or a stutter asked for a skip. A step's slice is its index modulo the slice count, or the step
 * list's entry when a list is in use and consistent, shifted once by any pending offset. The
 * public setters take the lock, and the step helpers run under their caller's lock.
 */
#include "SliceEngine.h"
#include "SliceEngineInternal.h"

#include <algorithm>
#include <cmath>

using namespace slice_engine_detail;

// The sequencer clock and the step lists.

void SliceEngine::setSequencerRunning (bool running)
{
    const juce::ScopedLock sl (lock);

    if (running == sequencerRunning)
        return;

    if (running)
    {
        sequencerRunning = true;
        currentStep = 0;
        // Zero makes the first step fire at the very first sample advanced after starting.
        samplesToNextStep = 0.0;

        // An empty list would fail the consistency check in sequencerStepToSlice and switch list
        // use off, so one is built here.
        if (useStepList && stepList.empty())
            regenerateStepList();

        return;
    }

    // Stopping silences at once: playing goes false and the envelope drops to idle at zero with no
    // release.
    sequencerRunning = false;
    skipNextStep = false;
    playing = false;
    envelopeState = EnvelopeState::idle;
    envelopeLevel = 0.0f;
    envelopeCounter = 0;
}

void SliceEngine::advanceSequencer (int numSamples) noexcept
{
    const juce::ScopedLock sl (lock);

    // Written as ! (rate > 0) so a NaN sample rate also returns.
    if (! sequencerRunning || ! (hostSampleRate > 0.0) || hostSynced || playBuffer.getNumSamples() <= 0)
        return;

    // One step is stepDuration eighth notes at the target tempo.
    stepLengthSamples = std::max (64.0, stepDuration * 60.0 / ((double) targetBpm * 2.0) * hostSampleRate);

    // Example: stepDuration 1 at 120 BPM and 48 kHz gives 1 * 60 / 240 * 48000 = 12000 samples.
    // The 64-sample floor keeps steps from getting shorter than that.
    int remaining = numSamples;

    while (remaining > 0)
    {
        if (samplesToNextStep <= 0.0)
        {
            // The order sets precedence. A running burst consumes the step and clears any skip.
            // Otherwise a pending skip eats exactly one step. The step index moves on in every
            // case.
            if (stutterActive)
                skipNextStep = false;
            else if (skipNextStep)
                skipNextStep = false;
            else if (! timestretchEnabled)
                sequencerStepToSlice();
            else
                stepEvent = true;

            nextStepIndex();
            samplesToNextStep = stepLengthSamples;
        }

        // Truncation can leave under one sample to go. The floor of 1 consumes it, so the loop
        // always makes progress and the step fires on the next sample.
        const int chunk = std::max (1, (int) std::min ((double) remaining, samplesToNextStep));
        samplesToNextStep -= chunk;
        remaining -= chunk;
    }
}

void SliceEngine::nextStepIndex() noexcept
{
    if (++currentStep >= numSteps)
        currentStep = 0;
}

void SliceEngine::advanceStep() noexcept
{
    const juce::ScopedLock sl (lock);

    // Unlike advanceSequencer, this leaves the step index where it is during a burst.
    if (! sequencerRunning || stutterActive)
        return;

    sequencerStepToSlice();
    nextStepIndex();
}

void SliceEngine::sequencerStepToSlice() noexcept
{
    const int sliceCount = std::max (1, numSlices);
    int slice = currentStep % sliceCount;

    if (useStepList)
    {
        // A list whose length no longer matches numSteps is abandoned for good. Only
        // randomizeStepOrder or setStepList turn it back on.
        const bool consistent = ! stepList.empty() && (int) stepList.size() == numSteps
                                && currentStep < (int) stepList.size();

        if (consistent)
            slice = stepList[(size_t) currentStep];
        else
            useStepList = false;
    }

    if (pendingStepOffset != 0)
    {
        // Example: slice 1, offset -3, 4 slices gives (1 - 3) % 4 = -2, then +4 = 2. The offset
        // applies to this one step only.
        slice = (slice + pendingStepOffset) % sliceCount;

        if (slice < 0)
            slice += sliceCount;

        pendingStepOffset = 0;
    }

    // This catches list entries outside the slice range, for instance from a list passed to
    // setStepList.
    slice = juce::jlimit (0, sliceCount - 1, slice);
    stepEvent = true;

    if (timestretchEnabled || playBuffer.getNumSamples() <= 0)
        return;

    const float s = slicePoints[(size_t) slice];
    const float e = slicePoints[(size_t) slice + 1];
    const bool wasPlaying = playing;
    currentSlice = -1;

    // The old voice goes on as a fade-out copy, so the step change crossfades.
    if (playing && isSounding (voice.state))
        pushFadingCopy (voice);

    voice.start = s;
    voice.end = e;
    voice.reverse = reverse;
    voice.state = VoiceState::fadeIn;
    voice.fadeCounter = 0;
    voice.wrapAround = false;
    voice.pitchRatio = triggerPitchRatio;
    voice.gain = triggerGain;
    voice.fadeLengthOverride = -1;
    voice.position = slicePosition (s, e, reverse);

    currentSliceStart = s;
    currentSliceEnd = e;
    // With wasPlaying, an envelope still in attack or hold keeps running rather than restarting at
    // zero.
    startEnvelope (wasPlaying);
    currentSlice = slice;
    grainCounter = 0;
    playing = true;
}

//==============================================================================
void SliceEngine::regenerateStepList()
{
    // With nothing to draw from, the existing list and currentStep stay as they are.
    if (numSteps <= 0 || numSlices <= 0)
        return;

    stepList.clear();

    if (withReplacement)
    {
        std::uniform_int_distribution<int> pick (0, numSlices - 1);

        for (int i = 0; i < numSteps; ++i)
            stepList.push_back (pick (sequenceRandom));
    }
    else
    {
        // Every run of numSlices steps from the start is a permutation of the slices.
        stepListPool.clear();

        for (int i = 0; i < numSlices; ++i)
            stepListPool.push_back (i);

        while ((int) stepList.size() < numSteps)
        {
            std::shuffle (stepListPool.begin(), stepListPool.end(), sequenceRandom);
            const int needed = numSteps - (int) stepList.size();
            // Example: 5 slices and 12 steps append 5, 5, then 2 entries, with the pool reshuffled
            // before each batch.
            stepList.insert (stepList.end(), stepListPool.begin(), stepListPool.begin() + std::min (numSlices, needed));
        }
    }

    currentStep = 0;
}

void SliceEngine::randomizeStepOrder()
{
    const juce::ScopedLock sl (lock);
    regenerateStepList();
    useStepList = true;
    currentStep = 0;
}

void SliceEngine::setStepList (const std::vector<int>& steps, bool useList)
{
    const juce::ScopedLock sl (lock);

    // An empty list is ignored, so numSteps never drops to zero through here.
    if (steps.empty())
        return;

    stepList.assign (steps.begin(), steps.end());
    // numSteps follows the list length, which keeps the consistency check in sequencerStepToSlice
    // true.
    numSteps = (int) stepList.size();
    useStepList = useList;

    if (currentStep >= numSteps)
        currentStep = 0;
}

void SliceEngine::setPendingStepOffset (int offset) noexcept
{
    const juce::ScopedLock sl (lock);
    pendingStepOffset = offset;
}

void SliceEngine::seedSequenceRandom (unsigned int seed)
{
    const juce::ScopedLock sl (lock);
    // The same seed gives the same sequence of shuffles and picks, so generated lists repeat.
    sequenceRandom.seed (seed);
}
