// zindravel-host: loads the ZINDRAVEL VST3 bundle the way a DAW does and prints what the
// host sees, renders MIDI notes through it to a WAV file, opens its editor in a window while
// audio runs, or captures that window (the last two need an X server, e.g. under xvfb-run).
//
//   zindravel-host info [BUNDLE]
//   zindravel-host render OUT.wav [--bundle B] [--seconds S] [--rate R] [--bpm T] [--play]
//                         [--notes N,N,...] [--state FILE] [--save-state FILE]
//   zindravel-host editor-cycles [--bundle B] [--cycles N] [--open-ms M]
//   zindravel-host screenshot OUT.png [--bundle B] [--advanced]
//   zindravel-host midi-learn [--bundle B] [--out-dir DIR]
//   zindravel-host drop-auto [--bundle B] [--out-dir DIR]

#include "DropAutoSliceCheck.h"
#include "EditorSession.h"
#include "MidiLearnCheck.h"
#include "PluginHost.h"
#include "X11Support.h"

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
// Prepares the plug-in and gives it a drum break through its saved state, as a project reload would.
bool prepareWithBreak (PluginHost& host)
{
    host.prepare (44100.0, 512);
    const auto folder = juce::File::createTempFile ("zindravel-host");
    folder.createDirectory();
    const auto wav = folder.getChildFile ("break.wav");
    if (! PluginHost::writeWav (wav, makeDrumBreak (44100.0), 44100.0) || ! loadSampleThroughState (host, wav))
    {
        std::cerr << "cannot give the plug-in a sample\n";
        return false;
    }
    return true;
}

// Opens and closes the editor again and again while the audio thread runs; the audio must go on
// on time, carry no NaN and sound in every cycle.
int editorCycles (PluginHost& host, const juce::StringArray& args)
{
    const int cycles = juce::jmax (1, argValue (args, "--cycles", "5").getIntValue());
    const int openMs = juce::jmax (100, argValue (args, "--open-ms", "1500").getIntValue());

    if (! prepareWithBreak (host))
        return 1;

    RealTimeAudioThread audio (host);
    audio.startThread (juce::Thread::Priority::highest);

    EditorSession session (host);
    bool opened = true;
    std::vector<juce::int64> audibleWhileOpen;
    juce::int64 audibleAtOpen = 0;

    std::vector<MessageScript::Step> steps;
    for (int i = 0; i < cycles; ++i)
    {
        steps.push_back ({ 300, [&] {
                              opened = session.open() && opened;
                              audibleAtOpen = audio.audibleBlocks();
                          } });
        steps.push_back ({ openMs, [&] {
                              audibleWhileOpen.push_back (audio.audibleBlocks() - audibleAtOpen);
                              session.close();
                          } });
    }
    steps.push_back ({ 300, [] {} });
    MessageScript (std::move (steps)).run();

    audio.stopThread (-1);
    const auto f = audio.figures();

    std::cout << "cycles: " << cycles << "\nblocks: " << f.blocks << "\nnon-finite samples: " << f.nonFiniteSamples
              << "\nlongest block: " << f.longestBlockMs << " ms\nlongest gap between blocks: " << f.longestGapMs
              << " ms\nforgiven X errors: " << X11Support::forgivenErrors() << "\naudible blocks per open:";
    for (auto n : audibleWhileOpen)
        std::cout << " " << n;
    std::cout << "\n";

    // A block waiting on the editor (the engine lock) is a stall; a long gap alone can also be a
    // busy machine not scheduling the thread, so only a gap no audio device would survive fails.
    bool ok = opened && f.nonFiniteSamples == 0 && f.longestBlockMs < 50.0 && f.longestGapMs < 250.0;
    for (auto n : audibleWhileOpen)
        ok = ok && n > 0;

    std::cout << (ok ? "ok" : "FAILED") << "\n";
    return ok ? 0 : 1;
}

// Opens the editor on a loaded break and captures it, in the advanced layout when asked.
int screenshot (PluginHost& host, const juce::StringArray& args)
{
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
    const bool advanced = args.contains ("--advanced");

    if (! prepareWithBreak (host))
        return 1;

    // Audio runs meanwhile, so the slicing follows the parameters and a playhead shows.
    RealTimeAudioThread audio (host);
    audio.startThread (juce::Thread::Priority::highest);

    EditorSession session (host);
    bool ok = true;

    MessageScript ({ { 10, [&] {
                          ok = session.open();
                      } },
                     { 1000, [&] {
                          // LET'S GO! lies at 200..300 x 15..45 of the editor.
                          if (ok && advanced)
                              ok = X11Support::clickAt (session.editorScreenBounds().getX() + 250,
                                                        session.editorScreenBounds().getY() + 30);
                      } },
                     { 1130, [&] {
                          const auto area = session.editorScreenBounds();
                          ok = ok && ! area.isEmpty()
                            && X11Support::captureScreenArea (area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                                              out.getFullPathName().toRawUTF8());
                          session.close();
                      } },
                     { 100, [] {} } })
        .run();
    audio.stopThread (-1);

    if (! ok)
    {
        std::cerr << "cannot capture the editor\n";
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

    const juce::StringArray commands { "info", "render", "editor-cycles", "screenshot", "midi-learn", "drop-auto" };
    if (args.size() < 2 || ! commands.contains (args[1]) || ((args[1] == "render" || args[1] == "screenshot") && args.size() < 3))
    {
        std::cerr << "usage: zindravel-host info [BUNDLE] | render OUT.wav [options] | editor-cycles [options]"
                     " | screenshot OUT.png [--advanced] | midi-learn [--out-dir DIR] | drop-auto [--out-dir DIR]\n";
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

    if (args[1] == "info")
        return printInfo (host);
    if (args[1] == "editor-cycles")
        return editorCycles (host, args);
    if (args[1] == "screenshot")
        return screenshot (host, args);
    if (args[1] == "drop-auto")
        return runDropAutoSliceCheck (host, juce::File::getCurrentWorkingDirectory().getChildFile (
                                                argValue (args, "--out-dir", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName())));
    if (args[1] == "midi-learn")
        return runMidiLearnCheck (host, bundle,
                                  juce::File::getCurrentWorkingDirectory().getChildFile (
                                      argValue (args, "--out-dir", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName())));
    return render (host, args);
}
