#pragma once

#include <juce_core/juce_core.h>

// A fresh folder under the temp folder, deleted with the object.
struct ScopedTemporaryFolder
{
    ScopedTemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("zindravel-ui-test", {}, false))
    {
        folder.createDirectory();
    }

    ~ScopedTemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder;
};
