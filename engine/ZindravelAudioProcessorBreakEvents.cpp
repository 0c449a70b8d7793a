/*
 * Makes random "break" changes to the effect switches and the playback position, once for each
 * sequencer step the engine reports through runBreakEvents. BreakParameter pairs a host parameter
 * with its raw value: reads use the raw value, and writes go through the host in plain units.
 * Every draw comes from the one breakRandom generator, so seedBreakRandom fixes the whole sequence
 * of choices that follows. Each effect has a held-by-user flag, shared with the rest of the
 * processor, which stops a break event from switching that effect off.
 */
#include "ZindravelAudioProcessor.h"

#include <cstdint>
#include <iterator>

ZindravelAudioProcessor::BreakParameter::BreakParameter (juce::AudioProcessorValueTreeState& state, const char* id)
    : parameter (state.getParameter (id)), raw (state.getRawParameterValue (id))
{
    // A missing ID leaves a null pointer that set would later dereference.
    jassert (parameter != nullptr && raw != nullptr);
}

void ZindravelAudioProcessor::BreakParameter::set (float plainValue) const
{
    // convertTo0to1 maps a plain value through the parameter's range, so callers pass real units
    // such as 8 for the stutter rate or -3 for a level in dB.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

ZindravelAudioProcessor::BreakParameters::BreakParameters (juce::AudioProcessorValueTreeState& state)
    : amount (state, "breakAmount"),
      allowReverse (state, "breakAllowReverse"),
      allowStutter (state, "breakAllowStutter"),
      allowTimestretch (state, "breakAllowTimestretch"),
      allowTapestop (state, "breakAllowTapestop"),
      allowJump (state, "breakAllowJump"),
      reverse (state, "reverse"),
      stutterEnabled (state, "stutterEnabled"),
      stutterVolEnd (state, "stutterVolEnd"),
      stutterPitchEnd (state, "stutterPitchEnd"),
      stutterTimes (state, "stutterTimes"),
      stutterRate (state, "stutterRate"),
      timestretchEnabled (state, "timestretchEnabled"),
      tapeStopEnabled (state, "tapeStopEnabled")
{
}

void ZindravelAudioProcessor::seedBreakRandom (unsigned int seed)
{
    breakRandom.seed (seed);
}

double ZindravelAudioProcessor::randomPercent()
{
    // 53 random bits from two 32-bit draws: the high 32 from the second, the low 21 from the first.
    const auto a = (std::uint64_t) breakRandom();
    const auto b = (std::uint64_t) breakRandom();
    // The result lies in [0, 100), so a chance of 0 never passes and a chance of 100 always
    // passes.
    return (double) ((b << 21) + (a >> 11)) * 0x1.0p-53 * 100.0;
}

// Audio thread: a held effect is never switched off; one that a break event switches on is no
// longer held.
void ZindravelAudioProcessor::breakSwitch (const BreakParameter& effect, std::atomic<bool>& heldByUser,
                                           double onChance, double offChance)
{
    if (! effect.isOn())
    {
        if (randomPercent() < onChance)
        {
            effect.set (1.0f);
            // Once a break event has turned the effect on, a later event may turn it off again.
            heldByUser = false;
        }
    }
    else if (! heldByUser && randomPercent() < offChance)
    {
        effect.set (0.0f);
    }
}

// Audio thread: random end values and burst shape; the start values stay the user's.
void ZindravelAudioProcessor::breakStartStutter()
{
    static constexpr float stutterRateChoices[] = { 4.0f, 6.0f, 8.0f, 12.0f, 16.0f };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    // One time in four the burst fades to between -6 and 0; otherwise its end level stays at 0.
    const auto volEnd = unit (breakRandom) < 0.25f ? std::uniform_real_distribution<float> (-6.0f, 0.0f) (breakRandom)
                                                   : 0.0f;
    breakParameters.stutterVolEnd.set (volEnd);

    const auto pitchEnd = unit (breakRandom) < 0.25f ? std::uniform_real_distribution<float> (-12.0f, 12.0f) (breakRandom)
                                                     : 0.0f;
    breakParameters.stutterPitchEnd.set (pitchEnd);

    // Between 4 and 16 repeats, both ends included.
    breakParameters.stutterTimes.set ((float) std::uniform_int_distribution<int> (4, 16) (breakRandom));

    // An index from 0 to 4 into the five rates, each equally likely.
    const auto choice = std::uniform_int_distribution<int> (0, (int) std::size (stutterRateChoices) - 1) (breakRandom);
    breakParameters.stutterRate.set (stutterRateChoices[choice]);

    breakParameters.stutterEnabled.set (1.0f);
}

void ZindravelAudioProcessor::triggerBreakEvents()
{
    const auto& p = breakParameters;
    // For example, an amount of 50 gives b = 0.5: a 70% off chance, a 12.5% chance to switch
    // reverse on, 2.5% for timestretch and tape stop, and a 50% chance to jump.
    const double b = p.amount.get() / 100.0;
    const double offChance = 90.0 - 40.0 * b;

    if (p.allowReverse.isOn())
        breakSwitch (p.reverse, reverseHeldByUser, 25.0 * b, offChance);

    // A burst ends by itself, so break events only ever start one.
    if (p.allowStutter.isOn() && ! p.stutterEnabled.isOn() && ! stutterHeldByUser
        && randomPercent() < 25.0 * b)
        breakStartStutter();

    if (p.allowTimestretch.isOn())
        breakSwitch (p.timestretchEnabled, timestretchHeldByUser, 5.0 * b, offChance);

    if (p.allowTapestop.isOn())
        breakSwitch (p.tapeStopEnabled, tapeStopHeldByUser, 5.0 * b, offChance);

    // At an amount of 100, every step jumps.
    if (p.allowJump.isOn() && randomPercent() < 100.0 * b)
    {
        // The lock keeps numSlices steady between the check and the draw. With one slice or none,
        // nothing jumps.
        const juce::ScopedLock sl (engine.lock);
        if (engine.numSlices > 1)
            engine.setPendingStepOffset (std::uniform_int_distribution<int> (0, engine.numSlices - 1) (breakRandom));
    }
}
