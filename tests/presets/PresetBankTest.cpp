// The preset bank: the factory preset file written by a first construction (byte for byte
// against the documented content and layout), existing files left untouched, special files and
// oversized files at the path read as unreadable without waiting, an unreadable file reported
// and found where a write kept it aside, a Save into a list without presets starting with the
// factory presets, and loading presets by position.

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>

namespace plenvox::test
{
namespace
{
    // Only a temporary home folder; each test constructs its processors on it, some more than
    // once, so a later construction finds the file an earlier one wrote.
    class PresetBankTest : public ::testing::Test
    {
    protected:
        TemporaryFolder home;
    };

    // Reads documented attribute text as a float for exact comparison with parameter values; "0.5"
    // gives 0.5f.
    float asFloat (const juce::String& text) { return (float) text.getDoubleValue(); }
}

TEST_F (PresetBankTest, FirstConstructionWritesTheFactoryPresetsByteForByte)
{
    // With no "Trevik" folder yet, the file found afterwards can only have been written by this
    // construction.
    ASSERT_FALSE (home.get().getChildFile ("Trevik").exists());

    PresetTestProcessor processor (home.get());
    const auto file = home.presetsFile();

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (processor.presetBank.presetsFile, file);

    const auto bytes = readBytes (file);
    // The size is checked on its own so a mismatch reports a plain count before the full byte
    // comparison.
    EXPECT_EQ (bytes.size(), 13005u);
    EXPECT_EQ (bytes, documentedLayout (documentedFactoryPresets()));

    // Nothing else is left in the folder: no temporary file, no empty file (the lock file stays).
    const auto others = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "presets*.xml");
    EXPECT_EQ (others.size(), 1);
}

TEST_F (PresetBankTest, FirstConstructionLoadsTheEightFactoryPresets)
{
    PresetTestProcessor processor (home.get());
    const auto& root = processor.presetBank.root;
    const auto& documented = documentedFactoryPresets();

    EXPECT_EQ (root.getTagName(), "PRESETS");
    // ASSERT rather than EXPECT: the loop below reads eight children by index.
    ASSERT_EQ (root.getNumChildElements(), 8);

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (documented[(size_t) i].tag);
        const auto* preset = root.getChildElement (i);
        EXPECT_EQ (preset->getTagName(), documented[(size_t) i].tag);
        ASSERT_EQ (preset->getNumAttributes(), (int) documented[(size_t) i].attributes.size());

        // Attributes are compared by index, so their order counts as well as their names and
        // values.
        for (int a = 0; a < preset->getNumAttributes(); ++a)
        {
            EXPECT_EQ (preset->getAttributeName (a), documented[(size_t) i].attributes[(size_t) a].first);
            EXPECT_EQ (preset->getAttributeValue (a), documented[(size_t) i].attributes[(size_t) a].second);
        }
    }

    EXPECT_EQ (root.getChildElement (0)->getStringAttribute ("presetName"), "Load preset...");
    // The trailing space is compared too, so a name trimmed on loading would fail here.
    EXPECT_EQ (root.getChildElement (2)->getStringAttribute ("presetName"), "Just ");
    // A first construction holds no preset.
    EXPECT_EQ (processor.presetBank.currentPreset, 0);
}

TEST_F (PresetBankTest, RecordsTheFileTimeInMillisecondsAndSeesLaterChanges)
{
    PresetTestProcessor processor (home.get());
    auto& bank = processor.presetBank;

    const auto stamp = PresetFileStamp::read (bank.presetsFile);
    ASSERT_TRUE (stamp.exists);
    // The stamp is in nanoseconds and integer division truncates it to milliseconds: 5 123 456 789
    // ns gives 5123 ms.
    EXPECT_EQ (bank.lastModifiedMs, stamp.modificationTimeNs / 1000000);
    // The recorded time is no earlier than the one JUCE reports for the same file.
    EXPECT_GE (bank.lastModifiedMs, bank.presetsFile.getLastModificationTime().toMilliseconds());
    EXPECT_FALSE (bank.hasFileChangedOnDisk());

    // Another instance rewrites the file within the same second.
    juce::XmlElement shorter { "PRESETS" };
    shorter.createNewChildElement ("preset1")->setAttribute ("presetName", "Only");
    ASSERT_TRUE (writePresetFile (shorter, bank.presetsFile));

    // The rewrite has to be seen even though it lands in the same second as the first write.
    EXPECT_TRUE (bank.hasFileChangedOnDisk());
    ASSERT_TRUE (reloadPresetFile (bank.presetsFile, bank.root));
    // The root is reloaded by a free function, and only markFileAsSeen makes the bank stop
    // reporting the change.
    bank.markFileAsSeen();
    EXPECT_FALSE (bank.hasFileChangedOnDisk());
    EXPECT_EQ (bank.root.getNumChildElements(), 1);
}

//==============================================================================
struct ExistingFileCase
{
    // name names the instantiated test; bytes are written as they stand, CRLF line ends included,
    // and the last two give the list expected after construction.
    const char* name;
    std::string bytes;
    int expectedPresets;
    const char* expectedRootTag;
};

class ExistingPresetFileTest : public ::testing::TestWithParam<ExistingFileCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (ExistingPresetFileTest, IsLeftUntouchedAndLoadedWhenItParses)
{
    const auto& param = GetParam();
    const auto file = home.presetsFile();
    writeBytes (file, param.bytes);
    // The stamp taken before construction shows afterwards that the file was not rewritten, even
    // with the same bytes.
    const auto before = PresetFileStamp::read (file);

    PresetTestProcessor processor (home.get());

    EXPECT_EQ (readBytes (file), param.bytes);
    EXPECT_EQ (PresetFileStamp::read (file), before);
    EXPECT_EQ (processor.presetBank.root.getNumChildElements(), param.expectedPresets);
    EXPECT_EQ (processor.presetBank.root.getTagName(), param.expectedRootTag);
    // Only the preset file matches, so construction left no other file beside it.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "presets*.xml").size(), 1);
}

// Empty, Truncated and NotXml bytes all leave an empty list with the "PRESETS" root tag; only
// TwoPresets lists anything.
INSTANTIATE_TEST_SUITE_P (
    Presets, ExistingPresetFileTest,
    ::testing::Values (
        ExistingFileCase { "TwoPresets",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PRESETS>\r\n"
                           "  <preset1 bypass=\"1.0\" presetName=\"Mine\"/>\r\n"
                           "  <preset2 gain=\"0.5\" presetName=\"Also mine\"/>\r\n</PRESETS>\r\n",
                           2, "PRESETS" },
        ExistingFileCase { "Empty", "", 0, "PRESETS" },
        ExistingFileCase { "Truncated", "<?xml version=\"1.0\"?>\n<PRESETS>\n  <preset1 bypass=\"1.0\"", 0, "PRESETS" },
        ExistingFileCase { "NotXml", "this is not a preset file\n", 0, "PRESETS" },
        // Not a preset list, whatever it holds: unreadable, so nothing is listed from it.
        ExistingFileCase { "OtherRootTag", "<LIST><a presetName=\"x\"/><b/><c/></LIST>", 0, "PRESETS" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Anything but a regular file at the path, or a file beyond the size limit, is unreadable: the
// list stays empty, the thing stays where it is, and nothing waits for it. A FIFO without a
// writer would otherwise hold every construction (a host's plug-in scan with it) forever, and a
// device would be read without end.
namespace
{
    void makeFifo (const juce::File& at)
    {
        // An ASSERT inside a void helper leaves only the helper on failure; the test goes on and
        // fails later.
        ASSERT_EQ (::mkfifo (at.getFullPathName().toRawUTF8(), 0644), 0);
    }

    void makeLink (const juce::File& at, const juce::String& target)
    {
        // A relative target such as "elsewhere" resolves against the link's own folder.
        ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    }

    // A well-formed list of one preset, padded with white space to `size` bytes.
    std::string documentOfSize (std::size_t size)
    {
        const std::string head = "<PRESETS><preset1 presetName=\"Big\" gain=\"0.5\"/>";
        const std::string tail = "</PRESETS>";
        // size must be at least 57, the 47 bytes of head plus the 10 of tail: documentOfSize (200)
        // gives head, 143 spaces and tail.
        return head + std::string (size - head.size() - tail.size(), ' ') + tail;
    }

    // Three facts that change when the thing at the path is replaced, changes type or grows.
    struct FileTypeAndIdentity
    {
        mode_t type = 0;
        ino_t inode = 0;
        off_t size = 0;

        bool operator== (const FileTypeAndIdentity& other) const
        {
            return type == other.type && inode == other.inode && size == other.size;
        }
    };

    // What the path itself names (a link is not followed).
    FileTypeAndIdentity lookAt (const juce::File& file)
    {
        struct stat info {};

        // A missing path gives all zeros, which differs from any recorded entry that existed.
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        // Masking with S_IFMT keeps only the file type, so permission bits do not count.
        return { (mode_t) (info.st_mode & S_IFMT), info.st_ino, info.st_size };
    }
}

// What stands at the preset file's path: a case's name and how it is made.
struct PresetFileCase
{
    const char* name;
    // A plain function pointer, so only capture-free lambdas fit.
    void (*make) (const juce::File& presetsFile);
};

class SpecialPresetFileTest : public ::testing::TestWithParam<PresetFileCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (SpecialPresetFileTest, IsUnreadableAtOnceAndLeftInPlace)
{
    const auto file = home.presetsFile();
    // The make functions create at the path directly, so the folder must exist first.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    GetParam().make (file);
    const auto before = lookAt (file);

    // Constructed on a thread of its own, so that a construction that waits fails the test
    // instead of hanging it.
    std::unique_ptr<PresetTestProcessor> processor;
    // The thread writes processor; it is read only after the future is ready or has been waited
    // for.
    auto construction = std::async (std::launch::async, [&] { processor = std::make_unique<PresetTestProcessor> (home.get()); });
    // Five seconds is the longest a construction may take before it counts as waiting.
    const auto finished = construction.wait_for (std::chrono::seconds (5)) == std::future_status::ready;

    if (! finished)
    {
        // A reader waiting for a FIFO's writer: one that comes and goes lets it finish.
        const auto writer = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        // The non-blocking open for writing succeeds only while a reader waits; it lets that
        // reader's open return, and closing at once gives it end of file.
        if (writer >= 0)
            ::close (writer);

        // The thread must end before processor and home go out of scope, since it uses both by
        // reference.
        construction.wait();
    }

    // Asserted only after the thread ended, so a failure does not leave it running.
    ASSERT_TRUE (finished) << "the construction waited for the file";
    EXPECT_EQ (processor->presetBank.root.getNumChildElements(), 0);
    // Compared by type, inode and size from lstat, so a link replaced by a regular file fails.
    EXPECT_TRUE (lookAt (file) == before) << "the file was replaced";

    // The reader that the preset bar's file watch calls.
    juce::XmlElement root { "PRESETS" };
    // The root holds one child before the reload; a failed reload must leave it so.
    root.createNewChildElement ("preset1");
    EXPECT_FALSE (reloadPresetFile (file, root));
    EXPECT_EQ (root.getNumChildElements(), 1);
}

// Links reach a FIFO or a device, so the type must be judged on what the link points to while
// lookAt checks the link itself; the last case is one byte over the limit.
INSTANTIATE_TEST_SUITE_P (Presets, SpecialPresetFileTest, ::testing::Values (
    PresetFileCase { "Fifo", [] (const juce::File& f) { makeFifo (f); } },
    PresetFileCase { "LinkToAFifo", [] (const juce::File& f) { makeFifo (f.getSiblingFile ("elsewhere")); makeLink (f, "elsewhere"); } },
    PresetFileCase { "LinkToDevZero", [] (const juce::File& f) { makeLink (f, "/dev/zero"); } },
    PresetFileCase { "LinkToDevUrandom", [] (const juce::File& f) { makeLink (f, "/dev/urandom"); } },
    PresetFileCase { "DocumentBeyondTheSizeLimit", [] (const juce::File& f) { writeBytes (f, documentOfSize (maxPresetFileBytes + 1)); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

class ReadablePresetFileTest : public ::testing::TestWithParam<PresetFileCase>
{
protected:
    TemporaryFolder home;
};

TEST_P (ReadablePresetFileTest, IsRead)
{
    const auto file = home.presetsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    GetParam().make (file);

    PresetTestProcessor processor (home.get());

    // Exactly maxPresetFileBytes is read while one byte more is refused, so the limit is
    // inclusive.
    ASSERT_EQ (processor.presetBank.root.getNumChildElements(), 1);
    EXPECT_EQ (processor.presetBank.root.getChildElement (0)->getStringAttribute ("presetName"), "Big");
}

INSTANTIATE_TEST_SUITE_P (Presets, ReadablePresetFileTest, ::testing::Values (
    PresetFileCase { "DocumentAtTheSizeLimit", [] (const juce::File& f) { writeBytes (f, documentOfSize (maxPresetFileBytes)); } },
    PresetFileCase { "LinkToARegularFile",
                       [] (const juce::File& f)
                       {
                           // A regular file reached through a link is read like one at the path.
                           writeBytes (f.getSiblingFile ("kept elsewhere.xml"), documentOfSize (200));
                           makeLink (f, "kept elsewhere.xml");
                       } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (PresetBankTest, AFolderAtThePathIsNeitherReplacedNorReported)
{
    const auto file = home.presetsFile();
    ASSERT_TRUE (file.createDirectory());

    PresetTestProcessor processor (home.get());

    EXPECT_TRUE (file.isDirectory());
    EXPECT_EQ (processor.presetBank.root.getNumChildElements(), 0);
    // The bank still takes its time from the stamp of the folder at the path.
    EXPECT_EQ (processor.presetBank.lastModifiedMs, PresetFileStamp::read (file).getModificationTimeMs());
    // findFiles excludes folders, so 0 means no file was written beside it.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "presets*.xml").size(), 0);
}

TEST_F (PresetBankTest, AnUncreatableFolderLeavesNothingBehind)
{
    // "Trevik" is a plain file, so the folder chain cannot be created.
    const auto blocker = home.get().getChildFile ("Trevik");
    writeBytes (blocker, "x");

    PresetTestProcessor processor (home.get());

    EXPECT_FALSE (home.presetsFile().exists());
    EXPECT_EQ (processor.presetBank.root.getNumChildElements(), 0);
    // lastModifiedMs stays 0 with nothing at the path.
    EXPECT_EQ (processor.presetBank.lastModifiedMs, 0);
    EXPECT_EQ (readBytes (blocker), "x");
}

TEST_F (PresetBankTest, AnUnreadableFileIsReportedAndFoundWhereAWriteKeptItAside)
{
    // What follows construction: a Save through writePresetFile, or the user replacing the file by
    // hand.
    enum class Then { writerKeepsItAside, userRemovesIt };

    const struct
    {
        const char* name;
        std::string content;
        bool throughLink;
        Then then;
        // Whether the bank reports the file unreadable after construction, and whether a copy is
        // expected at presets_unreadable.xml after the write.
        bool unreadable, foundAside;
    } cases[] = {
        { "cut short", "<PRESETS><preset1 presetName=\"Cut", false, Then::writerKeepsItAside, true, true },
        { "cut short, linked in from another folder", "<PRESETS><preset1", true, Then::writerKeepsItAside, true, true },
        { "empty", "", false, Then::writerKeepsItAside, true, false },
        { "not XML", "presets", false, Then::userRemovesIt, true, false },
        { "readable", "<PRESETS><preset1 presetName=\"A\"/></PRESETS>", false, Then::writerKeepsItAside, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        const auto file = folder.presetsFile();
        // For a link case the content lives in a "synced" folder and the preset path links to it;
        // the kept-aside copy is looked for beside that target.
        const auto target = c.throughLink ? folder.get().getChildFile ("synced/presets.xml") : file;
        ASSERT_TRUE (target.getParentDirectory().createDirectory() && file.getParentDirectory().createDirectory());
        writeBytes (target, c.content);

        if (c.throughLink)
        {
            // Called on the target, JUCE's createSymbolicLink creates the link at file,
            // overwriting anything there.
            ASSERT_TRUE (target.createSymbolicLink (file, true));
        }

        PresetTestProcessor processor (folder.get());
        auto& bank = processor.presetBank;

        EXPECT_EQ (bank.isFileUnreadable(), c.unreadable);
        // Nothing is kept aside before a write.
        EXPECT_EQ (bank.getUnreadableFileKeptAside(), juce::File());

        if (c.then == Then::writerKeepsItAside)
        {
            // As a Save would: prepare the list, then write it to the preset path.
            bank.prepareListForSave();
            ASSERT_TRUE (writePresetFile (bank.root, file));
        }
        else
        {
            ASSERT_TRUE (file.deleteFile());
            writeBytes (file, "<PRESETS/>");
        }

        // The bank is not reloaded in between, yet no longer reports the file unreadable.
        EXPECT_FALSE (bank.isFileUnreadable());

        const auto aside = target.getSiblingFile ("presets_unreadable.xml");
        // Among these cases only the two cut-short contents are kept aside; the empty file, and
        // one the user replaced, leave no copy.
        EXPECT_EQ (bank.getUnreadableFileKeptAside(), c.foundAside ? aside : juce::File());

        if (c.foundAside)
        {
            // The copy holds the unreadable bytes unchanged.
            EXPECT_EQ (readBytes (aside), c.content);
        }
    }
}

TEST_F (PresetBankTest, SaveIntoAListWithoutPresetsStartsWithTheFactoryPresets)
{
    const auto& documented = documentedFactoryPresets();

    const struct
    {
        const char* name;
        int presetsInList;
        int presetsAfter;
    } cases[] = {
        { "no presets", 0, 8 },
        { "one preset", 1, 1 },
        { "the factory presets", 8, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PresetTestProcessor processor (home.get());
        auto& root = processor.presetBank.root;

        // Removes from the end, so the first presetsInList factory presets stay.
        while (root.getNumChildElements() > c.presetsInList)
            root.removeChildElement (root.getChildElement (root.getNumChildElements() - 1), true);

        // Copy taken before, to show a list with presets comes through unchanged.
        const juce::XmlElement before (root);
        processor.presetBank.prepareListForSave();

        ASSERT_EQ (root.getNumChildElements(), c.presetsAfter);

        if (c.presetsInList > 0)
        {
            EXPECT_TRUE (root.isEquivalentTo (&before, false));
        }
        else
        {
            // Only a list emptied to zero presets gains the factory eight, checked by tag,
            // attribute count and name.
            for (int i = 0; i < 8; ++i)
            {
                const auto* preset = root.getChildElement (i);
                EXPECT_EQ (preset->getTagName(), documented[(size_t) i].tag);
                EXPECT_EQ (preset->getNumAttributes(), (int) documented[(size_t) i].attributes.size());
                EXPECT_EQ (preset->getStringAttribute ("presetName"), documented[(size_t) i].valueOf ("presetName"));
            }
        }
    }
}

TEST_F (PresetBankTest, TheDefaultFolderIsTheUsersApplicationDataFolder)
{
    EXPECT_EQ (PresetBank::getDefaultUserDataFolder(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
    // The folder lies inside the user's home.
    EXPECT_TRUE (PresetBank::getDefaultUserDataFolder().isAChildOf (juce::File ("~")));
}

//==============================================================================
class LoadPresetTest : public PresetBankTest
{
protected:
    // processor is declared before recorder, so it is built first and the recorder watches a
    // constructed processor.
    LoadPresetTest() : processor (home.get()), recorder (processor) {}

    void expectPresetApplied (int position)
    {
        // Positions are 1-based: position 2 reads documentedFactoryPresets()[1].
        const auto& preset = documentedFactoryPresets()[(size_t) position - 1];

        // Each storable value must match the preset's text read as float and be announced exactly
        // once; preset is never announced.
        for (const auto& id : storableParameterIds())
        {
            SCOPED_TRACE (id);
            EXPECT_EQ (processor.value (id), asFloat (preset.valueOf (id)));
            EXPECT_EQ (recorder.count (id), 1);
        }

        EXPECT_EQ (recorder.count ("preset"), 0);
    }

    PresetTestProcessor processor;
    ParameterChangeRecorder recorder;
};

TEST_F (LoadPresetTest, LoadingAPositionSetsAndAnnouncesEveryStoredParameter)
{
    processor.presetBank.loadPreset (2);

    EXPECT_EQ (processor.presetBank.currentPreset, 2);
    expectPresetApplied (2);
    EXPECT_EQ (recorder.total(), 84);
}

TEST_F (LoadPresetTest, TheSamePositionAgainAppliesNothingUntilTheSelectionIsCleared)
{
    processor.presetBank.loadPreset (2);
    processor.set ("gain_1_1", 0.125f);
    recorder.clear();

    processor.presetBank.loadPreset (2);
    EXPECT_EQ (recorder.total(), 0);
    EXPECT_EQ (processor.value ("gain_1_1"), 0.125f);

    // Position 0 clears the selection without applying anything, so the load of 2 that follows
    // applies it fully.
    processor.presetBank.loadPreset (0);
    EXPECT_EQ (recorder.total(), 0);
    EXPECT_EQ (processor.presetBank.currentPreset, 0);

    processor.presetBank.loadPreset (2);
    expectPresetApplied (2);
}

TEST_F (LoadPresetTest, ThePlaceholderSwitchesBypassOffAndAnnouncesTheRestUnchanged)
{
    processor.set ("bypass", 1.0f);
    processor.set ("gain_1_1", 0.75f);
    processor.set ("preset", 0.5f);
    const auto before = processor.snapshot();
    recorder.clear();

    // Position 1 is the placeholder.
    processor.presetBank.loadPreset (1);

    EXPECT_EQ (processor.value ("bypass"), 0.0f);
    const auto after = processor.snapshot();
    const auto ids = allParameterIds();

    // Index 0 is skipped; bypass changed, so the test relies on it being the first id of
    // allParameterIds.
    for (size_t i = 1; i < ids.size(); ++i)
    {
        SCOPED_TRACE (ids[i]);
        EXPECT_EQ (after[i], before[i]);
        // Every other parameter is announced once though unchanged; preset is neither changed nor
        // announced.
        EXPECT_EQ (recorder.count (ids[i]), ids[i] == "preset" ? 0 : 1);
    }
}

TEST_F (LoadPresetTest, PositionsOutsideTheListApplyNothingButAreRecorded)
{
    for (const int position : { 9, -1, 100 })
    {
        SCOPED_TRACE (position);
        processor.presetBank.loadPreset (position);
        EXPECT_EQ (recorder.total(), 0);
        // currentPreset records the position even when nothing in the list stands there.
        EXPECT_EQ (processor.presetBank.currentPreset, position);
    }
}

TEST_F (LoadPresetTest, EveryFactoryPresetLoadsItsDocumentedValues)
{
    // Position 1, the placeholder, is tested on its own.
    for (int position = 2; position <= 8; ++position)
    {
        SCOPED_TRACE (position);
        recorder.clear();
        processor.presetBank.loadPreset (position);
        expectPresetApplied (position);
    }
}

TEST_F (LoadPresetTest, APresetGoesByPositionNotByTag)
{
    auto& root = processor.presetBank.root;
    root.deleteAllChildElements();
    // Tags in reverse order: position 1 is the element tagged preset2, so it loads gain 0.25.
    root.createNewChildElement ("preset2")->setAttribute ("gain", 0.25);
    root.createNewChildElement ("preset1")->setAttribute ("gain", 0.75);

    processor.presetBank.loadPreset (1);
    EXPECT_EQ (processor.value ("gain"), 0.25f);
    processor.presetBank.loadPreset (2);
    EXPECT_EQ (processor.value ("gain"), 0.75f);
}
}
