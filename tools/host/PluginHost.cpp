/*
 * Wraps one JUCE-hosted VST3 instance so a test can load it, set its output layout, prepare it,
 * push audio and MIDI through it in fixed blocks, and move its state in and out. The public
 * transport struct is read live by a nested play head, so changes made between blocks, and
 * render's own ppq advance, show up in the next getPosition call. Most methods dereference the
 * instance, so load must have succeeded first. The state calls work on the VST3 wrapper's binary
 * XML, and getPluginState and setPluginState reach into its IComponent part.
 */
#include "PluginHost.h"

class PluginHost::PlayHead : public juce::AudioPlayHead
{
public:
    explicit PlayHead (const Transport& t) : transport (t) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty optional tells the plug-in the host has no position at all, which differs from
        // a stopped transport. Tempo and ppq are set only when present, and the time signature is
        // always the default one.
        if (! transport.hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (transport.playing);
        if (transport.bpm.has_value())
            info.setBpm (*transport.bpm);
        if (transport.ppq.has_value())
            info.setPpqPosition (*transport.ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
        return info;
    }

private:
    // Bound to the owner's public transport, so the play head reports whatever was last written
    // there.
    const Transport& transport;
};

// transport is declared before playHead in the class, so it already exists when the play head
// binds to it.
PluginHost::PluginHost()
    : playHead (std::make_unique<PlayHead> (transport))
{
    formats.addFormat (new juce::VST3PluginFormat());
}

PluginHost::~PluginHost()
{
    release();
    // Members die in reverse order, playHead before instance; resetting the instance here ends it
    // while the play head it was given still exists.
    instance.reset();
}

bool PluginHost::load (const juce::String& bundlePath, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat vst3;
    vst3.findAllTypesForFile (found, bundlePath);

    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundlePath;
        return false;
    }

    // Only the first class found in the bundle is used. The instance is created with the last
    // prepared rate and block size, which are 44100 and 512 until prepare runs.
    pluginDescription = *found[0];
    instance = formats.createPluginInstance (pluginDescription, currentRate, currentBlockSize, error);
    if (instance == nullptr)
        return false;

    instance->setPlayHead (playHead.get());
    return true;
}

bool PluginHost::supportsOutputLayout (const juce::AudioChannelSet& set)
{
    auto layout = instance->getBusesLayout();
    if (layout.outputBuses.isEmpty())
        return false;
    // Only the main output bus changes; other buses keep their sets, and the check asks without
    // applying anything.
    layout.outputBuses.getReference (0) = set;
    return instance->checkBusesLayoutSupported (layout);
}

bool PluginHost::setOutputLayout (const juce::AudioChannelSet& set)
{
    // A VST3 component takes new bus arrangements only while inactive.
    release();
    auto layout = instance->getBusesLayout();
    if (layout.outputBuses.isEmpty())
        return false;
    layout.outputBuses.getReference (0) = set;
    return instance->setBusesLayout (layout);
}

void PluginHost::prepare (double sampleRate, int block)
{
    // Releasing first keeps prepareToPlay and releaseResources paired when prepare is called again
    // with other settings.
    release();
    currentRate = sampleRate;
    currentBlockSize = block;
    instance->setRateAndBufferSizeDetails (sampleRate, block);
    instance->prepareToPlay (sampleRate, block);
    prepared = true;
}

void PluginHost::release()
{
    // The flag keeps releaseResources from running twice, or before any prepare.
    if (prepared && instance != nullptr)
        instance->releaseResources();
    prepared = false;
}

void PluginHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    instance->processBlock (buffer, midi);
}

juce::AudioBuffer<float> PluginHost::render (int64_t numSamples, const std::vector<TimedMidi>& events)
{
    // The buffer is as wide as the larger direction because JUCE processes in place, with inputs
    // and outputs sharing channels.
    const int channels = std::max (instance->getTotalNumOutputChannels(), instance->getTotalNumInputChannels());
    juce::AudioBuffer<float> out (channels, (int) numSamples);
    out.clear();

    juce::AudioBuffer<float> block (channels, currentBlockSize);
    juce::MidiBuffer midi;

    for (int64_t start = 0; start < numSamples; start += currentBlockSize)
    {
        // The last block may be short: 1000 samples at block size 512 run as 512, then 488.
        const int n = (int) std::min<int64_t> (currentBlockSize, numSamples - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        midi.clear();

        // Each event lands in the block that holds its absolute position, offset to that block's
        // start. Events outside 0 to numSamples - 1 are never delivered, and the whole list is
        // scanned once per block.
        for (const auto& e : events)
            if (e.samplePosition >= start && e.samplePosition < start + n)
                midi.addEvent (e.message, (int) (e.samplePosition - start));

        processBlock (block, midi);

        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, (int) start, block, ch, 0, n);

        // The advance is in quarter notes: 512 samples at 44100 Hz and 120 bpm add 512 / 44100 *
        // 2, about 0.0232.
        if (transport.playing && transport.bpm.has_value() && transport.ppq.has_value())
            *transport.ppq += (double) n / currentRate * (*transport.bpm / 60.0);
    }

    return out;
}

juce::MemoryBlock PluginHost::getState()
{
    juce::MemoryBlock block;
    instance->getStateInformation (block);
    return block;
}

void PluginHost::setState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

std::unique_ptr<juce::XmlElement> PluginHost::getPluginState()
{
    const auto hostState = getState();
    // The host blob is JUCE binary XML whose IComponent child holds the component state as base64
    // text, and that state is binary XML again; a failure at any step yields null.
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* part = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock component;
    if (part == nullptr || ! component.fromBase64Encoding (part->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

bool PluginHost::setPluginState (const juce::XmlElement& pluginState)
{
    // Starting from the current blob keeps its other parts unchanged; only the IComponent text is
    // replaced before the whole blob is loaded back.
    const auto hostState = getState();
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* part = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    if (part == nullptr)
        return false;

    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (pluginState, component);
    part->deleteAllChildElements();
    part->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    setState (result);
    return true;
}

std::vector<juce::AudioProcessorParameter*> PluginHost::ownParameters() const
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* p : instance->getParameters())
    {
        const auto name = p->getName (128);
        // The framework adds a bypass parameter and, with its controller emulation, hidden
        // "MIDI CC" parameters; neither belongs to the instrument.
        if (p == instance->getBypassParameter() || name.startsWith ("MIDI CC "))
            continue;
        result.push_back (p);
    }
    return result;
}

juce::AudioProcessorParameter* PluginHost::findParameter (const juce::String& name) const
{
    for (auto* p : ownParameters())
        if (p->getName (128) == name)
            return p;
    return nullptr;
}

bool PluginHost::writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A FileOutputStream on an existing file appends, so the file is deleted first to start from
    // empty.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          24, {}, 0));
    if (writer == nullptr)
        return false;

    // Once created, the writer owns the stream. Releasing it only now lets the unique_ptr delete
    // the stream when writer creation fails. Samples are written as 24-bit.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
