// Backup-protected XML saving and loading: the ".bakfile" states, saves cut off or failing at
// every step, and hostile files that must not crash or hang the load.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/xmlfile.h"
#include "tests/support/testdir.h"

namespace {

TiXmlDocument makeDoc(const std::string& text)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("root");
    root->LinkEndChild(new TiXmlText(text));
    doc.LinkEndChild(root);
    return doc;
}

// The text of the root element of a loaded file, or "<failed>".
std::string loadedText(const std::string& path)
{
    TiXmlDocument doc;
    if (!loadXmlWithBackup(doc, path.c_str(), TIXML_DEFAULT_ENCODING))
        return "<failed>";
    const TiXmlElement* root = doc.RootElement();
    const char* text = root ? root->GetText() : nullptr;
    return text ? text : "";
}

std::string savedBytes(const std::string& text)
{
    TempDir dir;
    const std::string file = dir.file("x.xml");
    EXPECT_TRUE(saveXmlWithBackup(makeDoc(text), file.c_str()));
    return readBytes(file);
}

// Hooks are plain functions; these globals tell them what to do.
XmlSaveStep gStep;
std::string gBackupPath;
std::string gBackupSeen;

bool exitAtStep(XmlSaveStep step)
{
    if (step == gStep)
        ::_exit(0);   // the process dies here, as if killed
    return false;
}

bool failAtStep(XmlSaveStep step)
{
    return step == gStep;
}

bool recordBackupWhileWriting(XmlSaveStep step)
{
    if (step == XmlSaveTempWritten)
        gBackupSeen = exists(gBackupPath) ? readBytes(gBackupPath) : "<none>";
    return false;
}

// Saves "new" over the file in a child process that dies at the step, as if killed there.
void saveKilledAt(XmlSaveStep step, const std::string& file)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        gStep = step;
        setXmlSaveHookForTesting(exitAtStep);
        saveXmlWithBackup(makeDoc("new"), file.c_str());
        ::_exit(7);   // the hook did not fire
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

struct HookScope {
    explicit HookScope(XmlSaveHook hook) { setXmlSaveHookForTesting(hook); }
    ~HookScope() { setXmlSaveHookForTesting(nullptr); }
};

const XmlSaveStep kAllSteps[] = {XmlSaveBackupMade, XmlSaveTempOpened, XmlSaveTempWritten,
                                 XmlSaveTempSynced, XmlSaveRenamed, XmlSaveBackupRemoved};

} // namespace

TEST(XmlFile, SaveOfANewFileLeavesNoBackup)
{
    TempDir dir;
    const std::string file = dir.file("index.xml");
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("new"), file.c_str()));
    EXPECT_EQ(loadedText(file), "new");
    EXPECT_FALSE(exists(file + ".bakfile"));
    EXPECT_FALSE(exists(file + ".tmpsave"));
}

TEST(XmlFile, BackupHoldsTheOldBytesWhileTheSaveRuns)
{
    TempDir dir;
    const std::string file = dir.file("index.xml");
    const std::string old = "<?xml version=\"1.0\" ?>\r\n<root>old \xc3\xa4</root>\r\n";
    dir.write("index.xml", old);
    gBackupPath = file + ".bakfile";
    gBackupSeen.clear();
    {
        HookScope hook(recordBackupWhileWriting);
        ASSERT_TRUE(saveXmlWithBackup(makeDoc("new"), file.c_str()));
    }
    EXPECT_EQ(gBackupSeen, old);
    EXPECT_EQ(loadedText(file), "new");
    EXPECT_FALSE(exists(file + ".bakfile"));
    EXPECT_FALSE(exists(file + ".tmpsave"));
}

// An older copy is never overwritten while the save runs, and goes once the file is written:
// it can never come back over newer contents later.
TEST(XmlFile, SaveKeepsAnOlderBackupUntilTheFileIsWrittenThenRemovesIt)
{
    TempDir dir;
    const std::string file = dir.write("a.xml", "<root>current</root>");
    dir.write("a.xml.bakfile", "<root>older</root>");
    gBackupPath = file + ".bakfile";
    gBackupSeen.clear();
    {
        HookScope hook(recordBackupWhileWriting);
        ASSERT_TRUE(saveXmlWithBackup(makeDoc("newer"), file.c_str()));
    }
    EXPECT_EQ(gBackupSeen, "<root>older</root>");
    EXPECT_EQ(loadedText(file), "newer");
    EXPECT_FALSE(exists(file + ".bakfile"));
}

TEST(XmlFile, ReadOnlyFileIsLeftAsItWasAndKeepsTheBackup)
{
    TempDir dir;
    const std::string file = dir.write("ro.xml", "<root>old</root>");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Root may write any file: the save then runs in a child without those rights.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ::_exit(saveXmlWithBackup(makeDoc("new"), file.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report false";
    EXPECT_EQ(readBytes(file), "<root>old</root>");
    EXPECT_EQ(readBytes(file + ".bakfile"), "<root>old</root>");
    EXPECT_FALSE(exists(file + ".tmpsave"));
}

TEST(XmlFile, SomethingThatIsNotARegularFileIsNotReplaced)
{
    TempDir dir;
    const std::string asDir = dir.file("dir.xml");
    ASSERT_EQ(::mkdir(asDir.c_str(), 0755), 0);
    EXPECT_FALSE(saveXmlWithBackup(makeDoc("x"), asDir.c_str()));
    EXPECT_EQ(loadedText(asDir), "<failed>");

    const std::string fifo = dir.file("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(saveXmlWithBackup(makeDoc("x"), fifo.c_str()));
    TiXmlDocument doc;
    EXPECT_FALSE(loadXmlWithBackup(doc, fifo.c_str(), TIXML_DEFAULT_ENCODING));   // no hang
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
}

TEST(XmlFile, LoadRestoresTheBackupOfAMissingOrEmptyFile)
{
    for (bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "empty file" : "missing file");
        TempDir dir;
        const std::string file = dir.file("h.xml");
        if (emptyFile)
            dir.write("h.xml", "");
        dir.write("h.xml.bakfile", "<root>saved</root>");
        EXPECT_EQ(loadedText(file), "saved");
        EXPECT_EQ(readBytes(file), "<root>saved</root>");
        EXPECT_FALSE(exists(file + ".bakfile"));
    }
}

TEST(XmlFile, LoadOfAGoodFileLeavesTheBackup)
{
    TempDir dir;
    const std::string file = dir.write("h.xml", "<root>file</root>");
    dir.write("h.xml.bakfile", "<root>backup</root>");
    EXPECT_EQ(loadedText(file), "file");
    EXPECT_EQ(readBytes(file + ".bakfile"), "<root>backup</root>");
}

TEST(XmlFile, PartlyWrittenFileLoadsFromTheBackup)
{
    TempDir dir;
    const std::string partial = "<?xml version=\"1.0\" ?>\n<root>new con";
    const std::string file = dir.write("index.xml", partial);
    dir.write("index.xml.bakfile", "<root>old</root>");
    EXPECT_EQ(loadedText(file), "old");
    EXPECT_EQ(readBytes(file), partial);
    EXPECT_EQ(readBytes(file + ".bakfile"), "<root>old</root>");
    // The next save replaces the damaged file as a whole.
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("new"), file.c_str()));
    EXPECT_EQ(loadedText(file), "new");

    // Without a backup a damaged file is a failed load, and the file stays as it is.
    const std::string alone = dir.write("alone.xml", "<root>new con");
    TiXmlDocument doc;
    EXPECT_FALSE(loadXmlWithBackup(doc, alone.c_str(), TIXML_DEFAULT_ENCODING));
    EXPECT_TRUE(doc.Error());
    EXPECT_EQ(readBytes(alone), "<root>new con");
}

TEST(XmlFile, FailedLoadsGiveTinyXmlsErrors)
{
    TempDir dir;
    TiXmlDocument doc;
    const std::string missing = dir.file("none.xml");
    EXPECT_FALSE(loadXmlWithBackup(doc, missing.c_str(), TIXML_DEFAULT_ENCODING));
    EXPECT_EQ(doc.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
    EXPECT_STREQ(doc.ErrorDesc(), "Failed to open file");
    EXPECT_EQ(doc.ValueStr(), missing);
    EXPECT_FALSE(exists(missing));
    EXPECT_FALSE(exists(missing + ".bakfile"));

    const std::string empty = dir.write("empty.xml", "");
    TiXmlDocument emptyDoc;
    EXPECT_FALSE(loadXmlWithBackup(emptyDoc, empty.c_str(), TIXML_DEFAULT_ENCODING));
    EXPECT_EQ(emptyDoc.ErrorId(), TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY);
}

TEST(XmlFile, NonAsciiFileNameIsSavedBackedUpAndRestoredUnderThatName)
{
    TempDir dir;
    const std::string file = dir.file("\xc3\xbc" "bersicht \xe6\x97\xa5.xml");
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("one"), file.c_str()));
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("two"), file.c_str()));
    EXPECT_EQ(loadedText(file), "two");
    ASSERT_EQ(::rename(file.c_str(), (file + ".bakfile").c_str()), 0);
    EXPECT_EQ(loadedText(file), "two");
    EXPECT_TRUE(exists(file));
}

TEST(XmlFile, TextKeepsItsWhiteSpace)
{
    TempDir dir;
    const std::string file = dir.file("w.xml");
    const std::string text = "  two  blanks\tand\nlines  ";
    ASSERT_TRUE(saveXmlWithBackup(makeDoc(text), file.c_str()));
    EXPECT_EQ(loadedText(file), text);

    dir.write("blank.xml", "<root>   \n  </root>");
    EXPECT_EQ(loadedText(dir.file("blank.xml")), "");
    dir.write("crlf.xml", "<root>a\r\nb\rc</root>");
    EXPECT_EQ(loadedText(dir.file("crlf.xml")), "a\nb\nc");
}

TEST(XmlFile, ByteOrderMarkIsKeptWhenTheDocumentHadOne)
{
    TempDir dir;
    const std::string file = dir.write("bom.xml", "\xef\xbb\xbf<root>x</root>");
    TiXmlDocument doc;
    ASSERT_TRUE(loadXmlWithBackup(doc, file.c_str(), TIXML_DEFAULT_ENCODING));
    ASSERT_TRUE(saveXmlWithBackup(doc, file.c_str()));
    EXPECT_EQ(readBytes(file).substr(0, 3), "\xef\xbb\xbf");
    EXPECT_EQ(savedBytes("x").substr(0, 5), "<?xml");
}

TEST(XmlFile, LinkedFileStaysLinked)
{
    TempDir dir;
    const std::string real = dir.write("real.xml", "<root>old</root>");
    const std::string link = dir.file("link.xml");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("new"), link.c_str()));
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(loadedText(real), "new");
}

TEST(XmlFile, DeeplyNestedFileIsRefusedWithoutCrashing)
{
    TempDir dir;
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    dir.write("deep.xml", deep);
    TiXmlDocument doc;
    EXPECT_FALSE(loadXmlWithBackup(doc, dir.file("deep.xml").c_str(), TIXML_DEFAULT_ENCODING));

    // Comments, CDATA and quoted '>' must not hide nesting from the guard.
    std::string hidden;
    for (int i = 0; i < 200000; ++i)
        hidden += "<a x='/>'><!-- </a> --><![CDATA[</a>]]>";
    dir.write("hidden.xml", hidden);
    EXPECT_FALSE(loadXmlWithBackup(doc, dir.file("hidden.xml").c_str(), TIXML_DEFAULT_ENCODING));

    // Many elements side by side are no nesting at all.
    std::string wide = "<root>";
    for (int i = 0; i < 20000; ++i)
        wide += "<a x=\"1\"><b/></a><!-- c --><c></c>";
    wide += "</root>";
    dir.write("wide.xml", wide);
    EXPECT_TRUE(loadXmlWithBackup(doc, dir.file("wide.xml").c_str(), TIXML_DEFAULT_ENCODING));
}

// A save killed at each step: the next load gives the old or the new contents, never an empty
// or partial file, and the next save works.
TEST(XmlFile, SaveKilledAtAnyStepLosesNothing)
{
    for (XmlSaveStep step : kAllSteps) {
        SCOPED_TRACE(int(step));
        TempDir dir;
        const std::string file = dir.file("index.xml");
        ASSERT_TRUE(saveXmlWithBackup(makeDoc("old"), file.c_str()));
        saveKilledAt(step, file);

        const std::string text = loadedText(file);
        EXPECT_EQ(text, step >= XmlSaveRenamed ? "new" : "old");
        ASSERT_TRUE(saveXmlWithBackup(makeDoc("next"), file.c_str()));
        EXPECT_EQ(loadedText(file), "next");
    }
}

// A save that fails at each step reports false before the rename and leaves the old file.
TEST(XmlFile, SaveFailingAtAnyStepKeepsTheOldContents)
{
    for (XmlSaveStep step : kAllSteps) {
        SCOPED_TRACE(int(step));
        TempDir dir;
        const std::string file = dir.file("index.xml");
        ASSERT_TRUE(saveXmlWithBackup(makeDoc("old"), file.c_str()));
        bool result;
        {
            gStep = step;
            HookScope hook(failAtStep);
            result = saveXmlWithBackup(makeDoc("new"), file.c_str());
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(loadedText(file), step >= XmlSaveRenamed ? "new" : "old");
        EXPECT_FALSE(exists(file + ".tmpsave"));
    }
}

// A file that parses but is no file of ours (nothing but "<", a declaration alone, another
// root) is damaged like one that does not parse: its backup is read.
TEST(XmlFile, FileWithoutItsRootElementLoadsFromTheBackup)
{
    for (const char* text : {"<", "<?xml version=\"1.0\" ?>", "<!-- only -->", "<other>x</other>"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        const std::string file = dir.write("h.xml", text);
        dir.write("h.xml.bakfile", "<root>saved</root>");
        TiXmlDocument doc;
        ASSERT_TRUE(loadXmlWithBackup(doc, file.c_str(), TIXML_DEFAULT_ENCODING, "root"));
        EXPECT_STREQ(doc.RootElement()->GetText(), "saved");

        ::unlink((file + ".bakfile").c_str());
        TiXmlDocument alone;
        EXPECT_FALSE(loadXmlWithBackup(alone, file.c_str(), TIXML_DEFAULT_ENCODING, "root"));
        EXPECT_TRUE(alone.Error());
    }
    // Without an expected name any root element will do, but one there must be.
    TempDir dir;
    TiXmlDocument doc;
    EXPECT_TRUE(loadXmlWithBackup(doc, dir.write("a.xml", "<other/>").c_str(), TIXML_DEFAULT_ENCODING));
    EXPECT_FALSE(loadXmlWithBackup(doc, dir.write("b.xml", "<").c_str(), TIXML_DEFAULT_ENCODING));
}

// A save killed after its rename leaves the old contents in the backup. The next good save
// removes that copy, so a later damage cannot bring the old contents back.
TEST(XmlFile, StaleBackupOfAKilledSaveNeverComesBack)
{
    TempDir dir;
    const std::string file = dir.file("index.xml");
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("old"), file.c_str()));
    saveKilledAt(XmlSaveRenamed, file);
    ASSERT_TRUE(exists(file + ".bakfile"));   // the stale copy of "old"

    EXPECT_EQ(loadedText(file), "new");
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("newer"), file.c_str()));
    EXPECT_FALSE(exists(file + ".bakfile"));

    dir.write("index.xml", "");   // damaged later
    EXPECT_EQ(loadedText(file), "<failed>");
    EXPECT_FALSE(exists(file + ".bakfile"));
}

// A damaged file with no backup is kept aside before the next save writes a fresh one; a
// later damaged file gets a name of its own.
TEST(XmlFile, DamagedFileWithoutBackupIsKeptAsideBeforeTheNextSave)
{
    TempDir dir;
    const std::string file = dir.write("history.xml", "<root>first dam");
    TiXmlDocument doc;
    EXPECT_FALSE(loadXmlWithBackup(doc, file.c_str(), TIXML_DEFAULT_ENCODING, "root"));
    EXPECT_EQ(readBytes(file), "<root>first dam");   // the load changes nothing
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("fresh"), file.c_str()));
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, message.find(file + ".damaged")) << message;
    EXPECT_EQ(loadedText(file), "fresh");
    EXPECT_EQ(readBytes(file + ".damaged"), "<root>first dam");

    // A good file is never kept aside; a second damage does not overwrite the first.
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("again"), file.c_str()));
    EXPECT_FALSE(exists(file + ".damaged2"));
    dir.write("history.xml", "<other>second</other>");
    EXPECT_FALSE(loadXmlWithBackup(doc, file.c_str(), TIXML_DEFAULT_ENCODING, "root"));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(saveXmlWithBackup(makeDoc("fresh again"), file.c_str()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readBytes(file + ".damaged"), "<root>first dam");
    EXPECT_EQ(readBytes(file + ".damaged2"), "<other>second</other>");
    EXPECT_EQ(loadedText(file), "fresh again");
}
