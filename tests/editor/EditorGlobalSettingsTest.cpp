/*
 * Checks the single settings file in which the editor keeps its last file path, its slice
 * positions and its tooltip switch. Each test starts with no slice folder and no settings file,
 * reads keys straight from the file through XmlPropertiesFile, and makes the editor write by
 * dropping a generated click track onto it. Tests that need stored values in place close the
 * editor, write the file, then open a new editor, because the file is read when the editor is
 * constructed.
 */
#include "EditorFixture.h"

#include "ui/XmlPropertiesFile.h"
#include "ui/ScopedEnvironmentVariable.h"

#include <map>

using Editor = ZindravelAudioProcessorEditor;

class EditorGlobalSettings : public EditorFixture
{
protected:
    void SetUp() override
    {
        // The slice folder goes before the base SetUp opens the editor, so no editor starts from
        // slices that an earlier test saved.
        SlicePersistence::getSliceDirectory().deleteRecursively();
        EditorFixture::SetUp();
    }

    static juce::File settingsFile() { return Editor::getSettingsFileOptions().getDefaultFile(); }

    static juce::String stored (const char* key) { return XmlPropertiesFile (settingsFile()).getValue (key); }

    // Deleting the file first leaves exactly the given keys in it, with nothing kept from an
    // earlier write.
    static void writeSettings (const std::map<juce::String, juce::String>& values)
    {
        settingsFile().deleteFile();
        XmlPropertiesFile file (settingsFile());
        for (const auto& [key, value] : values)
            file.setValue (key, value);
        ASSERT_TRUE (file.save());
    }

    juce::File dropBreak()
    {
        // 88200 samples at 44.1 kHz is two seconds, and a click every 11025 samples gives eight
        // evenly spaced clicks.
        const auto file = writeWav ("break.wav", clickTrack (88200, 11025));
        editor->filesDropped ({ file.getFullPathName() }, 0, 0);
        EXPECT_EQ (editor->currentFilePath, file.getFullPathName());
        return file;
    }
};

TEST_F (EditorGlobalSettings, LivesInTheConfigurationFolderBesideTheSliceFolder)
{
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (settingsFile(), config.getChildFile ("ZINDRAVEL/ZINDRAVEL.settings"));

    // With the slice variable unset, the slice folder falls back to its default place, which must
    // share the settings file's parent folder.
    const ScopedEnvironmentVariable noSliceVariable ("ZINDRAVEL_SLICE_DIR", std::nullopt);
    EXPECT_EQ (SlicePersistence::getSliceDirectory().getParentDirectory(), settingsFile().getParentDirectory());
}

TEST_F (EditorGlobalSettings, FirstLoadWritesItsPathSlicesAndTheTooltipSwitch)
{
    EXPECT_FALSE (settingsFile().exists()) << "opening an editor writes nothing";
    EXPECT_EQ (editor->getTooltipDelayMs(), 700);

    set ("numSlices", 8.0f);
    const auto file = dropBreak();

    EXPECT_EQ (stored ("lastFilePath"), file.getFullPathName());
    // Eight slices give nine boundaries from 0 to 1 in steps of 1/8, each written with six
    // decimals and joined by commas.
    EXPECT_EQ (stored ("slicePositions"),
               "0.000000,0.125000,0.250000,0.375000,0.500000,0.625000,0.750000,0.875000,1.000000");
    EXPECT_EQ (stored ("disableTooltips"), "0");
}

TEST_F (EditorGlobalSettings, FourEvenSlicesAreWrittenWithSixDecimals)
{
    dropBreak();
    set ("numSlices", 4.0f);
    editor->applyEvenSlices();

    EXPECT_EQ (stored ("slicePositions"), "0.000000,0.250000,0.500000,0.750000,1.000000");
}

TEST_F (EditorGlobalSettings, StoredTooltipSwitchSetsTheToggleAndTheDelay)
{
    struct Case
    {
        std::optional<juce::String> stored;
        bool disabled;
        int delayMs;
    };

    // Only "1" turns tooltips off. A value that is not a number, and a missing key, both read as
    // tooltips on with the 700 ms delay.
    const Case cases[] = {
        { juce::String ("1"), true, 999999999 },
        { juce::String ("0"), false, 700 },
        { juce::String ("yes"), false, 700 }, // not a number
        { std::nullopt, false, 700 },
    };

    for (const auto& c : cases)
    {
        closeEditor();
        if (c.stored.has_value())
            writeSettings ({ { "disableTooltips", *c.stored } });
        else
            writeSettings ({ { "lastFilePath", "" } });
        openEditor();

        const auto label = c.stored.value_or ("missing");
        EXPECT_EQ (editor->optionsDialog.getDisableTooltips(), c.disabled) << label;
        EXPECT_EQ (editor->getTooltipDelayMs(), c.delayMs) << label;
    }
}

TEST_F (EditorGlobalSettings, KeysItDoesNotKnowSurviveAWrite)
{
    closeEditor();
    // The unknown key has to outlive the writes that the drop and optionsChanged make.
    writeSettings ({ { "fromAnotherVersion", "keep me" }, { "disableTooltips", "1" } });
    openEditor();

    const auto file = dropBreak();
    editor->optionsDialog.setDisableTooltips (false);
    editor->optionsChanged();

    EXPECT_EQ (stored ("fromAnotherVersion"), "keep me");
    EXPECT_EQ (stored ("lastFilePath"), file.getFullPathName());
    EXPECT_EQ (stored ("disableTooltips"), "0");
    EXPECT_EQ (editor->getTooltipDelayMs(), 700);
}

TEST_F (EditorGlobalSettings, AFileThatIsNotXmlReadsAsDefaultsAndIsReplaced)
{
    closeEditor();
    // Key=value lines with a trailing fragment are not XML. The editor reads them as no settings
    // at all: no path, tooltips on. Its first write then replaces them.
    settingsFile().replaceWithText ("lastFilePath=/somewhere/break.wav\ndisableTooltips=1\n<<<");
    openEditor();

    EXPECT_FALSE (editor->optionsDialog.getDisableTooltips());
    EXPECT_EQ (editor->getTooltipDelayMs(), 700);
    EXPECT_TRUE (editor->currentFilePath.isEmpty());

    const auto file = dropBreak();

    EXPECT_EQ (stored ("lastFilePath"), file.getFullPathName());
    EXPECT_EQ (stored ("disableTooltips"), "0");
}

TEST_F (EditorGlobalSettings, AnEditorOpenedOnHeldAudioKeepsTheLastFileItNeverLoaded)
{
    const auto file = dropBreak();
    const auto slices = stored ("slicePositions");

    closeEditor();
    openEditor(); // the engine holds the break: no start load, no file known to this editor
    ASSERT_TRUE (editor->currentFilePath.isEmpty());

    // Changing the engine's slices and the tooltip switch while this editor knows no file must
    // rewrite only the switch, leaving the stored path and slice list as the drop left them.
    processor.engine.setEvenSlices (3);
    editor->optionsDialog.setDisableTooltips (true);
    editor->optionsChanged();
    pump (50); // the settings panel's first notifications write the settings again

    EXPECT_EQ (stored ("lastFilePath"), file.getFullPathName());
    EXPECT_EQ (stored ("slicePositions"), slices);
    EXPECT_EQ (stored ("disableTooltips"), "1");
}
