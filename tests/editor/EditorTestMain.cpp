#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// Editors read and write the user's settings and slice files. Every test in this process runs
// with HOME, the configuration folder and the slice folder inside one fresh temporary folder,
// so no test ever touches the real user's files. Set before JUCE starts, as it reads them lazily.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    char homeTemplate[] = "/tmp/zindravel-editor-tests-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 1;

    const juce::File homeDir (home);
    const auto configDir = homeDir.getChildFile (".config");
    const auto sliceDir = homeDir.getChildFile ("slices");
    configDir.createDirectory();

    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", configDir.getFullPathName().toRawUTF8(), 1);
    setenv ("ZINDRAVEL_SLICE_DIR", sliceDir.getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    homeDir.deleteRecursively();
    return result;
}
