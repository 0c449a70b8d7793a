/*
 * Implements the per-file slice store. scheduleSave copies the newest state into members and
 * restarts the timer. saveNow writes that state and clears it; the timer, the destructor, or a
 * schedule for a different key calls it. load reads each stored part on its own, so a damaged part
 * leaves only that field of the state untouched. Every number read back must be a plain, finite
 * decimal.
 */
#include "SlicePersistence.h"

#include "XmlPropertiesFile.h"

#include "engine/UntrustedXml.h"

#include <cmath>

namespace
{
// Entry names inside each properties file; load and saveNow must use the same three.
const juce::String slicePositionsKey { "slicePositions" };
const juce::String parameterStateKey { "parameterState" };
const juce::String customSettingsKey { "customSettings" };

// A plain decimal number as the stored texts hold them: sign, digits, point, exponent.
bool isDecimalNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    bool digits = false;

    if (*p == '+' || *p == '-')
        ++p;

    while (p.isDigit()) { ++p; digits = true; }

    if (*p == '.')
    {
        ++p;
        while (p.isDigit()) { ++p; digits = true; }
    }

    // The mantissa needs at least one digit on either side of the point.
    if (! digits)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        if (! p.isDigit())
            return false;

        while (p.isDigit())
            ++p;
    }

    // Any trailing character fails, including spaces, so callers trim first.
    return p.isEmpty();
}

juce::String treeToText (const juce::ValueTree& tree)
{
    // Empty text when no XML is produced.
    if (auto xml = tree.createXml())
        return xml->toString();

    return {};
}

// A tree from stored XML text; invalid when the text is empty or not XML.
juce::ValueTree treeFromText (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    // A null parse result means the text was not usable XML, and an invalid tree is returned.
    if (auto xml = UntrustedXml::parse (text))
        return juce::ValueTree::fromXml (*xml);

    return {};
}
} // namespace

SlicePersistence::~SlicePersistence()
{
    // A pending change is written here rather than lost when the store goes away.
    stopTimer();

    if (pending)
        saveNow();
}

juce::File SlicePersistence::getSliceDirectory()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ZINDRAVEL_SLICE_DIR", {});

    if (fromEnvironment.isNotEmpty())
    {
        const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (fromEnvironment);

        // The result of createDirectory is ignored; the path is returned even if creation failed.
        if (! dir.isDirectory())
            dir.createDirectory();

        return dir;
    }

    const auto userDir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("ZINDRAVEL")
                             .getChildFile ("slices");

    // Falls back to the working directory only when the application-data folder can neither be
    // found nor created.
    if (userDir.isDirectory() || userDir.createDirectory().wasOk())
        return userDir;

    const auto localDir = juce::File::getCurrentWorkingDirectory().getChildFile ("ZINDRAVEL").getChildFile ("slices");
    localDir.createDirectory();
    return localDir;
}

juce::File SlicePersistence::getSliceFile (const juce::String& key)
{
    // The key becomes the file name as it stands, e.g. key "abc" gives "abc.xml" in the slice
    // directory.
    return getSliceDirectory().getChildFile (key + makeSliceFileOptions().filenameSuffix);
}

juce::PropertiesFile::Options SlicePersistence::makeSliceFileOptions()
{
    juce::PropertiesFile::Options options;
    options.filenameSuffix = ".xml";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::String SlicePersistence::formatSlicePositions (const std::vector<float>& positions)
{
    juce::StringArray pieces;

    for (auto position : positions)
        pieces.add (juce::String (position, 6));

    return pieces.joinIntoString (",");
}

bool SlicePersistence::parseSlicePositions (const juce::String& text, std::vector<float>& positions)
{
    if (text.isEmpty())
        return false;

    const auto pieces = juce::StringArray::fromTokens (text, ",", {});

    // Fewer than two pieces, e.g. "0.5", is rejected.
    if (pieces.size() < 2)
        return false;

    // Values go into a temporary first, so positions stays unchanged if any piece fails.
    std::vector<float> parsed;
    parsed.reserve ((size_t) pieces.size());

    for (const auto& piece : pieces)
    {
        const auto trimmed = piece.trim();
        // An empty piece fails the decimal check. "1e39" passes it but overflows float to
        // infinity, so the isfinite test rejects it.
        const auto value = trimmed.getFloatValue();

        // A damaged file must not hand NaN, infinities or words to the engine.
        if (! isDecimalNumber (trimmed) || ! std::isfinite (value))
            return false;

        parsed.push_back (value);
    }

    positions = std::move (parsed);
    return true;
}

bool SlicePersistence::readFiniteNumber (const juce::var& value, double& result)
{
    double number = 0.0;

    // A bool counts as a number: true reads as 1.0.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        number = (double) value;
    else if (value.isString() && isDecimalNumber (value.toString().trim()))
        number = value.toString().trim().getDoubleValue();
    else
        return false;

    // Rejects a NaN or infinite double, or a text such as "1e400" that overflows double.
    if (! std::isfinite (number))
        return false;

    result = number;
    return true;
}

bool SlicePersistence::load (const juce::String& fileKey, SliceFileState& state) const
{
    // An empty key never names a file.
    if (fileKey.isEmpty())
        return false;

    const auto file = getSliceFile (fileKey);

    if (! file.existsAsFile())
        return false;

    const XmlPropertiesFile properties (file);
    bool found = false;

    // Each part is optional and independent. A file with valid positions but broken parameter XML
    // still loads the positions and returns true.
    if (parseSlicePositions (properties.getValue (slicePositionsKey), state.slicePositions))
        found = true;

    if (auto tree = treeFromText (properties.getValue (parameterStateKey)); tree.isValid())
    {
        state.parameterState = tree;
        found = true;
    }

    if (auto tree = treeFromText (properties.getValue (customSettingsKey)); tree.isValid())
    {
        state.customSettings = tree;
        found = true;
    }

    return found;
}

void SlicePersistence::scheduleSave (const juce::String& newKey,
                                     const std::vector<float>& newSlicePositions,
                                     const juce::ValueTree& newParameterState,
                                     const juce::ValueTree& newCustomSettings)
{
    if (newKey.isEmpty())
        return;

    // Only the latest state of one file is kept; another file's pending change is written
    // now rather than being lost to this one.
    if (pending && key != newKey)
        saveNow();

    key = newKey;
    slicePositions = newSlicePositions;
    parameterState = newParameterState;
    customSettings = newCustomSettings;
    pending = true;

    // Restarting means the write happens debounceMs after the last call of a burst, not after the
    // first.
    stopTimer();
    startTimer (debounceMs);
}

void SlicePersistence::timerCallback()
{
    stopTimer();
    saveNow();
}

void SlicePersistence::saveNow()
{
    stopTimer();

    // Nothing to write, e.g. when the timer and an explicit save both fire.
    if (! pending || key.isEmpty())
        return;

    const auto dir = getSliceDirectory();

    // The directory is checked again because it may have been removed since it was chosen.
    if (dir.getFullPathName().isEmpty() || ! dir.isDirectory())
        dir.createDirectory();

    // Same file name getSliceFile builds for this key.
    XmlPropertiesFile properties (dir.getChildFile (key + makeSliceFileOptions().filenameSuffix));
    // Always written, even for an empty vector. That stores empty text, which parseSlicePositions
    // rejects, so load treats it as no positions.
    properties.setValue (slicePositionsKey, formatSlicePositions (slicePositions));

    // An invalid tree writes no entry for its key.
    if (parameterState.isValid())
        properties.setValue (parameterStateKey, treeToText (parameterState));

    if (customSettings.isValid())
        properties.setValue (customSettingsKey, treeToText (customSettings));

    // A failed write is not retried: the next change schedules a fresh one.
    properties.saveIfNeeded();

    // Cleared before onSaved, so the callback sees isPending() as false.
    pending = false;
    key = {};
    slicePositions.clear();
    parameterState = {};
    customSettings = {};

    if (onSaved)
        onSaved();
}
