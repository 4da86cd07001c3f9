// A run killed at every step of creating, renaming and deleting an index: the next start's
// catalogue names exactly the index directories there are, and an update of each completes.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/stdstr.h"
#include "core/xmlfile.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;

namespace {

// Each test builds a catalogue of indexes in temporary directories, then forks a child that runs a
// create, rename or delete and leaves through _exit at a chosen point: the n-th time an XML save
// reaches a step, or at a catalogue step. The parent waits, starts a fresh CIndexManager and
// checks that it lists the names from before or after the operation, that those match the
// directories holding an index, that no "index.xml.pending" note is left, and that every listed
// index updates to kSourceFiles documents. Later tests write notes and ".tmpsave" files by hand
// and check what start-up does with them.
const int kSourceFiles = 5;

// Where the child dies: the n-th time a save reaches a step, or at a step of the catalogue.
XmlSaveStep gSaveStep;
// Which occurrence of gSaveStep kills the child; gSaveSeen counts the occurrences so far and is
// reset in the child after fork.
int gSaveOccurrence = 0;
int gSaveSeen = 0;
CIndexManager::CatalogueStep gCatalogueStep;

// Returns false so that the save otherwise goes on; _exit(0) skips destructors and flushing, so
// the files are left as a killed run would leave them, and status 0 is told apart from the 7 and 8
// of a child that was not killed.
bool dieAtSave(XmlSaveStep step)
{
    if (step == gSaveStep && ++gSaveSeen == gSaveOccurrence)
        ::_exit(0);
    return false;
}

// The catalogue's counterpart of dieAtSave: it kills on the first time the step is reached.
void dieAtCatalogueStep(CIndexManager::CatalogueStep step)
{
    if (step == gCatalogueStep)
        ::_exit(0);
}

// One place to kill the child; occurrence 0 means only the catalogue hook is installed, so
// saveStep is not consulted, and otherwise catalogueStep is not consulted.
struct KillPoint {
    std::string label;
    XmlSaveStep saveStep;
    int occurrence;   // 0: the catalogue step below instead
    CIndexManager::CatalogueStep catalogueStep;
};

// Yields 16 points: 6 save steps for each of the first two saves, then the 4 catalogue steps.
std::vector<KillPoint> killPoints()
{
    std::vector<KillPoint> points;
    const XmlSaveStep saveSteps[] = {XmlSaveBackupMade, XmlSaveTempOpened, XmlSaveTempWritten,
                                     XmlSaveTempSynced, XmlSaveRenamed, XmlSaveBackupRemoved};
    // Each operation saves twice: its note, then "index.xml".
    for (int occurrence = 1; occurrence <= 2; ++occurrence)
        for (XmlSaveStep step : saveSteps)
            points.push_back({"save " + std::to_string(occurrence) + " step " + std::to_string(int(step)),
                              step, occurrence, CIndexManager::CatalogueIndexCreated});
    // Kill points inside the catalogue's own steps, reached with no save hook installed.
    for (CIndexManager::CatalogueStep step :
         {CIndexManager::CatalogueIndexCreated, CIndexManager::CatalogueChangeNoted,
          CIndexManager::CatalogueFolderMoved, CIndexManager::CatalogueRecordRemoved})
        points.push_back({"catalogue step " + std::to_string(int(step)), XmlSaveBackupMade, 0, step});
    return points;
}

// A set, so that the comparisons below ignore the order of getIndexNames.
std::set<std::string> listed(CIndexManager& catalogue)
{
    const std::vector<std::string> names = catalogue.getIndexNames();
    return std::set<std::string>(names.begin(), names.end());
}

// The directories under the store that hold a full-text index.
std::set<std::string> indexDirectories(const std::string& store)
{
    // Lucene's indexExists filters the entries, so a directory with no index in it is not counted;
    // the test requires this set to equal the catalogue's names, leaving no orphan and no dangling
    // record.
    std::set<std::string> names;
    for (fs::directory_iterator it(store), end; it != end; ++it)
        if (Lucene::IndexReader::indexExists(Lucene::FSDirectory::open(utf8ToWide(it->path().string()))))
            names.insert(it->path().filename().string());
    return names;
}


enum Operation { Create, Rename, Delete };

// Every kill point gets fresh app, store and source directories, so no point sees what an earlier
// one left.
void runKilledOperation(Operation operation)
{
    for (const KillPoint& point : killPoints()) {
        SCOPED_TRACE(point.label);
        TempDir app, store, sources;
        AppDirScope scope(app.path());
        // i % 2 spreads the files over two folders: f0, f2 and f4 in d0, f1 and f3 in d1.
        for (int i = 0; i < kSourceFiles; ++i)
            sources.write("d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".txt", "text");
        // before holds the names if the operation never took effect; after, set below, the names
        // if it completed.
        std::set<std::string> before = {"keep"}, after;
        {
            // The block ends this catalogue's lifetime before the fork, so the child and the later
            // check each open the catalogue from disk.
            CIndexManager catalogue;
            makeUpdatedIndex(catalogue, "keep", store, sources);
            if (operation != Create) {
                makeUpdatedIndex(catalogue, "target", store, sources);
                before.insert("target");
            }
        }
        after = {"keep"};
        if (operation == Create)
            after.insert("fresh");
        if (operation == Rename)
            after.insert("renamed");

        // Only the child dies; the parent checks what it left on disk.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gSaveStep = point.saveStep;
            gSaveOccurrence = point.occurrence;
            gSaveSeen = 0;
            gCatalogueStep = point.catalogueStep;
            // Only one hook is installed and only in the child, so the parent's later
            // CIndexManager runs without any.
            if (point.occurrence > 0)
                setXmlSaveHookForTesting(dieAtSave);
            else
                CIndexManager::setCatalogueHookForTesting(dieAtCatalogueStep);
            CIndexManager catalogue;
            IndexRecord fresh;
            fresh.location = store.path();
            fresh.sourceDirs = {sources.path()};
            // Exit 7 when the operation completed without reaching the kill step, 8 when it
            // reported a failure; the parent accepts 0 and 7.
            const CatalogueResult result = operation == Create ? catalogue.createIndex("fresh", fresh)
                                           : operation == Rename ? catalogue.renameIndex("target", "renamed")
                                                                 : catalogue.deleteIndex("target");
            ::_exit(result == CatalogueOk ? 7 : 8);   // not killed: the step is not on this road
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        // A failed operation would leave "before" and pass the name checks, so it is rejected
        // here.
        ASSERT_NE(8, WEXITSTATUS(status));

        CIndexManager next;
        const std::set<std::string> names = listed(next);
        // The operation is all or nothing: the next start sees the old set of names or the new
        // one, never a mix.
        EXPECT_TRUE(names == before || names == after) << ::testing::PrintToString(names);
        EXPECT_EQ(names, indexDirectories(store.path()));
        EXPECT_FALSE(exists(app.file("index.xml.pending")));
        for (const std::string& name : names) {
            // Each surviving index must still be usable: an update indexes all five files, with
            // five documents and five paths.
            next.updateIndex(name, [](const UpdateItem&) {});
            EXPECT_EQ(std::make_pair(kSourceFiles, size_t(kSourceFiles)),
                      documentsAndPaths(store.path() + name)) << name;
            EXPECT_EQ(kSourceFiles, next.getIndexRecord(name).file_indexed) << name;
        }
    }
}

} // namespace

TEST(CatalogueDurability, CreateKilledAtEveryStep)
{
    runKilledOperation(Create);
}

TEST(CatalogueDurability, RenameKilledAtEveryStep)
{
    runKilledOperation(Rename);
}

TEST(CatalogueDurability, DeleteKilledAtEveryStep)
{
    runKilledOperation(Delete);
}

namespace {

// Builds a pending-change note with action, location, from and to elements; the caller puts it in
// "index.xml.pending" before a start.
std::string noteXml(const std::string& action, const std::string& location, const std::string& from,
                    const std::string& to = "")
{
    return "<?xml version=\"1.0\" ?>\n<pending_change>\n    <action>" + action + "</action>\n    <location>" +
           location + "</location>\n    <from>" + from + "</from>\n    <to>" + to + "</to>\n</pending_change>\n";
}

// Every regular file under the directory, by path relative to it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& dir)
{
    // symlink_status keeps symbolic links from being followed or counted.
    std::map<std::string, std::string> files;
    for (fs::recursive_directory_iterator it(dir), end; it != end; ++it)
        if (fs::is_regular_file(it->symlink_status()))
            files[fs::relative(it->path(), dir).string()] = readBytes(it->path().string());
    return files;
}

} // namespace

// Notes whose location or name points outside the store, or that do not parse, must change no file
// anywhere and leave the catalogue as it was.
TEST(CatalogueDurability, NotesNamingAFolderOutsideTheCataloguesLocationsTouchNothing)
{
    TempDir app, store, sources, elsewhere;
    AppDirScope scope(app.path());
    sources.write("a.txt", "text");
    {
        CIndexManager catalogue;
        makeUpdatedIndex(catalogue, "keep", store, sources);
    }
    // A folder of someone else's with index-style names in it, beside one in the store.
    for (const std::string& dir : {elsewhere.path() + "data/", store.path() + "data/"})
        for (const char* name : {"segments_1", "segments.gen", "_0.cfs", "_1.fdt", "write.lock", "notes.txt"})
            TempDir::writeFile(dir + name, std::string("bytes of ") + name);
    // store.path() is joined straight onto names such as "data/", so it ends in a separator; the
    // copy without it checks a location spelled the other way.
    const std::string storePath = store.path();
    const std::string storeWithoutSlash = storePath.substr(0, storePath.size() - 1);
    const struct {
        const char* label;
        std::string note;
    } cases[] = {
        {"create elsewhere", noteXml("create", elsewhere.path(), "data")},
        {"delete elsewhere", noteXml("delete", elsewhere.path(), "data")},
        {"delete elsewhere, no slash", noteXml("delete", elsewhere.path().substr(0, elsewhere.path().size() - 1), "data")},
        {"delete in a folder below the store", noteXml("delete", storePath + "data", "data")},
        {"name climbing out", noteXml("delete", storePath, "../" + fs::path(elsewhere.path()).parent_path().filename().string())},
        {"name with a slash", noteXml("delete", storePath, "data/.")},
        {"dot", noteXml("delete", storePath, ".")},
        {"empty name", noteXml("delete", storePath, "")},
        {"empty location", noteXml("delete", "", "data")},
        {"unknown action", noteXml("purge", storePath, "data")},
        {"the held index itself", noteXml("delete", storeWithoutSlash, "keep")},
        {"not xml", "rm -rf data"},
        {"empty note", ""},
    };
    const auto before = filesUnder(elsewhere.path());
    const auto storeBefore = filesUnder(storePath);
    // For each case, one start must consume the note; the ".ignored" copy is removed so that the
    // next case starts without one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        app.write("index.xml.pending", c.note);
        CIndexManager next;
        EXPECT_EQ(before, filesUnder(elsewhere.path()));
        EXPECT_EQ(storeBefore, filesUnder(storePath));
        EXPECT_EQ(std::vector<std::string>{"keep"}, next.getIndexNames());
        EXPECT_FALSE(exists(app.file("index.xml.pending")));
        fs::remove(app.file("index.xml.pending.ignored"));
    }
    // A note that is set aside is kept for the user to look at.
    app.write("index.xml.pending", noteXml("create", elsewhere.path(), "data"));
    { CIndexManager next; }
    EXPECT_EQ(noteXml("create", elsewhere.path(), "data"), readBytes(app.file("index.xml.pending.ignored")));
    CIndexManager last;
    // The held index still updates after all the refused notes: one source file, one document.
    last.updateIndex("keep", [](const UpdateItem&) {});
    EXPECT_EQ(std::make_pair(1, size_t(1)), documentsAndPaths(storePath + "keep"));
}

// Notes that do point into the store are carried out at start-up.
TEST(CatalogueDurability, NotesInTheCataloguesLocationStillFinishTheirJob)
{
    TempDir app, store, sources;
    AppDirScope scope(app.path());
    sources.write("a.txt", "text");
    {
        CIndexManager catalogue;
        makeUpdatedIndex(catalogue, "keep", store, sources);
        makeUpdatedIndex(catalogue, "moved", store, sources);
        // "made" is an index directory that is not in the catalogue, as a create interrupted
        // before saving "index.xml" would leave it.
        ASSERT_TRUE(CIndexManager::createEmptyIndex(store.path() + "made"));
    }
    // A user's file inside it must survive the clean-up of the index files.
    store.write("made/mine.txt", "a file of the user's");

    // A create that never reached "index.xml": the index's own files go, the user's stay.
    app.write("index.xml.pending", noteXml("create", store.path(), "made"));
    {
        CIndexManager next;
        EXPECT_EQ((std::vector<std::string>{"keep", "moved"}), next.getIndexNames());
    }
    EXPECT_EQ((std::map<std::string, std::string>{{"mine.txt", "a file of the user's"}}),
              filesUnder(store.path() + "made"));
    EXPECT_FALSE(exists(app.file("index.xml.pending")));
    EXPECT_FALSE(exists(app.file("index.xml.pending.ignored")));

    // A rename whose directory moved before the catalogue was saved: the catalogue follows.
    fs::rename(store.path() + "moved", store.path() + "renamed");
    // The directory has already moved, so finishing the note only renames the catalogue record.
    app.write("index.xml.pending", noteXml("rename", store.path(), "moved", "renamed"));
    {
        CIndexManager next;
        EXPECT_EQ((std::vector<std::string>{"keep", "renamed"}), next.getIndexNames());
    }
    // A second start confirms the rename was saved, not only held in memory.
    CIndexManager last;
    EXPECT_EQ((std::vector<std::string>{"keep", "renamed"}), last.getIndexNames());
    last.updateIndex("renamed", [](const UpdateItem&) {});
    EXPECT_EQ(std::make_pair(1, size_t(1)), documentsAndPaths(store.path() + "renamed"));
    EXPECT_FALSE(exists(app.file("index.xml.pending")));
}

// Start-up deletes ".tmpsave" files only for its own XML files in the app directory and its
// history folder, and nothing else.
TEST(CatalogueDurability, StartRemovesOnlyTheLeftoversOfItsOwnSaves)
{
    TempDir app, store, sources;
    AppDirScope scope(app.path());
    sources.write("a.txt", "text");
    {
        CIndexManager catalogue;
        makeUpdatedIndex(catalogue, "keep", store, sources);
    }
    // Temporary files of the catalogue, its note, the settings, the history list and one history
    // entry.
    const std::vector<std::string> ours = {"index.xml.tmpsave", "index.xml.pending.tmpsave",
                                           "settings.xml.tmpsave", "history.xml.tmpsave",
                                           "history/ID7.xml.tmpsave"};
    for (const std::string& name : ours)
        app.write(name, "<half a save");
    // Files that are not the leftovers of a save of ours: other names, other places.
    const std::vector<std::string> others = {"mine.tmpsave", "results.xml.tmpsave", "history/ID7.xml",
                                             "history/mine.xml.tmpsave", "history/IDx.xml.tmpsave",
                                             "data2/index.xml.tmpsave"};
    for (const std::string& name : others)
        app.write(name, "a file of the user's");
    // A leftover-looking file in the store, outside the app directory, stays.
    store.write("index.xml.tmpsave", "beside an index");

    CIndexManager next;
    for (const std::string& name : ours)
        EXPECT_FALSE(exists(app.file(name))) << name;
    for (const std::string& name : others)
        EXPECT_EQ("a file of the user's", readBytes(app.file(name))) << name;
    EXPECT_EQ("beside an index", readBytes(store.file("index.xml.tmpsave")));
    EXPECT_EQ(std::vector<std::string>{"keep"}, next.getIndexNames());
}
