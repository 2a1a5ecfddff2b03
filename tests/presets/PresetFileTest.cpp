// Moving values between parameters, preset elements and the preset file: the value text form,
// storing and applying (missing, foreign and non-finite attributes), reading broken files, and
// writing safely (atomic replacement, unreadable files kept, failures reported, a full disk,
// the lock).

#include "PresetTestSupport.h"

#include "presets/PresetFile.h"
#include "presets/PresetFileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <thread>

namespace plenvox::test
{
namespace
{
    class PresetFileTest : public ::testing::Test
    {
    protected:
        TemporaryFolder home;
        PresetTestProcessor processor { home.get() };
    };

    juce::XmlElement twoPresets()
    {
        juce::XmlElement root { "PRESETS" };
        auto* first = root.createNewChildElement ("preset1");
        first->setAttribute ("gain", 0.5);
        first->setAttribute ("presetName", "First");
        auto* second = root.createNewChildElement ("preset2");
        second->setAttribute ("bypass", 1.0);
        second->setAttribute ("presetName", "Second");
        return root;
    }

    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());

        names.sort (false);
        return names;
    }
}

//==============================================================================
struct ValueTextCase
{
    const char* name;
    float value;
    const char* text;
};

class PresetValueTextTest : public ::testing::TestWithParam<ValueTextCase>
{
protected:
    TemporaryFolder home;
    PresetTestProcessor processor { home.get() };
};

TEST_P (PresetValueTextTest, IsWrittenAsDocumentedAndReadsBackToTheSameFloat)
{
    processor.set ("input_level", GetParam().value);

    juce::XmlElement preset { "p" };
    storeParametersInPreset (processor, preset);
    EXPECT_EQ (preset.getStringAttribute ("input_level"), GetParam().text);

    processor.set ("input_level", 0.5f);
    applyPresetToParameters (preset, processor);
    EXPECT_EQ (processor.value ("input_level"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P (
    Presets, PresetValueTextTest,
    ::testing::Values (ValueTextCase { "Zero", 0.0f, "0.0" },
                       ValueTextCase { "One", 1.0f, "1.0" },
                       ValueTextCase { "Half", 0.5f, "0.5" },
                       ValueTextCase { "Quarter", 0.25f, "0.25" },
                       ValueTextCase { "PointTwo", 0.2f, "0.2000000029802322" },
                       ValueTextCase { "PointThree", 0.3f, "0.300000011920929" },
                       ValueTextCase { "FiveHundredths", 0.05f, "0.05000000074505806" },
                       ValueTextCase { "FiveThousandths", 0.005f, "0.004999999888241291" },
                       ValueTextCase { "FiftyMillionths", 0.00005f, "0.00004999999873689376" },
                       ValueTextCase { "NineMillionths", 0.000009f, "9.000000318337698e-6" },
                       ValueTextCase { "OneMillionth", 0.000001f, "9.999999974752427e-7" },
                       ValueTextCase { "ZeroDecibelsOnTheLevelRange", 0.6242951154708862f, "0.6242951154708862" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (PresetFileTest, StoringReplacesEveryAttributeWithTheParametersInOrder)
{
    juce::XmlElement preset { "preset3" };
    preset.setAttribute ("presetName", "Old");
    preset.setAttribute ("stray", "1");
    preset.setAttribute ("preset", "0.3");
    preset.createNewChildElement ("child");

    storeParametersInPreset (processor, preset);

    const auto& ids = storableParameterIds();
    ASSERT_EQ (preset.getNumAttributes(), 84);

    for (int i = 0; i < 84; ++i)
        EXPECT_EQ (preset.getAttributeName (i), ids[(size_t) i]);

    EXPECT_FALSE (preset.hasAttribute ("presetName"));
    EXPECT_FALSE (preset.hasAttribute ("preset"));
    EXPECT_EQ (preset.getNumChildElements(), 1);
}

TEST_F (PresetFileTest, StoringWithoutParametersLeavesNoAttributes)
{
    // The processor is being constructed: the compare slot exists, the parameters do not yet.
    EXPECT_EQ (processor.compareSlot.state.getNumAttributes(), 0);
    EXPECT_EQ (processor.compareSlot.state.getTagName(), "AB");
}

TEST_F (PresetFileTest, ApplyingSetsAndAnnouncesEveryParameterButPreset)
{
    processor.set ("gain_1_1", 0.75f);
    processor.set ("preset", 0.3f);
    const auto presetBefore = processor.value ("preset");

    juce::XmlElement preset { "x" };
    preset.setAttribute ("gain", "0.25");
    preset.setAttribute ("preset", "0.9");
    preset.setAttribute ("unknown_id", "0.5");
    preset.setAttribute ("GAIN_L", "0.5"); // ids are matched case-sensitively

    ParameterChangeRecorder recorder (processor);
    applyPresetToParameters (preset, processor);

    EXPECT_EQ (processor.value ("gain"), 0.25f);
    EXPECT_EQ (processor.value ("gain_1_1"), 0.75f); // missing: unchanged, still announced
    EXPECT_EQ (processor.value ("gain_L"), 0.0f);
    EXPECT_EQ (processor.value ("preset"), presetBefore);
    EXPECT_EQ (recorder.count ("gain_1_1"), 1);
    EXPECT_EQ (recorder.count ("preset"), 0);
    EXPECT_EQ (recorder.total(), 84);
}

struct AttributeTextCase
{
    const char* name;
    const char* text;
    float expected; // negative: the parameter keeps its value
};

class PresetAttributeTextTest : public ::testing::TestWithParam<AttributeTextCase>
{
protected:
    TemporaryFolder home;
    PresetTestProcessor processor { home.get() };
};

TEST_P (PresetAttributeTextTest, IsReadAsANormalisedValueOrIgnored)
{
    constexpr float previous = 0.375f;
    processor.set ("out_2_3", previous);

    juce::XmlElement preset { "x" };
    preset.setAttribute ("out_2_3", GetParam().text);

    ParameterChangeRecorder recorder (processor);
    applyPresetToParameters (preset, processor);

    EXPECT_EQ (processor.value ("out_2_3"), GetParam().expected < 0.0f ? previous : GetParam().expected);
    EXPECT_EQ (recorder.count ("out_2_3"), 1);
}

INSTANTIATE_TEST_SUITE_P (
    Presets, PresetAttributeTextTest,
    ::testing::Values (AttributeTextCase { "Plain", "0.625", 0.625f },
                       AttributeTextCase { "Scientific", "9.000000318337698e-6", 0.000009f },
                       AttributeTextCase { "NotANumberReadsAsZero", "loud", 0.0f },
                       AttributeTextCase { "EmptyReadsAsZero", "", 0.0f },
                       AttributeTextCase { "NaN", "nan", -1.0f },
                       AttributeTextCase { "NegativeNaN", "-NaN", -1.0f },
                       AttributeTextCase { "Infinity", "inf", -1.0f },
                       AttributeTextCase { "NegativeInfinity", "-inf", -1.0f },
                       AttributeTextCase { "OverflowingExponent", "1e999", -1.0f },
                       // Exponents longer than an int holds (found by the stress test under the
                       // undefined-behaviour sanitizer): read as the value they stand for.
                       AttributeTextCase { "ExponentOfManyDigits", "5e12345678901", -1.0f },
                       AttributeTextCase { "NegativeExponentOfManyDigits", "5e-12345678901", 0.0f },
                       AttributeTextCase { "AboveRangeIsLimited", "7.5", 1.0f },
                       AttributeTextCase { "BelowRangeIsLimited", "-0.5", 0.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
struct BrokenFileCase
{
    const char* name;
    std::string bytes;
};

class BrokenPresetFileTest : public ::testing::TestWithParam<BrokenFileCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (BrokenPresetFileTest, LeavesTheRootAsItWas)
{
    const auto file = home.get().getChildFile ("presets.xml");
    writeBytes (file, GetParam().bytes);

    auto root = twoPresets();
    const auto before = root.toString();

    EXPECT_FALSE (reloadPresetFile (file, root));
    EXPECT_EQ (root.toString(), before);
}

INSTANTIATE_TEST_SUITE_P (
    Presets, BrokenPresetFileTest,
    ::testing::Values (BrokenFileCase { "Empty", "" },
                       // The framework's text decoding read a byte past this file (found by fuzzing).
                       BrokenFileCase { "OnlyAByteOrderMark", "\xef\xbb\xbf" },
                       BrokenFileCase { "OnlyTheDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" },
                       BrokenFileCase { "Truncated", "<PRESETS>\r\n  <preset1 gain=\"0.5\"/>\r\n  <preset2 ga" },
                       BrokenFileCase { "UnclosedRoot", "<PRESETS><preset1 gain=\"0.5\"/>" },
                       BrokenFileCase { "UnterminatedAttribute", "<PRESETS><preset1 gain=\"0.5/></PRESETS>" },
                       BrokenFileCase { "PlainText", "gain = 0.5\n" },
                       BrokenFileCase { "Binary", std::string ("\0\x01\xff\xfe<\x80", 6) },
                       // A sequence cut off at the end of the text, which the framework's XML
                       // reader would step over into memory beyond the text (found by fuzzing).
                       BrokenFileCase { "Utf8SequenceCutAtTheEnd", "<PRESETS><preset1 presetName=\"\xff" },
                       BrokenFileCase { "Utf8ByteAfterTheRoot", "<PRESETS><preset1 gain=\"0.5\"/></PRESETS>\xe2\x82" },
                       // The framework's reader loops forever on these (found by fuzzing).
                       BrokenFileCase { "InstructionBeforeTextInAnElement", "<PRESETS><?p?>x</PRESETS>" },
                       BrokenFileCase { "InstructionInAPreset", "<PRESETS><preset1 gain=\"0.5\"><?p?> </preset1></PRESETS>" },
                       // Entities that expand into entities: refused whatever they hold.
                       BrokenFileCase { "DocumentTypeDeclaration", "<!DOCTYPE PRESETS [<!ENTITY a \"b\">]><PRESETS>&a;</PRESETS>" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// What the framework itself writes stays readable: a declaration, a byte-order mark, comments,
// escaped markup characters in values and text beyond ASCII.
TEST_F (PresetFileTest, ReloadingKeepsWhatTheFrameworkWrites)
{
    const auto file = home.get().getChildFile ("presets.xml");
    auto root = twoPresets();
    root.getChildElement (0)->setAttribute ("presetName", "<?x?> & \"Grüße\" <!DOCTYPE>");
    ASSERT_TRUE (writePresetFile (root, file));

    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_TRUE (reloaded.isEquivalentTo (&root, false));

    writeBytes (file, "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- kept -->\n<?app note?>\n<PRESETS><!-- c --><preset1 gain=\"0.5\"/></PRESETS>\n");
    ASSERT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_EQ (reloaded.getNumChildElements(), 1);
}

TEST_F (PresetFileTest, ReloadingAMissingFileOrAFolderChangesNothing)
{
    auto root = twoPresets();
    const auto before = root.toString();

    EXPECT_FALSE (reloadPresetFile (home.get().getChildFile ("absent.xml"), root));
    EXPECT_FALSE (reloadPresetFile (home.get(), root));
    EXPECT_EQ (root.toString(), before);
}

TEST_F (PresetFileTest, ADocumentOfAnotherKindIsUnreadableAndNeverWritten)
{
    // A well-formed document whose root is not the preset list (a user's file of another
    // program at the path) is no list of presets: reading it leaves the list as it was, and the
    // writer writes no such document.
    const auto file = home.get().getChildFile ("presets.xml");
    const std::string other = "<!-- my notes --><CONFIG><window w=\"3\"/><item a=\"1\">text</item></CONFIG>";
    writeBytes (file, other);

    auto root = twoPresets();
    const auto before = root.toString();
    EXPECT_FALSE (reloadPresetFile (file, root));
    EXPECT_EQ (root.toString(), before);

    juce::XmlElement config ("CONFIG");
    config.createNewChildElement ("window")->setAttribute ("w", 3);
    EXPECT_TRUE (writePresetFile (config, file).failed());
    EXPECT_EQ (readBytes (file), other);
}

//==============================================================================
TEST_F (PresetFileTest, WritingCreatesTheFolderChainAndTheDocumentLayout)
{
    const auto file = home.get().getChildFile ("a/b/c/presets.xml");
    const auto root = twoPresets();

    ASSERT_TRUE (writePresetFile (root, file));

    EXPECT_EQ (readBytes (file),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
               "  <preset1 gain=\"0.5\" presetName=\"First\"/>\r\n"
               "  <preset2 bypass=\"1.0\" presetName=\"Second\"/>\r\n</PRESETS>\r\n");
    EXPECT_EQ (filesIn (file.getParentDirectory()), juce::StringArray ({ "presets.xml", "presets.xml.lock" }));
}

TEST_F (PresetFileTest, WritingReplacesTheFileAtomically)
{
    // A reader holding the old file keeps reading the old content: the new document arrives as
    // a new file renamed over the old one, never by truncating it in place.
    const auto file = home.get().getChildFile ("presets.xml");
    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    const auto oldBytes = readBytes (file);
    const auto oldStamp = PresetFileStamp::read (file);

    const auto reader = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (reader, 0);

    juce::XmlElement empty { "PRESETS" };
    ASSERT_TRUE (writePresetFile (empty, file));

    std::string seen (oldBytes.size() + 16, '\0');
    const auto got = ::pread (reader, seen.data(), seen.size(), 0);
    ::close (reader);

    ASSERT_EQ ((size_t) got, oldBytes.size());
    seen.resize ((size_t) got);
    EXPECT_EQ (seen, oldBytes);
    EXPECT_NE (PresetFileStamp::read (file).inode, oldStamp.inode);
    EXPECT_EQ (readBytes (file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS/>\r\n");
}

TEST_F (PresetFileTest, AnUnreadableFileIsMovedAsideBeforeANewOneIsWritten)
{
    const auto file = home.get().getChildFile ("presets.xml");
    const std::string damaged = "<PRESETS><preset1 presetName=\"Precious\" gain=\"0.5\"/><preset2 ga";
    writeBytes (file, damaged);

    ASSERT_TRUE (writePresetFile (twoPresets(), file));

    const auto aside = home.get().getChildFile ("presets_unreadable.xml");
    EXPECT_EQ (readBytes (aside), damaged);
    juce::XmlElement reloaded { "none" };
    EXPECT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_EQ (reloaded.getNumChildElements(), 2);

    // A second damaged file does not overwrite the first one kept aside.
    writeBytes (file, "garbage");
    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (readBytes (aside), damaged);

    const auto kept = home.get().findChildFiles (juce::File::findFiles, false, "presets_unreadable*.xml");
    ASSERT_EQ (kept.size(), 2);
    EXPECT_EQ (readBytes (kept[0] == aside ? kept[1] : kept[0]), "garbage");
}

TEST_F (PresetFileTest, AnUnreadableFileStaysInPlaceWhenTheNewOneCannotBeWritten)
{
    const auto file = home.get().getChildFile ("presets.xml");
    const std::string damaged = "<PRESETS><preset1 presetName=\"Precious\" gain=\"0.5\"/><preset2 ga";
    writeBytes (file, damaged);

    NearlyFullDisk disk (FullDiskKind::injectedShortWrite, home.get());
    disk.leaveFree (0);

    EXPECT_FALSE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (readBytes (file), damaged);
    EXPECT_EQ (filesIn (home.get()), juce::StringArray ({ "presets.xml", "presets.xml.lock" }));
}

TEST_F (PresetFileTest, AnEmptyFileHoldsNothingToKeepAndIsReplaced)
{
    const auto file = home.get().getChildFile ("presets.xml");
    writeBytes (file, "");

    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (filesIn (home.get()), juce::StringArray ({ "presets.xml", "presets.xml.lock" }));
    EXPECT_EQ (juce::XmlDocument::parse (file)->getNumChildElements(), 2);
}

TEST_F (PresetFileTest, AReadableFileIsReplacedWithoutCopies)
{
    const auto file = home.get().getChildFile ("presets.xml");
    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    ASSERT_TRUE (writePresetFile (juce::XmlElement ("PRESETS"), file));

    EXPECT_EQ (filesIn (home.get()), juce::StringArray ({ "presets.xml", "presets.xml.lock" }));
}

TEST_F (PresetFileTest, AFailedWriteReportsFailureAndLeavesNothingBehind)
{
    const auto root = twoPresets();

    // The target is a folder.
    const auto folderTarget = home.get().getChildFile ("folder/presets.xml");
    ASSERT_TRUE (folderTarget.createDirectory());
    EXPECT_FALSE (writePresetFile (root, folderTarget));
    EXPECT_TRUE (folderTarget.isDirectory());
    EXPECT_TRUE (filesIn (folderTarget.getParentDirectory()).isEmpty());

    // A parent of the target is a plain file.
    const auto blocker = home.get().getChildFile ("blocked");
    writeBytes (blocker, "x");
    EXPECT_FALSE (writePresetFile (root, blocker.getChildFile ("Plenvox/presets.xml")));
    EXPECT_EQ (readBytes (blocker), "x");

    // No path at all.
    EXPECT_FALSE (writePresetFile (root, juce::File()));
}

TEST_F (PresetFileTest, AWriteThatFailsAfterTheTargetCouldBeCreatedLeavesNoEmptyFile)
{
    // A name the file system accepts, but too long for the temporary file beside it: creating
    // the target first and then failing would leave an empty file that later constructions
    // never fill.
    const auto folder = home.get().getChildFile ("long");
    const auto file = folder.getChildFile (juce::String::repeatedString ("p", 242) + ".xml");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_FALSE (writePresetFile (twoPresets(), file));
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.xml").size(), 0);
}

TEST_F (PresetFileTest, WritingWaitsForAnotherProcessHoldingTheLock)
{
    const auto file = home.get().getChildFile ("presets.xml");
    ASSERT_TRUE (writePresetFile (twoPresets(), file));

    // Another process's lock: a separate open file description of the lock file.
    const auto other = ::open (PresetFileLock::getLockFileFor (file).getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_GE (other, 0);
    ASSERT_EQ (::flock (other, LOCK_EX), 0);

    std::atomic<bool> finished { false };
    std::atomic<bool> result { false };
    std::thread writer ([&]
    {
        result = writePresetFile (juce::XmlElement ("PRESETS"), file);
        finished = true;
    });

    juce::Thread::sleep (200);
    EXPECT_FALSE (finished.load());
    EXPECT_EQ (juce::XmlDocument::parse (file)->getNumChildElements(), 2);

    ::flock (other, LOCK_UN);
    ::close (other);
    writer.join();

    EXPECT_TRUE (result.load());
    EXPECT_EQ (juce::XmlDocument::parse (file)->getNumChildElements(), 0);
}

TEST_F (PresetFileTest, AWriteThatCannotGetTheLockFailsAndLeavesTheFile)
{
    const auto file = home.get().getChildFile ("presets.xml");
    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    const auto before = readBytes (file);

    const auto other = ::open (PresetFileLock::getLockFileFor (file).getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_GE (other, 0);
    ASSERT_EQ (::flock (other, LOCK_EX), 0);

    {
        const PresetFileLock lock (file, 50);
        EXPECT_FALSE (lock.isLocked());
    }

    ::close (other);
    EXPECT_EQ (readBytes (file), before);
}

TEST_F (PresetFileTest, TheLockNestsWithinOneThread)
{
    // Save holds the lock across reload, edit and write; the write takes it again.
    const auto file = home.get().getChildFile ("presets.xml");
    const PresetFileLock outer (file);
    ASSERT_TRUE (outer.isLocked());

    auto root = twoPresets();
    root.createNewChildElement ("preset3")->setAttribute ("presetName", "Third");
    EXPECT_TRUE (writePresetFile (root, file));

    // Still held by this process: another open file description cannot take it.
    const auto other = ::open (PresetFileLock::getLockFileFor (file).getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_GE (other, 0);
    EXPECT_NE (::flock (other, LOCK_EX | LOCK_NB), 0);
    ::close (other);
}

//==============================================================================
// A preset file reached through a symbolic link (kept in a synced or versioned folder and linked
// in): Save writes the file the link names, in place of that file, and the link stays a link.
namespace
{
    const std::string twoPresetsLayout = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                                         "  <preset1 gain=\"0.5\" presetName=\"First\"/>\r\n"
                                         "  <preset2 bypass=\"1.0\" presetName=\"Second\"/>\r\n</PRESETS>\r\n";

    const std::string onePresetFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                                      "  <preset1 gain=\"0.25\" presetName=\"Synced\"/>\r\n</PRESETS>\r\n";

    std::string linkText (const juce::File& link)
    {
        char text[4096];
        const auto length = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text));
        return length < 0 ? std::string() : std::string (text, (size_t) length);
    }

    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    void setAge (const juce::File& path, int ageSeconds)
    {
        timespec times[2] {};
        times[0].tv_sec = times[1].tv_sec = std::time (nullptr) - ageSeconds;
        ASSERT_EQ (::utimensat (AT_FDCWD, path.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
}

struct LinkedFileCase
{
    const char* name;
    const char* target;      // relative to the test's folder
    const char* linkText;    // what the link at Plenvox/presets.xml holds; "@" stands for the folder
    const char* viaLink;     // a second link on the way (relative to the folder), or nullptr
    const char* viaLinkText;
    bool targetExists;
};

void PrintTo (const LinkedFileCase& c, std::ostream* os) { *os << c.name; }

class LinkedPresetFileTest : public ::testing::TestWithParam<LinkedFileCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (LinkedPresetFileTest, SaveWritesTheFileTheLinkNamesAndKeepsTheLink)
{
    const auto& c = GetParam();
    const auto folder = home.get().getFullPathName();
    const auto link = home.get().getChildFile ("Plenvox/presets.xml");
    const auto target = home.get().getChildFile (c.target);
    ASSERT_TRUE (link.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (home.get().getChildFile ("Synced/Deep").createDirectory());

    if (c.targetExists)
        writeBytes (target, onePresetFile);

    const auto resolve = [&] (const char* text) { return juce::String (text).replace ("@", folder).toStdString(); };

    if (c.viaLink != nullptr)
    {
        ASSERT_EQ (::symlink (resolve (c.viaLinkText).c_str(), home.get().getChildFile (c.viaLink).getFullPathName().toRawUTF8()), 0);
    }

    const auto text = resolve (c.linkText);
    ASSERT_EQ (::symlink (text.c_str(), link.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (writePresetFile (twoPresets(), link));

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (linkText (link), text);
    EXPECT_EQ (readBytes (target), twoPresetsLayout);

    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (link, reloaded));
    EXPECT_EQ (reloaded.getNumChildElements(), 2);

    for (const auto& f : home.get().findChildFiles (juce::File::findFiles, true, temporaryFilePrefix + "*"))
        ADD_FAILURE() << "left behind: " << f.getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (Presets, LinkedPresetFileTest, ::testing::Values (
    LinkedFileCase { "AbsoluteLink", "Synced/presets.xml", "@/Synced/presets.xml", nullptr, nullptr, true },
    LinkedFileCase { "RelativeLink", "Synced/presets.xml", "../Synced/presets.xml", nullptr, nullptr, true },
    LinkedFileCase { "LinkToALinkedFolder", "Synced/Deep/presets.xml", "../Shortcut/presets.xml", "Shortcut", "Synced/Deep", true },
    // ".." taken from where the folder link leads, as the system takes it, not from its name.
    LinkedFileCase { "UpFromALinkedFolder", "Synced/presets.xml", "../Shortcut/../presets.xml", "Shortcut", "Synced/Deep", true },
    LinkedFileCase { "ChainOfLinks", "Synced/presets.xml", "../Hop", "Hop", "Synced/presets.xml", true },
    LinkedFileCase { "LinkToAFileNotYetWritten", "Synced/presets.xml", "@/Synced/presets.xml", nullptr, nullptr, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (PresetFileTest, ALoopOfLinksIsNotWritten)
{
    const auto file = home.get().getChildFile ("presets.xml");
    ASSERT_EQ (::symlink ("other.xml", file.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("presets.xml", home.get().getChildFile ("other.xml").getFullPathName().toRawUTF8()), 0);

    EXPECT_FALSE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (linkText (file), "other.xml");
}

//==============================================================================
// The file's permissions survive a write, also one through a link and one that first moves an
// unreadable file aside.
struct KeptModeCase
{
    const char* name;
    mode_t mode;
    bool throughALink;
    bool unreadable;
};

void PrintTo (const KeptModeCase& c, std::ostream* os) { *os << c.name; }

class PresetFileModeTest : public ::testing::TestWithParam<KeptModeCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (PresetFileModeTest, IsKeptByTheWrite)
{
    const auto& c = GetParam();
    const auto target = home.get().getChildFile ("Synced/presets.xml");
    const auto file = c.throughALink ? home.get().getChildFile ("presets.xml") : target;
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    writeBytes (target, c.unreadable ? "<PRESETS><preset1" : onePresetFile);
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);

    if (c.throughALink)
    {
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    }

    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (readBytes (target), twoPresetsLayout);
    EXPECT_EQ (modeOf (target), c.mode) << std::oct << modeOf (target);
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetFileModeTest, ::testing::Values (
    KeptModeCase { "PrivateToTheUser", 0600, false, false },
    KeptModeCase { "GroupReadable", 0640, false, false },
    KeptModeCase { "GroupWritable", 0664, false, false },
    KeptModeCase { "ReadOnly", 0444, false, false },
    KeptModeCase { "PrivateThroughALink", 0600, true, false },
    KeptModeCase { "PrivateAndUnreadable", 0600, false, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Temporary files that an earlier Save left behind go with the next write, once older than any
// write takes (a Save at work keeps its own), and only regular files (a link named so stays, and
// so does what it names). The writer's own names (hidden, ".plenvox-", the target's name and a
// token of 32 lowercase hexadecimal digits) go whatever they hold. The names an earlier version
// used ("presets_temp" and 1 to 8 lowercase hexadecimal digits, then ".xml") are names a user
// may pick for a copy: only what cannot be a copy goes - an empty file, or the beginning of the
// writer's document cut off before its end. A whole document stays, a copy of the preset file
// above all.
namespace
{
    // How every document of the writer begins, as a Save stopped mid-write leaves it.
    const char* const writersStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n  <preset1 gain=";
    const char* const aCopyOfThePresetFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                                             "  <preset1 gain=\"0.25\" presetName=\"Synced\"/>\r\n</PRESETS>\r\n";
}

struct LeftoverCase
{
    const char* name;
    const char* fileName;
    enum Kind { regularFile, linkToAFile, folder } kind;
    int ageSeconds;
    bool removed;
    const char* content = writersStart;
};

void PrintTo (const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverTemporaryFileTest : public ::testing::TestWithParam<LeftoverCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (LeftoverTemporaryFileTest, IsRemovedOnlyWhenItIsTheWritersOwnAndOld)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("presets.xml");
    const auto leftover = home.get().getChildFile (c.fileName);
    const auto linked = home.get().getChildFile ("elsewhere.xml");
    writeBytes (file, onePresetFile);

    switch (c.kind)
    {
        case LeftoverCase::regularFile: writeBytes (leftover, c.content); break;
        case LeftoverCase::linkToAFile:
            writeBytes (linked, "not ours");
            setAge (linked, c.ageSeconds);
            ASSERT_EQ (::symlink (linked.getFullPathName().toRawUTF8(), leftover.getFullPathName().toRawUTF8()), 0);
            break;
        case LeftoverCase::folder: ASSERT_TRUE (leftover.createDirectory()); break;
    }

    setAge (leftover, c.ageSeconds);

    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (readBytes (file), twoPresetsLayout);

    struct stat info {};
    EXPECT_EQ (::lstat (leftover.getFullPathName().toRawUTF8(), &info) == 0, ! c.removed);

    if (c.kind == LeftoverCase::linkToAFile)
    {
        EXPECT_EQ (readBytes (linked), "not ours");
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, LeftoverTemporaryFileTest, ::testing::Values (
    LeftoverCase { "OldEightDigits", "presets_temp1a2b3c4d.xml", LeftoverCase::regularFile, 40, true },
    LeftoverCase { "OldOneDigit", "presets_temp0.xml", LeftoverCase::regularFile, 40, true },
    LeftoverCase { "AnHourOld", "presets_tempdeadbeef.xml", LeftoverCase::regularFile, 3600, true },
    LeftoverCase { "YoungIsASaveAtWork", "presets_tempdeadbeef.xml", LeftoverCase::regularFile, 0, false },
    LeftoverCase { "NineDigits", "presets_temp123456789.xml", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "NoDigits", "presets_temp.xml", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "NotHexadecimal", "presets_tempxyz.xml", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "UpperCaseDigits", "presets_temp1A2B.xml", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "AnotherFilesTemporary", "other_temp12.xml", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "AnotherExtension", "presets_temp12.xml.bak", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "LinkNamedLikeOne", "presets_temp99.xml", LeftoverCase::linkToAFile, 40, false },
    LeftoverCase { "FolderNamedLikeOne", "presets_tempabc.xml", LeftoverCase::folder, 40, false },
    LeftoverCase { "OldAndStillEmpty", "presets_temp5.xml", LeftoverCase::regularFile, 40, true, "" },
    LeftoverCase { "OldButTheUsersText", "presets_temp5.xml", LeftoverCase::regularFile, 40, false, "my notes\n" },
    LeftoverCase { "OldButAnotherDocument", "presets_temp5.xml", LeftoverCase::regularFile, 40, false, "<?xml version=\"1.0\"?>\n<notes/>\n" },
    LeftoverCase { "OldCopyOfThePresetFile", "presets_temp1.xml", LeftoverCase::regularFile, 40, false, aCopyOfThePresetFile },
    LeftoverCase { "AnHourOldCopyOfThePresetFile", "presets_tempab.xml", LeftoverCase::regularFile, 3600, false, aCopyOfThePresetFile },
    LeftoverCase { "OwnNameOld", ".plenvox-presets.xml-0123456789abcdef0123456789abcdef", LeftoverCase::regularFile, 40, true },
    LeftoverCase { "OwnNameOldAndWhole", ".plenvox-presets.xml-0123456789abcdef0123456789abcdef", LeftoverCase::regularFile, 40, true, aCopyOfThePresetFile },
    LeftoverCase { "OwnNameOldAndEmpty", ".plenvox-presets.xml-0123456789abcdef0123456789abcdef", LeftoverCase::regularFile, 40, true, "" },
    LeftoverCase { "OwnNameYoungIsASaveAtWork", ".plenvox-presets.xml-0123456789abcdef0123456789abcdef", LeftoverCase::regularFile, 0, false },
    LeftoverCase { "OwnNameWithAShortToken", ".plenvox-presets.xml-0123456789abcdef", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "OwnNameOfAnotherFile", ".plenvox-other.xml-0123456789abcdef0123456789abcdef", LeftoverCase::regularFile, 40, false },
    LeftoverCase { "LinkWithTheOwnName", ".plenvox-presets.xml-0123456789abcdef0123456789abcdef", LeftoverCase::linkToAFile, 40, false },
    LeftoverCase { "FolderWithTheOwnName", ".plenvox-presets.xml-0123456789abcdef0123456789abcdef", LeftoverCase::folder, 40, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A Save killed between creating its temporary file and renaming it: its file stays until it is
// old, and the next Save after that removes it.
TEST_F (PresetFileTest, ATemporaryFileOfAKilledSaveGoesWithALaterSave)
{
    const auto file = home.get().getChildFile ("presets.xml");
    ASSERT_TRUE (writePresetFile (twoPresets(), file));

    const auto pid = ::fork();

    if (pid == 0)
    {
        replacePresetFileWriteFunction ([] (int, const void*, size_t) -> ssize_t
        {
            ::raise (SIGKILL);
            return -1;
        });
        ::_exit (writePresetFile (juce::XmlElement ("PRESETS"), file) ? 0 : 1);
    }

    ASSERT_GT (pid, 0);
    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

    const auto leftovers = filesStartingWith (home.get(), temporaryFilePrefix);
    ASSERT_EQ (leftovers.size(), 1);
    EXPECT_EQ (readBytes (file), twoPresetsLayout);

    // A moment later it may still be a Save at work: kept.
    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    EXPECT_EQ (filesStartingWith (home.get(), temporaryFilePrefix), leftovers);

    setAge (home.get().getChildFile (leftovers[0]), 40);
    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    EXPECT_TRUE (filesStartingWith (home.get(), temporaryFilePrefix).isEmpty());
    EXPECT_EQ (readBytes (file), twoPresetsLayout);
}

//==============================================================================
// A disk that fills up during a write: the write reports failure, its temporary file goes and
// the previous file stays byte for byte. The factory write of a first construction leaves no
// file at all. On a real small tmpfs where mounting is allowed, and through a write call that
// runs out of room everywhere.
class PresetFileFullDiskTest : public ::testing::TestWithParam<FullDiskKind>
{
protected:
    void SetUp() override
    {
        if (! disk.isAvailable())
            GTEST_SKIP() << "no tmpfs can be mounted here";
    }

    TemporaryFolder home;
    const juce::File file { home.presetsFile() };
    const juce::File folder { file.getParentDirectory() };
    NearlyFullDisk disk { GetParam(), folder };
};

TEST_P (PresetFileFullDiskTest, AWriteThatDoesNotFitFailsAndLeavesThePreviousFile)
{
    // The factory presets and three of the user's (about 18 KB), then 4 KB left.
    PresetTestProcessor processor (home.get());
    auto root = processor.presetBank.root;
    ASSERT_EQ (root.getNumChildElements(), 8);

    for (int i = 9; i <= 11; ++i)
    {
        auto* preset = root.createNewChildElement ("preset" + juce::String (i));
        storeParametersInPreset (processor, *preset);
        preset->setAttribute ("presetName", "User " + juce::String (i));
    }

    ASSERT_TRUE (writePresetFile (root, file));
    const auto before = readBytes (file);
    disk.leaveFree (4096);

    const struct
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
    } cases[] = {
        { "one preset more, as Save writes", [] (juce::XmlElement& list) { list.addChildElement (new juce::XmlElement (*list.getChildElement (1))); } },
        { "one preset fewer, as Delete writes", [] (juce::XmlElement& list) { list.removeChildElement (list.getChildElement (9), true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto edited = root;
        c.edit (edited);

        EXPECT_FALSE (writePresetFile (edited, file));
        EXPECT_TRUE (readBytes (file) == before) << "the previous file changed";
        EXPECT_TRUE (filesStartingWith (folder, temporaryFilePrefix).isEmpty());
    }

    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_EQ (reloaded.getNumChildElements(), 11);
}

TEST_P (PresetFileFullDiskTest, TheFactoryWriteThatDoesNotFitLeavesNoFile)
{
    // The factory presets take about 13 KB.
    ASSERT_TRUE (folder.createDirectory());
    disk.leaveFree (4096);

    PresetTestProcessor processor (home.get());

    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (filesStartingWith (folder, temporaryFilePrefix).isEmpty());
    EXPECT_EQ (processor.presetBank.root.getNumChildElements(), 0);
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetFileFullDiskTest,
                          ::testing::Values (FullDiskKind::tmpfs, FullDiskKind::injectedShortWrite),
                          [] (const auto& testInfo) { return nameOf (testInfo.param); });

TEST (PresetFileLockFullDiskTest, TheLockOnAFullDiskSaysTheDiskIsFull)
{
    // The lock's owner file is the first thing a Save or Delete writes: on a full disk its
    // write fails, and the user is told what the system said.
    TemporaryFolder home;
    const auto file = home.presetsFile();
    NearlyFullDisk disk (FullDiskKind::tmpfs, file.getParentDirectory());

    if (! disk.isAvailable())
        GTEST_SKIP() << "no tmpfs can be mounted here";

    writeBytes (file, "<PRESETS/>");
    disk.leaveFree (0);

    const PresetFileLock lock (file, PresetFileLock::messageThreadTimeoutMs);

    EXPECT_FALSE (lock.isLocked());
    EXPECT_TRUE (lock.getFailureReason().startsWith ("The disk is full.")) << lock.getFailureReason();
    EXPECT_TRUE (lock.getFailureReason().endsWith (": No space left on device.")) << lock.getFailureReason();
}

//==============================================================================
// What the write call may answer: anything short of every byte written fails the write and
// keeps the previous file; interruptions and short writes that add up to everything succeed.
// A budget of documentSize + n is the size of the document written plus n.
constexpr long long documentSize = -1000000;

struct WriteCallCase
{
    const char* name;
    long long budget;      // bytes taken in all (see documentSize)
    int error;             // errno once the budget is spent; 0: the call returns 0 instead
    std::size_t perCall;   // most bytes one call takes
    bool interruptedFirst; // the first call fails with EINTR
    bool written;
};

class PresetFileWriteCallTest : public ::testing::TestWithParam<WriteCallCase>
{
protected:
    void TearDown() override
    {
        if (previous != nullptr)
            replacePresetFileWriteFunction (previous);
    }

    static ssize_t fakeWrite (int descriptor, const void* data, size_t numBytes)
    {
        const auto& c = *current;

        if (c.interruptedFirst && calls++ == 0)
        {
            errno = EINTR;
            return -1;
        }

        if (budget == 0)
        {
            errno = c.error;
            return c.error == 0 ? 0 : -1;
        }

        const auto written = ::write (descriptor, data, std::min ({ numBytes, budget, c.perCall }));

        if (written > 0)
            budget -= (std::size_t) written;

        return written;
    }

    static inline const WriteCallCase* current = nullptr;
    static inline std::size_t budget = 0;
    static inline int calls = 0;
    PresetFileWriteFunction previous = nullptr;
    TemporaryFolder home;
};

TEST_P (PresetFileWriteCallTest, WritesTheWholeDocumentOrNothing)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("presets.xml");
    juce::XmlElement old { "PRESETS" };
    old.createNewChildElement ("preset1")->setAttribute ("presetName", "Old");
    ASSERT_TRUE (writePresetFile (old, file));
    const auto before = readBytes (file);

    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                                 "  <preset1 gain=\"0.5\" presetName=\"First\"/>\r\n"
                                 "  <preset2 bypass=\"1.0\" presetName=\"Second\"/>\r\n</PRESETS>\r\n";

    current = &c;
    calls = 0;
    budget = c.budget < 0 ? (std::size_t) ((long long) expected.size() + c.budget - documentSize) : (std::size_t) c.budget;
    previous = replacePresetFileWriteFunction (fakeWrite);

    EXPECT_EQ (writePresetFile (twoPresets(), file).wasOk(), c.written);
    EXPECT_EQ (readBytes (file), c.written ? expected : before);
    EXPECT_TRUE (filesStartingWith (home.get(), temporaryFilePrefix).isEmpty());
}

constexpr auto unlimited = std::numeric_limits<long long>::max();
constexpr auto anySize = std::numeric_limits<std::size_t>::max();

INSTANTIATE_TEST_SUITE_P (Presets, PresetFileWriteCallTest, ::testing::Values (
    WriteCallCase { "NoRoomAtAll", 0, ENOSPC, anySize, false, false },
    WriteCallCase { "RoomForPartOfIt", 100, ENOSPC, anySize, false, false },
    WriteCallCase { "OneByteShort", documentSize - 1, ENOSPC, anySize, false, false },
    WriteCallCase { "QuotaExceeded", 64, EDQUOT, anySize, false, false },
    WriteCallCase { "InputOutputError", 0, EIO, anySize, false, false },
    WriteCallCase { "NothingTakenWithoutAnError", 10, 0, anySize, false, false },
    WriteCallCase { "InterruptedFirst", unlimited, ENOSPC, anySize, true, true },
    WriteCallCase { "ShortWritesThatAddUp", unlimited, ENOSPC, 7, false, true },
    WriteCallCase { "ExactlyEnoughRoom", documentSize, ENOSPC, 50, false, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// File systems without flock(): every error but "held by another" (or an interruption) means no
// file locks there, and the owner file takes the lock's place (PresetFileLockFallbackTest.cpp);
// a lock that stays busy still makes the caller give up at the deadline.
struct LockErrorCase
{
    const char* name;
    int error;
    bool writes;
};

class PresetFileLockErrorTest : public ::testing::TestWithParam<LockErrorCase>
{
protected:
    void SetUp() override
    {
        reportedError = GetParam().error;
        previous = PresetFileLock::replaceLockFunction ([] (int, int) { errno = reportedError; return -1; });
    }

    void TearDown() override { PresetFileLock::replaceLockFunction (previous); }

    static inline int reportedError = 0;
    PresetFileLock::LockFunction previous = nullptr;
    TemporaryFolder home;
};

TEST_P (PresetFileLockErrorTest, WritesUnderTheOwnerFileOnlyWhereLocksAreUnsupported)
{
    const auto& c = GetParam();
    const auto file = home.get().getChildFile ("presets.xml");

    const auto start = std::chrono::steady_clock::now();
    {
        const PresetFileLock lock (file, 200);
        EXPECT_EQ (lock.isLocked(), c.writes);
    }

    if (! c.writes)
    {
        // Busy: waited for the deadline, and nothing is written.
        EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (200));
        EXPECT_FALSE (file.exists());
        return;
    }

    ASSERT_TRUE (writePresetFile (twoPresets(), file));
    juce::XmlElement reloaded { "none" };
    ASSERT_TRUE (reloadPresetFile (file, reloaded));
    EXPECT_EQ (reloaded.getNumChildElements(), 2);

    // A new user's first construction writes the factory presets.
    PresetTestProcessor processor (home.get());
    EXPECT_EQ (processor.presetBank.root.getNumChildElements(), 8);
    EXPECT_EQ (readBytes (home.presetsFile()), documentedLayout (documentedFactoryPresets()));
}

INSTANTIATE_TEST_SUITE_P (Presets, PresetFileLockErrorTest, ::testing::Values (
    LockErrorCase { "NoLocksLeft", ENOLCK, true },
    LockErrorCase { "NotSupported", EOPNOTSUPP, true },
    LockErrorCase { "InvalidForThisFile", EINVAL, true },
    LockErrorCase { "NoSuchCall", ENOSYS, true },
    LockErrorCase { "HeldByAnotherProcess", EWOULDBLOCK, false },
    LockErrorCase { "InterruptedEveryTime", EINTR, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct StampChangeCase
{
    const char* name;
    void (*change) (const juce::File&);
};

class PresetFileStampTest : public ::testing::TestWithParam<StampChangeCase>
{
protected:
    TemporaryFolder home;
};

namespace
{
    void setModificationTime (const juce::File& file, timespec when)
    {
        const timespec times[2] { when, when };
        ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
    }

    constexpr timespec baseTime { 1700000000, 100 };
}

TEST_P (PresetFileStampTest, SeesAChangeWithinTheSameSecond)
{
    const auto file = home.get().getChildFile ("presets.xml");
    writeBytes (file, "<PRESETS><a gain=\"0.5\"/></PRESETS>");
    setModificationTime (file, baseTime);
    const auto before = PresetFileStamp::read (file);

    GetParam().change (file);

    const auto after = PresetFileStamp::read (file);
    EXPECT_NE (after, before);

    if (after.exists)
    {
        EXPECT_EQ (after.modificationTimeNs / 1000000000, baseTime.tv_sec); // within the same second
    }
}

INSTANTIATE_TEST_SUITE_P (
    Presets, PresetFileStampTest,
    ::testing::Values (
        StampChangeCase { "NanosecondsOnly", [] (const juce::File& f) { setModificationTime (f, { baseTime.tv_sec, 900 }); } },
        StampChangeCase { "SizeOnly",
                          [] (const juce::File& f)
                          {
                              writeBytes (f, "<PRESETS><a gain=\"0.25\"/></PRESETS>");
                              setModificationTime (f, baseTime);
                          } },
        StampChangeCase { "ReplacedByRename",
                          [] (const juce::File& f)
                          {
                              const auto replacement = f.getSiblingFile ("new.xml");
                              writeBytes (replacement, "<PRESETS><a gain=\"0.7\"/></PRESETS>");
                              setModificationTime (replacement, baseTime);
                              ASSERT_EQ (::rename (replacement.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
                          } },
        StampChangeCase { "Deleted", [] (const juce::File& f) { f.deleteFile(); } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (PresetFileStamp, OfAMissingFileIsEmpty)
{
    const auto stamp = PresetFileStamp::read (juce::File ("/nonexistent/presets.xml"));
    EXPECT_FALSE (stamp.exists);
    EXPECT_EQ (stamp.getModificationTimeMs(), 0);
    EXPECT_EQ (PresetFileStamp::read (juce::File()), PresetFileStamp {});
}
//==============================================================================
// Through a link into the user's own folder, the writer's temporary files go beside the link's
// target, but a file there named like a leftover is the user's, whatever it holds and however
// old: only the plug-in's own folder is cleaned.
TEST_F (PresetFileTest, AUsersFileNamedLikeALeftoverBesideALinkedTargetSurvives)
{
    const auto userFolder = home.get().getChildFile ("Mine");
    const auto target = userFolder.getChildFile ("mine.xml");
    const auto link = home.get().getChildFile ("Plenvox/presets.xml");
    ASSERT_TRUE (userFolder.createDirectory());
    ASSERT_TRUE (link.getParentDirectory().createDirectory());
    writeBytes (target, onePresetFile);
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    const struct
    {
        const char* name;
        const char* content;
    } users[] = {
        { "mine_temp1.xml", "my notes\n" },
        { "mine_tempab.xml", writersStart }, // an XML file of the user's starts the same way
        { "mine_temp2.xml", "" },
    };

    for (const auto& user : users)
    {
        writeBytes (userFolder.getChildFile (user.name), user.content);
        setAgeOnTheFilesClock (userFolder.getChildFile (user.name), 3600);
    }

    ASSERT_TRUE (writePresetFile (twoPresets(), link));
    EXPECT_EQ (readBytes (target), twoPresetsLayout);

    for (const auto& user : users)
    {
        EXPECT_EQ (readBytes (userFolder.getChildFile (user.name)), user.content) << user.name;
    }
}

//==============================================================================
// The writer writes only to a regular file, or creates one where nothing is: a link that leads
// to a FIFO, a device, a socket or a folder fails the Save with its reason, and the node stays
// as it was (same node, same kind), as does the link.
namespace
{
    struct SpecialNode
    {
        const char* name;
        // Makes the node at `path`; false when this system does not allow it here.
        bool (*make) (const juce::File& path);
    };

    bool makeFifo (const juce::File& path) { return ::mkfifo (path.getFullPathName().toRawUTF8(), 0644) == 0; }

    // A device node of this test's own, the system's null device: made only where the test
    // may make devices (as root), never touching the system's own.
    bool makeNullDevice (const juce::File& path)
    {
        return ::mknod (path.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
    }

    bool makeSocket (const juce::File& path)
    {
        const auto descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto text = path.getFullPathName().toStdString();

        if (descriptor < 0 || text.size() >= sizeof (address.sun_path))
            return false;

        std::copy (text.begin(), text.end(), address.sun_path);
        const auto bound = ::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        ::close (descriptor);
        return bound;
    }

    bool makeFolder (const juce::File& path) { return path.createDirectory().wasOk(); }

    const SpecialNode specialNodes[] = {
        { "Fifo", makeFifo },
        { "DeviceNode", makeNullDevice },
        { "Socket", makeSocket },
        { "Folder", makeFolder },
    };
}

struct SpecialNodeCase
{
    SpecialNode node;
    bool behindALink;
};

void PrintTo (const SpecialNodeCase& c, std::ostream* os) { *os << c.node.name << (c.behindALink ? " behind a link" : ""); }

class SpecialNodeTest : public ::testing::TestWithParam<SpecialNodeCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (SpecialNodeTest, IsNeverReplacedByTheWriter)
{
    const auto& c = GetParam();
    const auto node = home.get().getChildFile ("Elsewhere/node.xml");
    const auto file = home.get().getChildFile ("Plenvox/presets.xml");
    ASSERT_TRUE (node.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto at = c.behindALink ? node : file;

    if (! c.node.make (at))
        GTEST_SKIP() << "cannot make a " << c.node.name << " here: " << std::strerror (errno);

    if (c.behindALink)
    {
        ASSERT_EQ (::symlink (node.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    }

    struct stat before {};
    ASSERT_EQ (::lstat (at.getFullPathName().toRawUTF8(), &before), 0);

    const auto result = writePresetFile (twoPresets(), file);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("not a regular file")) << result.getErrorMessage();

    struct stat after {};
    ASSERT_EQ (::lstat (at.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ (after.st_ino, before.st_ino);
    EXPECT_EQ (after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ (after.st_rdev, before.st_rdev);

    if (c.behindALink)
    {
        EXPECT_EQ (linkText (file), node.getFullPathName().toStdString());
    }

    for (const auto& f : home.get().findChildFiles (juce::File::findFiles, true, temporaryFilePrefix + "*"))
        ADD_FAILURE() << "left behind: " << f.getFullPathName();
}

namespace
{
    std::vector<SpecialNodeCase> everySpecialNodeCase()
    {
        std::vector<SpecialNodeCase> cases;

        for (const auto& node : specialNodes)
            for (const auto behindALink : { true, false })
                cases.push_back ({ node, behindALink });

        return cases;
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, SpecialNodeTest, ::testing::ValuesIn (everySpecialNodeCase()),
    [] (const auto& testInfo) { return std::string (testInfo.param.node.name) + (testInfo.param.behindALink ? "BehindALink" : "InPlace"); });

//==============================================================================
// A writer whose lock was taken over while it held it (it stalled past the age limit, and
// another process judged its owner file abandoned; or the lock file was replaced by hand)
// writes nothing: its temporary file goes, the file keeps what the new holder wrote, and the
// failure says why.
struct LostLockCase
{
    const char* name;
    bool withFlock;
};

class LostLockTest : public ::testing::TestWithParam<LostLockCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (LostLockTest, TheWriterWritesNothing)
{
    const auto file = home.get().getChildFile ("presets.xml");
    std::unique_ptr<ScopedNoFlock> noFlock;

    if (! GetParam().withFlock)
        noFlock = std::make_unique<ScopedNoFlock>();

    ASSERT_TRUE (writePresetFile (twoPresets(), file));

    const PresetFileLock lock (file);
    ASSERT_TRUE (lock.isLocked());
    EXPECT_TRUE (lock.isStillHeld());

    // What another process leaves once it took the lock over and saved.
    if (GetParam().withFlock)
    {
        ASSERT_TRUE (PresetFileLock::getLockFileFor (file).deleteFile());
        writeBytes (PresetFileLock::getLockFileFor (file), "");
    }
    else
    {
        const auto owner = PresetFileLock::getOwnerFileFor (file);
        ASSERT_TRUE (owner.deleteFile());
        writeBytes (owner, juce::String (::getppid()).toStdString() + " elsewhere.invalid fedcba9876543210fedcba9876543210\n");
    }

    writeBytes (file, onePresetFile);
    EXPECT_FALSE (lock.isStillHeld());

    const auto result = writePresetFile (juce::XmlElement ("PRESETS"), file);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("took the preset file over")) << result.getErrorMessage();
    EXPECT_EQ (readBytes (file), onePresetFile);
    EXPECT_TRUE (filesStartingWith (home.get(), temporaryFilePrefix).isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Presets, LostLockTest, ::testing::Values (
    LostLockCase { "WithFlock", true },
    LostLockCase { "WithoutFlock", false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
