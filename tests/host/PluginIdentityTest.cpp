/*
 * Checks the built VST3 bundle's identity in two ways: by reading its factory and class entries
 * directly through Vst3FactoryInfo, and by loading it into PluginHost through the LoadedPlugin
 * fixture, as a DAW would. The loaded-instance tests then cover the instrument's description, the
 * output layouts it accepts, its parameter list with names and defaults, silent rendering when no
 * sample is loaded, and whether saved state carries over from one instance to another. Each TEST_F
 * gets a freshly loaded plug-in, and the state test creates its own two hosts.
 */
#include "HostFixture.h"
#include "Vst3FactoryInfo.h"

#include <map>

namespace
{
// Packs four characters big-endian, so the first character goes into bits 24 to 31 and the last
// into bits 0 to 7. For "Zdvk", 'Z' is the top byte and 'k' the bottom one. The cast through
// uint8_t keeps a negative char from sign-extending into the higher bits.
constexpr uint32_t fourCC (const char c[4])
{
    return ((uint32_t) (uint8_t) c[0] << 24) | ((uint32_t) (uint8_t) c[1] << 16)
         | ((uint32_t) (uint8_t) c[2] << 8) | (uint32_t) (uint8_t) c[3];
}

// The largest int32_t value, which the VST3 class cardinality must equal exactly.
constexpr int32_t manyInstances = 0x7FFFFFFF;
// The class and factory flags are compared as whole values with EXPECT_EQ, so any extra bit that
// is set fails the test just as a missing one does.
constexpr uint32_t simpleModeSupported = 2;
constexpr int32_t unicodeFactory = 16;

struct ExpectedClass
{
    const char* category;
    uint32_t words[4];
};

// Classes are looked up by category rather than by position, so the order in which the factory
// lists them does not matter. The two class IDs share their first and last two words and differ
// only in the second.
const ExpectedClass expectedClasses[] = {
    { "Audio Module Class", { 0xABCDEF01, 0x9182FAEB, fourCC ("Zdvk"), fourCC ("Zdvn") } },
    { "Component Controller Class", { 0xABCDEF01, 0x1234ABCD, fourCC ("Zdvk"), fourCC ("Zdvn") } },
};
} // namespace

TEST (Vst3Factory, PresentsTheInstrumentsIdentity)
{
    Vst3FactoryInfo info;
    std::string error;
    // Reads the factory information straight from the bundle, without creating a plug-in instance.
    ASSERT_TRUE (Vst3FactoryInfo::read (ZINDRAVEL_VST3_BUNDLE, info, error)) << error;

    EXPECT_EQ (info.vendor, "ZINDRAVEL");
    // The URL and the e-mail entries must both be empty strings, not just absent from a check.
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    EXPECT_EQ (info.flags, unicodeFactory);
    // Together with the category lookup below, this requires the factory to list exactly these two
    // classes and no others.
    ASSERT_EQ (info.classes.size(), std::size (expectedClasses));

    for (const auto& expected : expectedClasses)
    {
        SCOPED_TRACE (expected.category);
        auto it = std::find_if (info.classes.begin(), info.classes.end(),
                                [&] (const auto& c) { return c.category == expected.category; });
        ASSERT_NE (it, info.classes.end());

        // All four 32-bit words of the class ID must match, and the failure message names the word
        // that differs.
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ (it->cidWords[w], expected.words[w]) << "word " << w;

        EXPECT_EQ (it->name, "ZINDRAVEL");
        EXPECT_EQ (it->cardinality, manyInstances);
        EXPECT_EQ (it->classFlags, simpleModeSupported);
        EXPECT_EQ (it->subCategories, "Instrument|Synth");
        EXPECT_EQ (it->vendor, "ZINDRAVEL");
        EXPECT_EQ (it->version, "1.0.0");
        EXPECT_EQ (it->sdkVersion, "VST 3.7.12");
    }
}

TEST_F (LoadedPlugin, DescribesItselfAsAnInstrument)
{
    const auto& d = host.description();
    EXPECT_EQ (d.name, "ZINDRAVEL");
    EXPECT_EQ (d.manufacturerName, "ZINDRAVEL");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");

    auto* p = host.plugin();
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    // An instrument with no audio inputs and a stereo output in its default layout.
    EXPECT_EQ (p->getTotalNumInputChannels(), 0);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
}

TEST_F (LoadedPlugin, TakesMonoOrStereoOutputAndRefusesOtherLayouts)
{
    const struct
    {
        juce::AudioChannelSet set;
        bool accepted;
    } cases[] = {
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::create5point1(), false },
    };

    // supportsOutputLayout only asks the plug-in whether it accepts a layout; setOutputLayout
    // below actually applies one, and the channel count of 1 confirms the change.
    for (const auto& c : cases)
        EXPECT_EQ (host.supportsOutputLayout (c.set), c.accepted) << c.set.getDescription();

    ASSERT_TRUE (host.setOutputLayout (juce::AudioChannelSet::mono()));
    EXPECT_EQ (host.plugin()->getTotalNumOutputChannels(), 1);
}

TEST_F (LoadedPlugin, ListsFortySevenParametersBesideTheBypass)
{
    const std::pair<const char*, const char*> firstAndLast[] = {
        { "Rate", "1.00" },
        { "Break Stretch Duration Max", "1200" },
    };

    // ownParameters leaves out the bypass parameter, so the count is 47; the bypass is checked
    // separately through getBypassParameter.
    const auto params = host.ownParameters();
    ASSERT_EQ (params.size(), 47u);
    EXPECT_EQ (params.front()->getName (128), firstAndLast[0].first);
    EXPECT_EQ (params.back()->getName (128), firstAndLast[1].first);
    EXPECT_NE (host.plugin()->getBypassParameter(), nullptr);

    // Names and defaults in host order, as the host displays them.
    const char* names[] = {
        "Rate", "Output Volume", "Output Stereo", "Reverse", "Num Slices", "Crossfade", "Playback Mode",
        "Source BPM", "Target BPM", "Preserve Pitch", "Stretch", "Stretch Rate", "Timestretch Mode",
        "Zolt Trigger", "Break Trigger", "Break Amount", "Break Allow Reverse", "Break Allow Stutter",
        "Break Allow Timestretch", "Break Allow Tapestop", "Break Allow Jump", "Sequencer", "Seq Steps",
        "Step Duration", "Randomize Order", "With Replacement", "Reroll Beats", "Stutter Enabled",
        "Stutter Times", "Stutter Rate", "Vol Start dB", "Vol End dB", "Pitch Start st", "Pitch End st",
        "Stutter XFade", "Tape Stop", "Tape Stop On Time", "Tape Stop Off Time", "Break Reverse Probability",
        "Break Stutter Probability", "Break Stretch Probability", "Break Reverse Duration Min",
        "Break Reverse Duration Max", "Break Stutter Steps Min", "Break Stutter Steps Max",
        "Break Stretch Duration Min", "Break Stretch Duration Max",
    };
    for (size_t i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (params[i]->getName (128), names[i]) << i;
        // On a freshly loaded instance every parameter must sit at its default value.
        EXPECT_NEAR (params[i]->getValue(), params[i]->getDefaultValue(), 1e-6f) << names[i];
    }

    // These are compared as display text, so they check the parameter's value-to-text conversion
    // as well as the default itself.
    const std::pair<const char*, const char*> shownDefaults[] = {
        { "Num Slices", "16" }, { "Playback Mode", "Looping" }, { "Target BPM", "175.0" },
        { "Break Allow Jump", "On" }, { "Seq Steps", "8" },
    };
    for (const auto& [name, text] : shownDefaults)
    {
        auto* p = host.findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        EXPECT_EQ (p->getCurrentValueAsText(), text) << name;
    }
}

TEST_F (LoadedPlugin, RendersFiniteSilenceWithoutASample)
{
    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        // Each layout is applied and then prepared again before rendering, so the second pass runs
        // in mono.
        ASSERT_TRUE (host.setOutputLayout (layout));
        host.prepare (48000.0, 256);
        // One second at 48 kHz, with a note held for the first half. With no sample loaded the
        // output must be exactly zero, not merely quiet.
        const auto audio = host.render (48000, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                                 { 24000, juce::MidiMessage::noteOff (1, 60) } });
        EXPECT_EQ (audio.getNumChannels(), layout.size());
        EXPECT_TRUE (allFinite (audio));
        EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);
    }
}

// The first instance lives in an inner scope and is destroyed before the second one loads, so only
// the saved blob can carry the values across.
TEST (HostState, StateSavedByOneInstanceRestoresIntoAnother)
{
    // These are normalized 0 to 1 values, as given to setValueNotifyingHost. The last one turns
    // "Break Allow Jump" to off, against its default of "On".
    const std::pair<const char*, float> changes[] = {
        { "Num Slices", 31.0f / 127.0f }, { "Target BPM", 120.0f / 280.0f }, { "Reverse", 1.0f }, { "Break Allow Jump", 0.0f },
    };

    juce::MemoryBlock saved;
    std::map<juce::String, float> valuesSaved;
    {
        PluginHost first;
        juce::String error;
        ASSERT_TRUE (first.load (ZINDRAVEL_VST3_BUNDLE, error)) << error;
        for (const auto& [name, value] : changes)
        {
            auto* p = first.findParameter (name);
            p->setValueNotifyingHost (value);
            // The value recorded is the one the parameter holds after the call, not the one
            // requested, because that stored value is what the second instance must reproduce.
            valuesSaved[name] = p->getValue();
        }
        saved = first.getState();
    }
    ASSERT_GT (saved.getSize(), 0u);

    PluginHost second;
    juce::String error;
    ASSERT_TRUE (second.load (ZINDRAVEL_VST3_BUNDLE, error)) << error;
    second.setState (saved);

    for (const auto& [name, value] : valuesSaved)
    {
        auto* p = second.findParameter (name);
        // Each value differs from its default, so a match cannot come from the second instance
        // simply keeping its defaults.
        EXPECT_NE (value, p->getDefaultValue()) << name;
        EXPECT_NEAR (p->getValue(), value, 1e-5f) << name;
    }
}
