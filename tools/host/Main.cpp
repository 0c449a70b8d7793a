// zindravel-host: loads the ZINDRAVEL VST3 bundle the way a DAW does and prints what the
// host sees, or renders MIDI notes through it to a WAV file.
//
//   zindravel-host info [BUNDLE]
//   zindravel-host render OUT.wav [--bundle B] [--seconds S] [--rate R] [--bpm T] [--play]
//                         [--notes N,N,...] [--state FILE] [--save-state FILE]

#include "PluginHost.h"

#include <iostream>

namespace
{
juce::String argValue (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : fallback;
}

int printInfo (PluginHost& host)
{
    const auto& d = host.description();
    std::cout << "name: " << d.name << "\nvendor: " << d.manufacturerName << "\ncategory: " << d.category
              << "\nversion: " << d.version << "\ninstrument: " << (d.isInstrument ? "yes" : "no") << "\n";
    int index = 1;
    for (auto* p : host.ownParameters())
        std::cout << index++ << " " << p->getName (128) << " = " << p->getCurrentValueAsText() << "\n";
    return 0;
}

int render (PluginHost& host, const juce::StringArray& args)
{
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
    const double rate = argValue (args, "--rate", "44100").getDoubleValue();
    const double seconds = argValue (args, "--seconds", "4").getDoubleValue();

    if (args.contains ("--state"))
    {
        juce::MemoryBlock state;
        juce::File (argValue (args, "--state", {})).loadFileAsData (state);
        host.setState (state);
    }

    host.prepare (rate, 512);

    const auto bpm = argValue (args, "--bpm", {});
    if (bpm.isNotEmpty())
        host.transport.bpm = bpm.getDoubleValue();
    host.transport.playing = args.contains ("--play");
    host.transport.ppq = 0.0;

    std::vector<PluginHost::TimedMidi> events;
    const auto notes = juce::StringArray::fromTokens (argValue (args, "--notes", {}), ",", {});
    const int64_t noteSpacing = (int64_t) (rate * 0.5);
    for (int i = 0; i < notes.size(); ++i)
        events.push_back ({ i * noteSpacing, juce::MidiMessage::noteOn (1, notes[i].getIntValue(), (juce::uint8) 100) });

    const auto audio = host.render ((int64_t) (rate * seconds), events);

    if (args.contains ("--save-state"))
    {
        const auto state = host.getState();
        juce::File (argValue (args, "--save-state", {})).replaceWithData (state.getData(), state.getSize());
    }

    if (! PluginHost::writeWav (out, audio, rate))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << "wrote " << out.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (argv[i]);

    if (args.size() < 2 || (args[1] != "info" && args[1] != "render") || (args[1] == "render" && args.size() < 3))
    {
        std::cerr << "usage: zindravel-host info [BUNDLE] | render OUT.wav [options]\n";
        return 2;
    }

    juce::String bundle = ZINDRAVEL_VST3_BUNDLE;
    if (args[1] == "info" && args.size() > 2)
        bundle = args[2];
    bundle = argValue (args, "--bundle", bundle);

    PluginHost host;
    juce::String error;
    if (! host.load (bundle, error))
    {
        std::cerr << "cannot load " << bundle << ": " << error << "\n";
        return 1;
    }

    return args[1] == "info" ? printInfo (host) : render (host, args);
}
