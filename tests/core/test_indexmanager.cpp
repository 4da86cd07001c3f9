// The index catalogue: the "index.xml" format, the pattern-list splitter, creating, renaming
// and deleting indexes on disk, and the stop state beside a busy catalogue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "core/xmlfile.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;

namespace {

// Names of everything under a directory, recursively, with file sizes: a picture of the disk.
std::string listing(const std::string& dir)
{
    // Builds one line per entry, its path and, for regular files only, a space and the size, so
    // two listings of the same tree match only when the same paths and sizes come out in the same
    // order.
    std::string out;
    boost::system::error_code ec;
    // The error code keeps a directory that cannot be opened from throwing, so a missing directory
    // gives an empty listing.
    for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
        out += it->path().string();
        // symlink_status judges the link itself, so a symlink to a file gets no size and a link's
        // target is never sized through it.
        if (fs::is_regular_file(it->symlink_status()))
            out += " " + std::to_string(fs::file_size(it->path()));
        out += "\n";
    }
    return out;
}

void addDocument(const std::string& indexDir)
{
    // The third argument, false, opens the index already on disk instead of making a new one, so
    // the document is added to what the index holds.
    Lucene::IndexWriterPtr writer = Lucene::newLucene<Lucene::IndexWriter>(
        Lucene::FSDirectory::open(utf8ToWide(indexDir)),
        Lucene::newLucene<Lucene::StandardAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT), false,
        10000);
    Lucene::DocumentPtr doc = Lucene::newLucene<Lucene::Document>();
    // One stored, unanalysed field is enough for documentCount to see exactly one more document.
    doc->add(Lucene::newLucene<Lucene::Field>(L"path", L"/x", Lucene::Field::STORE_YES,
                                              Lucene::Field::INDEX_NOT_ANALYZED));
    writer->addDocument(doc);
    // Closing commits the document, so a reader opened afterwards counts it.
    writer->close();
}

// Each test gets its own application directory, where "index.xml" lives, and a store for index
// folders. The scope is initialised from app.path(), so it must stay declared after app: members
// are built in declaration order.
class Catalogue : public ::testing::Test {
protected:
    TempDir app;
    TempDir store;
    AppDirScope scope{app.path()};

    std::string indexXml() const { return app.file("index.xml"); }
};

// Values chosen to catch losses in the save format: a size above 32 bits, a negative counter,
// 4294967297 (2^32 + 1, which reads back as 1 if cut to 32 bits), a source folder with a blank, a
// quoted include pattern with a blank, and an empty update stamp.
IndexRecord sampleRecord()
{
    IndexRecord r;
    r.location = "/data/indexes";
    r.sourceDirs = {"/home/anna/Documents", "/home/anna/Mail box"};
    r.include = "*.txt \"*.a b\"";
    r.exclude = "*.tmp";
    r.index_size = 5000000000LL;
    r.data_indexed = -17;
    r.file_indexed = 4294967297LL;
    r.created = "2024-01-02 03:04:05";
    r.updated = "";
    return r;
}

// Compares the nine fields one by one, so a failure names the field that differs.
void expectSameRecord(const IndexRecord& a, const IndexRecord& b)
{
    EXPECT_EQ(a.location, b.location);
    EXPECT_EQ(a.sourceDirs, b.sourceDirs);
    EXPECT_EQ(a.include, b.include);
    EXPECT_EQ(a.exclude, b.exclude);
    EXPECT_EQ(a.index_size, b.index_size);
    EXPECT_EQ(a.data_indexed, b.data_indexed);
    EXPECT_EQ(a.file_indexed, b.file_indexed);
    EXPECT_EQ(a.created, b.created);
    EXPECT_EQ(a.updated, b.updated);
}

} // namespace

TEST_F(Catalogue, FreshInstallationIsEmptyWithTheDefaultExcludeList)
{
    CIndexManager catalogue;
    EXPECT_TRUE(catalogue.getIndexNames().empty());
    // A name the catalogue does not hold gives a default record, and that record carries the
    // default exclude list.
    const IndexRecord r = catalogue.getIndexRecord("anything");
    // The length pins the whole default list, so any change to it shows up here, with its two ends
    // checked below.
    EXPECT_EQ(std::strlen(kDefaultExcludeList), 336u);
    EXPECT_EQ(r.exclude, kDefaultExcludeList);
    EXPECT_EQ(r.exclude.substr(0, 10), ".svn .git ");
    EXPECT_EQ(r.exclude.substr(r.exclude.size() - 10), "*.xfd *.db");
    EXPECT_TRUE(r.location.empty() && r.sourceDirs.empty() && r.include.empty());
    EXPECT_TRUE(r.created.empty() && r.updated.empty());
    EXPECT_EQ(r.index_size + r.data_indexed + r.file_indexed, 0);
    EXPECT_TRUE(catalogue.getIndexNames().empty());
    EXPECT_EQ(catalogue.getStopState(), StateRunning);
    EXPECT_EQ(catalogue.getCurrentIndexName(), "");
    // Reading the catalogue never writes it: no "index.xml" appears until something is saved.
    EXPECT_FALSE(exists(indexXml()));
}

TEST_F(Catalogue, SavedFileMatchesTheGoldenFormatAndReadsBack)
{
    {
        CIndexManager catalogue;
        IndexRecord second;
        second.location = "/l/";
        second.created = "2025-06-07 08:09:10";
        second.updated = "2025-06-08 00:00:00";
        catalogue.setIndexRecord("zeta", second);
        catalogue.setIndexRecord("Alpha \xc3\xa4", sampleRecord());
        // The empty name is ignored, so the golden file holds two records.
        catalogue.setIndexRecord("", sampleRecord());   // an empty name does nothing
    }
    EXPECT_EQ(readBytes(indexXml()), golden("index.xml"));

    CIndexManager reloaded;
    // Names come back in byte order, so the upper-case first letter sorts before "zeta".
    ASSERT_EQ(reloaded.getIndexNames(), (std::vector<std::string>{"Alpha \xc3\xa4", "zeta"}));
    expectSameRecord(reloaded.getIndexRecord("Alpha \xc3\xa4"), sampleRecord());
    // zeta was never given an exclude list, yet it reads back with the default one.
    EXPECT_EQ(reloaded.getIndexRecord("zeta").exclude, kDefaultExcludeList);
    EXPECT_EQ(reloaded.getIndexRecord("zeta").updated, "2025-06-08 00:00:00");
}

TEST_F(Catalogue, LoadingHandlesMissingEmptyAndRepeatedElements)
{
    app.write("index.xml",
              "<?xml version=\"1.0\" ?>\n"
              "<index_list>\n"
              "  <other/>\n"
              "  <index><name>noexclude</name><index_size>12345678901</index_size></index>\n"
              "  <index><name>emptyexclude</name><exclude></exclude><file_indexed>-5</file_indexed>"
              "<data_indexed>abc</data_indexed><index_size>99999999999999999999</index_size></index>\n"
              "  <index><location>/nowhere</location></index>\n"
              "  <index><name>twice</name><location>first</location></index>\n"
              "  <index><name>twice</name><location>  spaced  </location><include>   </include>"
              "<doc_list/><doc_list><dir>/one</dir><dir>/two</dir></doc_list><doc_list><dir></dir></doc_list>"
              "</index>\n"
              "</index_list>\n");
    // The unknown element is skipped, the record without a name is entered under the empty name,
    // and of the two "twice" records the later one wins; names come back sorted.
    CIndexManager catalogue;
    EXPECT_EQ(catalogue.getIndexNames(),
              (std::vector<std::string>{"", "emptyexclude", "noexclude", "twice"}));

    const IndexRecord noExclude = catalogue.getIndexRecord("noexclude");
    EXPECT_EQ(noExclude.exclude, kDefaultExcludeList);
    EXPECT_EQ(noExclude.index_size, 12345678901LL);

    const IndexRecord emptyExclude = catalogue.getIndexRecord("emptyexclude");
    EXPECT_EQ(emptyExclude.exclude, "");
    EXPECT_EQ(emptyExclude.file_indexed, -5);
    // A value that is not a number reads as 0, and a size beyond the 64-bit range reads as 0 too,
    // not as the largest value.
    EXPECT_EQ(emptyExclude.data_indexed, 0);
    EXPECT_EQ(emptyExclude.index_size, 0);

    EXPECT_EQ(catalogue.getIndexRecord("").location, "/nowhere");

    const IndexRecord twice = catalogue.getIndexRecord("twice");
    // The location keeps its blanks, while an include of blanks alone becomes empty.
    EXPECT_EQ(twice.location, "  spaced  ");
    EXPECT_EQ(twice.include, "");
    // Each doc_list element gives one folder, its first dir: the empty list gives "", the second
    // gives "/one" and drops "/two", the third gives its empty dir.
    EXPECT_EQ(twice.sourceDirs, (std::vector<std::string>{"", "/one", ""}));

    // The next save writes one record per name.
    catalogue.setIndexRecord("new", IndexRecord());
    // setIndexRecord saved the catalogue, so the file now shows how the duplicate was written
    // back.
    const std::string saved = readBytes(indexXml());
    size_t count = 0;
    // Searching again from one past each hit counts every occurrence.
    for (size_t at = saved.find("<name>twice</name>"); at != std::string::npos;
         at = saved.find("<name>twice</name>", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST_F(Catalogue, DamagedOrForeignFilesGiveAnEmptyCatalogue)
{
    // Empty text, text that is not XML, a document cut off, a foreign root and a root with no
    // index elements each give an empty catalogue.
    for (const char* text : {"", "not xml at all", "<index_list><index><name>x</name>",
                             "<other><index><name>x</name></index></other>", "<index_list/>"}) {
        SCOPED_TRACE(text);
        // Each case overwrites the file, and a fresh manager loads it at construction.
        app.write("index.xml", text);
        CIndexManager catalogue;
        EXPECT_TRUE(catalogue.getIndexNames().empty());
    }
}

TEST(SplitQuotedList, Cases)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
        bool complete;
    };
    // Each case gives the text, the tokens, and whether every quote was closed. For
    // "\"two\nlines\"" the break ends the open quote after "two", then `lines"` is an unquoted
    // word whose quote stays literal, and the result is false because a quote was open at the
    // break.
    const Case cases[] = {
        {"", {}, true},
        {"   \t\r\n ", {}, true},
        {"*.txt", {"*.txt"}, true},
        {"a    b", {"a", "b"}, true},
        {"a\t\tb\r\n", {"a", "b"}, true},
        {"a\n\n\nb", {"a", "b"}, true},
        {"\"my file.txt\" *.doc", {"my file.txt", "*.doc"}, true},
        {"\"\"", {""}, true},
        // A quote left open counts as closed at the end of the text.
        {"a \"open", {"a", "open"}, false},
        {"a \"open\\", {"a", "open"}, false},   // the backslash had nothing to escape
        {"*.tmp \"secret*", {"*.tmp", "secret*"}, false},
        {"\"", {""}, false},
        {"a \"two words", {"a", "two words"}, false},
        {"\"x\\\"y", {"x\"y"}, false},
        {"\"q\\\"x\"", {"q\"x"}, true},
        {"\"a\\\\b\"", {"a\\b"}, true},
        {"\"a\\ b\"", {"a b"}, true},
        {"ab\"cd", {"ab\"cd"}, true},
        {"\\x y", {"\\x", "y"}, true},
        {"\"one\"two", {"one", "two"}, true},
        {"\"tab\tinside\"", {"tab\tinside"}, true},
        // A line break ends an open quote, and the open pattern loses its outer blanks.
        {"\" *.txt", {"*.txt"}, false},
        {"\"\n*.txt", {"", "*.txt"}, false},
        {"\"\r\n*.txt", {"", "*.txt"}, false},
        {"\" my notes \t\n*.md", {"my notes", "*.md"}, false},
        {"\"a\\\nb", {"a", "b"}, false},   // the backslash before the break escapes nothing
        {"\" spaced \" x", {" spaced ", "x"}, true},   // a closed quote keeps its blanks
        {"\"two\nlines\"", {"two", "lines\""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale token checks that the splitter empties the output before filling it instead of
        // appending.
        std::vector<std::string> tokens = {"stale"};
        // The return value is true only when no quote was left open.
        EXPECT_EQ(CIndexManager::splitQuotedList(c.text, tokens), c.complete);
        EXPECT_EQ(tokens, c.tokens);
    }
}

TEST_F(Catalogue, CreateIndexMakesAnEmptyIndexAndEntersIt)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {"/src"};
    record.data_indexed = 77;
    record.updated = "old";
    // The record is passed in and out: createIndex resets its counters and stamps, fills created
    // and index_size, and saves that same record.
    ASSERT_EQ(catalogue.createIndex("Docs", record), CatalogueOk);

    const std::string dir = store.path() + "Docs";
    EXPECT_EQ(documentCount(dir), 0);
    EXPECT_EQ(record.file_indexed, 0);
    EXPECT_EQ(record.data_indexed, 0);
    EXPECT_TRUE(record.updated.empty());
    // 19 characters, the length of the stamps in sampleRecord.
    EXPECT_EQ(record.created.size(), 19u);
    int64_t files = 0, bytes = 0;
    CIndexManager::directorySize(utf8ToWide(dir), files, bytes);
    EXPECT_GT(bytes, 0);
    // index_size is the byte count of the new, empty index folder, as directorySize measures it.
    EXPECT_EQ(record.index_size, bytes);
    // The newly made index becomes the current one.
    EXPECT_EQ(catalogue.getCurrentIndexName(), "Docs");
    expectSameRecord(catalogue.getIndexRecord("Docs"), record);
    // A second manager reads "index.xml", showing the record was saved, not just held in memory.
    CIndexManager reloaded;
    expectSameRecord(reloaded.getIndexRecord("Docs"), record);
}

TEST_F(Catalogue, CreateIndexOverAnExistingNameEmptiesTheIndex)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    ASSERT_EQ(catalogue.createIndex("x", record), CatalogueOk);
    addDocument(store.path() + "x");
    ASSERT_EQ(documentCount(store.path() + "x"), 1);

    IndexRecord again;
    again.location = store.path();
    again.include = "*.doc";
    // Creating over an existing name empties its index and replaces the record rather than adding
    // a second name.
    ASSERT_EQ(catalogue.createIndex("x", again), CatalogueOk);
    EXPECT_EQ(documentCount(store.path() + "x"), 0);
    EXPECT_EQ(catalogue.getIndexRecord("x").include, "*.doc");
    EXPECT_EQ(catalogue.getIndexNames().size(), 1u);
}

TEST_F(Catalogue, NamesThatAreNoDirectoryNameAreRefused)
{
    CIndexManager catalogue;
    IndexRecord existing;
    existing.location = store.path();
    ASSERT_EQ(catalogue.createIndex("ok", existing), CatalogueOk);
    const std::string before = listing(store.path()) + listing(app.path());
    const std::string catalogueBefore = readBytes(indexXml());

    // Empty and dot names, names with separators, a name with an embedded NUL (built with an
    // explicit length so the NUL is kept) and names with stray high bytes.
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
          std::string("../up"), std::string("/abs"), std::string("nul\0byte", 8),
          std::string("latin1 \xe4"), std::string("bad\xff\xfe"), std::string("\xc3")}) {
        SCOPED_TRACE(bad);
        IndexRecord record;
        record.location = store.path();
        EXPECT_EQ(catalogue.createIndex(bad, record), CatalogueBadName);
        EXPECT_EQ(catalogue.renameIndex("ok", bad), CatalogueBadName);
        // created is still empty, so the name is refused before the record is touched.
        EXPECT_EQ(record.created, "");
    }
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"ok"});
    EXPECT_EQ(catalogue.getCurrentIndexName(), "ok");
    // Neither the disk nor the catalogue file changes by a single byte.
    EXPECT_EQ(listing(store.path()) + listing(app.path()), before);
    EXPECT_EQ(readBytes(indexXml()), catalogueBefore);
}

TEST_F(Catalogue, CreateIndexThatTheLibraryCannotMakeChangesNothing)
{
    CIndexManager catalogue;
    store.write("plainfile", "x");
    IndexRecord record;
    // No folder can be made below a plain file, so the index library fails to create the index.
    record.location = store.path() + "plainfile/sub";   // below a file: cannot be created
    EXPECT_EQ(catalogue.createIndex("x", record), CatalogueFailed);
    // Nothing is entered and no "index.xml" is written.
    EXPECT_TRUE(catalogue.getIndexNames().empty());
    EXPECT_FALSE(exists(indexXml()));
}

TEST_F(Catalogue, RenameMovesTheRecordAndTheDirectory)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    record.include = "*.txt";
    ASSERT_EQ(catalogue.createIndex("old", record), CatalogueOk);
    addDocument(store.path() + "old");

    // The new name contains a blank, which is allowed, unlike the names refused above.
    ASSERT_EQ(catalogue.renameIndex("old", "new name"), CatalogueOk);
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"new name"});
    EXPECT_EQ(catalogue.getIndexRecord("new name").include, "*.txt");
    EXPECT_FALSE(exists(store.path() + "old"));
    EXPECT_EQ(documentCount(store.path() + "new name"), 1);
    CIndexManager reloaded;
    EXPECT_EQ(reloaded.getIndexNames(), std::vector<std::string>{"new name"});
}

TEST_F(Catalogue, RenameThatCannotMoveOrFindChangesNothing)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    ASSERT_EQ(catalogue.createIndex("a", record), CatalogueOk);
    store.write("taken/user.txt", "the user's own");   // a non-empty directory in the way
    store.write("elsewhere/keep.txt", "k");
    const std::string before = listing(store.path());
    const std::string catalogueBefore = readBytes(indexXml());

    // The target folder already holds the user's file, so the move is refused rather than merged.
    EXPECT_EQ(catalogue.renameIndex("a", "taken"), CatalogueFailed);
    EXPECT_EQ(catalogue.renameIndex("elsewhere", "b"), CatalogueNotFound);
    // Renaming to the same name is a success that changes nothing.
    EXPECT_EQ(catalogue.renameIndex("a", "a"), CatalogueOk);
    // "index.xml" cannot be written: the rename is not made, and the caller hears why.
    setXmlSaveHookForTesting([](XmlSaveStep) { return true; });
    EXPECT_EQ(catalogue.renameIndex("a", "b"), CatalogueSaveFailed);
    setXmlSaveHookForTesting(nullptr);
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"a"});
    // The folder was not moved, so the failed save leaves disk and catalogue as they were.
    EXPECT_EQ(listing(store.path()), before);
    EXPECT_EQ(readBytes(indexXml()), catalogueBefore);
}

TEST_F(Catalogue, ChangesThatCannotBeSavedAreReported)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    setXmlSaveHookForTesting([](XmlSaveStep) { return true; });
    // CatalogueNotSaved means the index was made but the list was not written.
    EXPECT_EQ(catalogue.createIndex("made", record), CatalogueNotSaved);
    EXPECT_FALSE(catalogue.saveIndexList());
    setXmlSaveHookForTesting(nullptr);
    // The index exists on disk and in memory; the next save records it.
    EXPECT_EQ(documentCount(store.path() + "made"), 0);
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"made"});
    EXPECT_TRUE(catalogue.saveIndexList());
    CIndexManager reloaded;
    EXPECT_EQ(reloaded.getIndexNames(), std::vector<std::string>{"made"});

    // A delete that cannot save the list removes nothing and says that the list is the cause.
    setXmlSaveHookForTesting([](XmlSaveStep) { return true; });
    // The delete checks that the list can be saved before it removes files, so a failed save keeps
    // both.
    EXPECT_EQ(catalogue.deleteIndex("made"), CatalogueSaveFailed);
    setXmlSaveHookForTesting(nullptr);
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"made"});
    EXPECT_EQ(documentCount(store.path() + "made"), 0);
}

TEST_F(Catalogue, DeleteRemovesOnlyTheIndexsOwnFiles)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    ASSERT_EQ(catalogue.createIndex("mine", record), CatalogueOk);
    ASSERT_EQ(catalogue.createIndex("shared", record), CatalogueOk);
    addDocument(store.path() + "shared");
    // Files of the user's that look a little like the library's.
    for (const char* foreign : {"notes.txt", "_draft.txt", "segments.txt", "report.del",
                                "_Big.cfs", "sub/_0.cfs"})
        store.write(std::string("shared/") + foreign, "keep me");

    ASSERT_EQ(catalogue.deleteIndex("mine"), CatalogueOk);
    EXPECT_FALSE(exists(store.path() + "mine"));

    ASSERT_EQ(catalogue.deleteIndex("shared"), CatalogueOk);
    EXPECT_TRUE(catalogue.getIndexNames().empty());
    for (const char* foreign : {"notes.txt", "_draft.txt", "segments.txt", "report.del",
                                "_Big.cfs", "sub/_0.cfs"})
        EXPECT_EQ(readBytes(store.path() + "shared/" + foreign), "keep me") << foreign;
    boost::system::error_code ec;
    size_t left = 0;
    for (fs::directory_iterator it(store.path() + "shared", ec), end; it != end; ++it)
        ++left;
    // Five of the six names sit at the top; the sixth is inside "sub", which stays as the sixth
    // entry.
    EXPECT_EQ(left, 6u);   // the five files and "sub": nothing of the index is left
    CIndexManager reloaded;
    EXPECT_TRUE(reloaded.getIndexNames().empty());
}

TEST_F(Catalogue, DeleteOfANameNotInTheCatalogueTouchesNothing)
{
    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    ASSERT_EQ(catalogue.createIndex("kept", record), CatalogueOk);
    store.write("stranger/segments.gen", "not ours");
    const std::string before = listing(store.path());
    // A folder of that name at the store is not enough; only names in the catalogue are deleted.
    EXPECT_EQ(catalogue.deleteIndex("stranger"), CatalogueNotFound);
    EXPECT_EQ(catalogue.deleteIndex(""), CatalogueNotFound);
    EXPECT_EQ(listing(store.path()), before);
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"kept"});
}

TEST_F(Catalogue, DirectorySizeAddsEveryFileBelowTheDirectory)
{
    store.write("a", std::string(10, 'x'));
    store.write("d/b", std::string(100, 'x'));
    store.write("d/e/c", "");
    // A link from d back to the store: following it would count the tree again or never end.
    ASSERT_EQ(::symlink(store.path().c_str(), (store.path() + "d/loop").c_str()), 0);
    // The counters are added to, not reset: 1 + 3 files and 5 + 110 bytes, the empty file counting
    // as a file of 0 bytes.
    int64_t files = 1, bytes = 5;   // the counters are added to
    CIndexManager::directorySize(utf8ToWide(store.path()), files, bytes);
    EXPECT_EQ(files, 1 + 3);
    EXPECT_EQ(bytes, 5 + 110);

    int64_t none = 0, noBytes = 0;
    // A folder that does not exist leaves both counters unchanged.
    CIndexManager::directorySize(L"/nonexistent/dir", none, noBytes);
    EXPECT_EQ(none + noBytes, 0);
}

namespace {

// State shared between the saving thread and the test, guarded by the mutex; the flags are reset
// at the start of the test that uses them.
std::mutex gGateMutex;
std::condition_variable gGate;
bool gInsideSave = false;
bool gReleased = false;

// Holds a save of "index.xml" (and so the catalogue's lock) until the test releases it.
bool holdTheSave(XmlSaveStep step)
{
    // Only one step is held; the others return false, which lets the save go on.
    if (step != XmlSaveTempWritten)
        return false;
    std::unique_lock<std::mutex> lock(gGateMutex);
    // Tells the test that the saving thread is now inside the save.
    gInsideSave = true;
    gGate.notify_all();
    gGate.wait(lock, [] { return gReleased; });
    return false;
}

} // namespace

TEST_F(Catalogue, StopStateIsSetWhileAnotherThreadIsInsideTheCatalogue)
{
    CIndexManager catalogue;
    gInsideSave = false;
    gReleased = false;
    setXmlSaveHookForTesting(holdTheSave);
    // setIndexRecord saves, so this thread stops inside the save at the gate.
    std::thread busy([&] { catalogue.setIndexRecord("busy", IndexRecord()); });
    {
        std::unique_lock<std::mutex> lock(gGateMutex);
        gGate.wait(lock, [] { return gInsideSave; });
    }
    // The other thread holds the catalogue now; the stop state must not wait for it.
    std::atomic<bool> done{false};
    // If setStopState waited for the catalogue's lock, this join would never return, since the
    // busy thread is released only after it.
    std::thread stopper([&] {
        catalogue.setStopState(StatePaused);
        catalogue.setStopState(StateStopAfterSave);
        done = catalogue.getStopState() == StateStopAfterSave;
    });
    stopper.join();
    EXPECT_TRUE(done);
    {
        std::lock_guard<std::mutex> lock(gGateMutex);
        gReleased = true;
    }
    gGate.notify_all();
    busy.join();
    // The hook is cleared only after the busy thread has left the save.
    setXmlSaveHookForTesting(nullptr);
    EXPECT_EQ(catalogue.getIndexNames(), std::vector<std::string>{"busy"});
}

TEST_F(Catalogue, ConcurrentUseKeepsTheCatalogueWhole)
{
    CIndexManager catalogue;
    // Each worker enters 20 names of its own while reading, so 40 names must remain.
    auto worker = [&](const std::string& prefix) {
        for (int i = 0; i < 20; ++i) {
            IndexRecord r;
            r.location = prefix;
            catalogue.setIndexRecord(prefix + std::to_string(i), r);
            catalogue.getIndexNames();
            catalogue.getIndexRecord(prefix + "0");
        }
    };
    std::thread a(worker, "a"), b(worker, "b");
    a.join();
    b.join();
    EXPECT_EQ(catalogue.getIndexNames().size(), 40u);
    // The reload shows that the last save held all 40.
    CIndexManager reloaded;
    EXPECT_EQ(reloaded.getIndexNames().size(), 40u);
}

TEST(Singleton, FirstUseFromTwoThreadsMakesOneInstance)
{
    TempDir app;
    AppDirScope scope(app.path());
    CIndexManager* seen[2] = {nullptr, nullptr};
    // Both threads race to the first call; both must get one instance, and later calls get it too.
    std::thread one([&] { seen[0] = CIndexManager::getInstance(); });
    std::thread two([&] { seen[1] = CIndexManager::getInstance(); });
    one.join();
    two.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(CIndexManager::getInstance(), seen[0]);
}

namespace {

XmlSaveStep gKillStep;

bool killAtStep(XmlSaveStep step)
{
    // _exit ends the child at once, with no destructors or exit handlers, as a killed run would.
    if (step == gKillStep)
        ::_exit(0);
    return false;
}

int waitForChild(pid_t child)
{
    // Gives the exit code, or -1 when the child did not end by exiting.
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// A run killed while it saves the catalogue: the next run finds the old or the new catalogue.
TEST_F(Catalogue, RunKilledWhileSavingKeepsTheCatalogue)
{
    for (XmlSaveStep step : {XmlSaveBackupMade, XmlSaveTempOpened, XmlSaveTempWritten,
                             XmlSaveTempSynced, XmlSaveRenamed, XmlSaveBackupRemoved}) {
        SCOPED_TRACE(int(step));
        ::unlink(indexXml().c_str());
        ::unlink((indexXml() + ".bakfile").c_str());   // left by a run killed after the rename
        {
            // The record is saved once, so each child starts from the same file.
            CIndexManager catalogue;
            catalogue.setIndexRecord("users index", sampleRecord());
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            gKillStep = step;
            setXmlSaveHookForTesting(killAtStep);
            CIndexManager catalogue;
            // A child that never reaches the step exits with 7, which fails the check below.
            catalogue.setIndexRecord("second", IndexRecord());
            ::_exit(7);
        }
        ASSERT_EQ(waitForChild(child), 0);
        CIndexManager next;
        const std::vector<std::string> names = next.getIndexNames();
        // This relies on the enum values following save order: from the rename on, the new file is
        // in place.
        if (step >= XmlSaveRenamed)
            EXPECT_EQ(names, (std::vector<std::string>{"second", "users index"}));
        else
            EXPECT_EQ(names, std::vector<std::string>{"users index"});
        // Whatever the step, the record saved earlier reads back whole.
        expectSameRecord(next.getIndexRecord("users index"), sampleRecord());
    }
}

// When the index's files cannot be removed the caller learns it and the record stays.
TEST_F(Catalogue, DeleteThatCannotRemoveTheFilesKeepsTheRecord)
{
    {
        CIndexManager catalogue;
        IndexRecord record;
        record.location = store.path();
        ASSERT_EQ(catalogue.createIndex("locked", record), CatalogueOk);
    }
    const std::string before = listing(store.path());
    const std::string catalogueBefore = readBytes(indexXml());
    // The child may run as another user, so the application directory must be writable to it.
    ASSERT_EQ(::chmod(app.path().c_str(), 0777), 0);
    // The child may write the list, so that only the removal fails (a list that cannot be
    // written is another failure, with a result of its own).
    ASSERT_EQ(::chmod(indexXml().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(store.path().c_str(), 0755), 0);
    // Without write rights on the index folder no entry in it can be removed.
    ASSERT_EQ(::chmod((store.path() + "locked").c_str(), 0555), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Root ignores file rights, so the child gives them up, exiting 99 if it cannot.
    if (child == 0) {
        // Without the rights to change the index directory (root has them all).
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        CIndexManager catalogue;
        // The child exits 0 only if the delete failed and the record is still there.
        const CatalogueResult result = catalogue.deleteIndex("locked");
        ::_exit(result == CatalogueFailed && catalogue.getIndexNames().size() == 1 ? 0 : 1);
    }
    // The rights on the index folder are restored afterwards, so the store can be listed and
    // cleaned up.
    EXPECT_EQ(waitForChild(child), 0);
    ::chmod((store.path() + "locked").c_str(), 0755);
    EXPECT_EQ(listing(store.path()), before);
    EXPECT_EQ(readBytes(indexXml()), catalogueBefore);
}
