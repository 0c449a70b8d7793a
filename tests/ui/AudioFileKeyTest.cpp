/*
 * Tests computeAudioFileKey, which derives a file's key from its contents alone. The tests check
 * the standard MD5 vectors, check that renaming or moving a file keeps its key while one flipped
 * bit changes it, and check that anything unreadable gets an empty key. writeBytes always leaves a
 * real file on disk, even a zero-byte one, so the empty-content case is a hash and not a missing
 * file.
 */
#include "ui/AudioFileKey.h"

#include "ScopedTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{
juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // replaceWithData deletes the file for no bytes; an empty audio file must still exist.
    file.deleteFile();
    file.create();
    file.appendData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock textBytes (const char* text)
{
    // strlen leaves out the terminating zero, so "" gives a file of zero bytes.
    return juce::MemoryBlock (text, std::strlen (text));
}
} // namespace

TEST (AudioFileKey, IsTheMd5OfTheFileContentsInLowerCaseHex)
{
    // RFC 1321's own test vectors: digest bytes in order, high digit first.
    struct Case
    {
        const char* contents;
        const char* key;
    };

    // An empty file still gets the digest of zero bytes, unlike the unreadable inputs below, which
    // get an empty key. The 80-character case is longer than one 64-byte MD5 block.
    const Case cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };

    ScopedTemporaryFolder temp;

    for (const auto& c : cases)
    {
        const auto file = writeBytes (temp.folder.getChildFile ("break.wav"), textBytes (c.contents));
        EXPECT_EQ (computeAudioFileKey (file), juce::String (c.key)) << c.contents;
    }
}

TEST (AudioFileKey, FollowsTheContentsNotTheNameOrFolder)
{
    ScopedTemporaryFolder temp;

    // Larger than any single read, so the whole stream is hashed, not its first block.
    juce::MemoryBlock audio (300000);
    for (size_t i = 0; i < audio.getSize(); ++i)
        audio[i] = (char) (i * 31 + (i >> 8));

    const auto original = writeBytes (temp.folder.getChildFile ("amen.wav"), audio);
    const auto key = computeAudioFileKey (original);

    // Thirty-two lowercase hex digits, which is 128 bits.
    ASSERT_EQ (key.length(), 32);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef")) << key;

    auto movedFolder = temp.folder.getChildFile ("elsewhere");
    movedFolder.createDirectory();
    const auto renamedCopy = writeBytes (movedFolder.getChildFile ("renamed break.WAV"), audio);
    // Identical bytes in a different folder, under a different name and with an uppercase
    // extension, must give the same key.
    EXPECT_EQ (computeAudioFileKey (renamedCopy), key);

    auto edited = audio;
    // Flipping the lowest bit of the final byte checks that the hash covers the whole file up to
    // its last byte.
    edited[audio.getSize() - 1] = (char) (edited[audio.getSize() - 1] ^ 1);
    const auto editedFile = writeBytes (temp.folder.getChildFile ("edited.wav"), edited);
    EXPECT_NE (computeAudioFileKey (editedFile), key);
}

TEST (AudioFileKey, IsEmptyForAnythingThatIsNotAReadableFile)
{
    ScopedTemporaryFolder temp;
    const auto folderNamedLikeAudio = temp.folder.getChildFile ("loops.wav");
    folderNamedLikeAudio.createDirectory();

    // A default File, a directory, and a path that does not exist must all give an empty key.
    EXPECT_EQ (computeAudioFileKey (juce::File()), juce::String());
    EXPECT_EQ (computeAudioFileKey (folderNamedLikeAudio), juce::String());
    EXPECT_EQ (computeAudioFileKey (temp.folder.getChildFile ("gone.wav")), juce::String());

    const auto unreadable = writeBytes (temp.folder.getChildFile ("locked.wav"), textBytes ("abc"));
    unreadable.setReadOnly (true);
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    if (! juce::FileInputStream (unreadable).openedOk()) // root reads anything
    {
        EXPECT_EQ (computeAudioFileKey (unreadable), juce::String());
    }
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0600);
}
