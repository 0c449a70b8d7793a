#include "ZindravelAudioProcessor.h"

#include <algorithm>

namespace
{
    void setInGesture (juce::RangedAudioParameter& p, float plainValue)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
        p.endChangeGesture();
    }
} // namespace

void ZindravelAudioProcessor::applySequencerPattern (int choice, bool updateStepsParameter)
{
    if (choice < 1 || choice > 18)
        return;

    if (choice == 18)
    {
        // A re-roll: a new sequence, then the last fixed pattern again from it.
        regenerateRandomSequence();

        int fixedPattern;
        {
            const juce::ScopedLock sl (engine.lock);
            fixedPattern = lastFixedPattern;
        }
        applySequencerPattern (fixedPattern, updateStepsParameter);

        const juce::ScopedLock sl (engine.lock);
        currentPattern = 18;
        return;
    }

    // The step count reaches the host before the list is installed, so a block that sees
    // the new count never applies it over the new list.
    int numSteps = 0;
    {
        const juce::ScopedLock sl (engine.lock);
        currentPattern = lastFixedPattern = choice;
        numSteps = choice == 1 ? engine.numSlices : choice - 1;
    }

    // The host is told outside the engine lock.
    if (updateStepsParameter)
        setSequencerNumSteps (numSteps);

    const juce::ScopedLock sl (engine.lock);
    const int n = engine.numSlices;

    if (choice == 1)
    {
        patternSteps.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            patternSteps[(size_t) i] = i;
    }
    else
    {
        // A sequence drawn for far fewer slices would leave most of them unplayed.
        if (randomSequence.empty()
            || (n > 8 && *std::max_element (randomSequence.begin(), randomSequence.end()) < n / 2))
            regenerateRandomSequence();

        patternSteps.resize ((size_t) numSteps);
        for (int i = 0; i < numSteps; ++i)
            patternSteps[(size_t) i] = juce::jlimit (0, n - 1, randomSequence[(size_t) i % randomSequence.size()]);
    }

    engine.setSequencerRunning (true);
    engine.setStepList (patternSteps, choice != 1);
}

void ZindravelAudioProcessor::regenerateRandomSequence()
{
    const juce::ScopedLock sl (engine.lock);
    const int n = std::max (1, engine.numSlices);
    const int count = std::max (128, n);

    drawnSequence.clear();
    if (engine.withReplacement)
    {
        std::uniform_int_distribution<int> slice (0, n - 1);
        for (int i = 0; i < count; ++i)
            drawnSequence.push_back (slice (engine.sequenceRandom));
    }
    else
    {
        // Concatenated shuffles: every run of n entries from the start is a permutation.
        patternSteps.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            patternSteps[(size_t) i] = i;

        while ((int) drawnSequence.size() < count)
        {
            std::shuffle (patternSteps.begin(), patternSteps.end(), engine.sequenceRandom);
            const auto take = std::min<size_t> ((size_t) n, (size_t) count - drawnSequence.size());
            drawnSequence.insert (drawnSequence.end(), patternSteps.begin(), patternSteps.begin() + (long) take);
        }
    }

    randomSequence.swap (drawnSequence);
}

void ZindravelAudioProcessor::setSequencerNumSteps (int n)
{
    setInGesture (callbackParameters.sequencerNumStepsParameter, (float) juce::jlimit (1, 128, n));
}

void ZindravelAudioProcessor::patternFromControllerValue (float value)
{
    if (! std::isfinite (value))
        return;

    const int choice = juce::jlimit (1, 18, (int) std::roundf (value * 17.0f) + 1);
    applySequencerPattern (choice, true);
}

int ZindravelAudioProcessor::lockedCurrentPattern() const
{
    const juce::ScopedLock sl (engine.lock);
    return currentPattern;
}
