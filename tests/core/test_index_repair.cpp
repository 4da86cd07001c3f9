// The record of an index's files and the repair of damaged indexes by the update: an index
// without a record is checked once by the library and never rebuilt when sound; that check
// runs in a process of its own, which a crash or hang ends alone and no lock of another
// thread holds up; an unfinished commit is the commit before it; the record follows the index
// when it is renamed or deleted; and hand-edited index names that would lead outside the
// index's location. (Each kind of damage, searched and updated, is in the interface tests of
// damaged indexes.)
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/indexcheck.h"
#include "core/indexdirectory.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;

namespace {

const int kFiles = 12;

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

void writeSources(const TempDir& sources)
{
    for (int i = 0; i < kFiles; ++i)
        sources.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                      "word" + std::to_string(i) + " shared text");
}

// An index "idx" of the written sources, made by one update, in a program directory of its own.
struct IndexedSources {
    TempDir app, sources, store;
    AppDirScope scope{app.path()};
    CIndexManager catalogue;
    std::string dir = store.path() + "idx";

    IndexedSources()
    {
        writeSources(sources);
        makeUpdatedIndex(catalogue, "idx", store, sources);
    }
};

// The stderr of one update.
std::string update(CIndexManager& catalogue, const std::string& name)
{
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex(name, [](const UpdateItem&) {});
    return ::testing::internal::GetCapturedStderr();
}

std::string recordOf(const std::string& dir)
{
    return dir + "/" + IndexCheck::kRecordFile;
}

} // namespace

// The last document holds a long text, which the update reads no further than the headers of
// its fields: an intact index passes and keeps its text, and a cut stored-field index is still
// found.
TEST(IndexRepair, LastDocumentWithALongTextIsProbedByItsHeaders)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "stored fields cut" : "intact");
        TempDir app, sources, store;
        AppDirScope scope(app.path());
        for (int i = 0; i < kFiles; ++i)
            sources.write("f" + std::to_string(i) + ".txt", "word" + std::to_string(i));
        std::string text;
        while (text.size() < 3 * 1024 * 1024)
            text += "Köln long text words ";
        sources.write("zz-long.txt", text);
        CIndexManager catalogue;
        makeUpdatedIndex(catalogue, "idx", store, sources);
        const std::string dir = store.path() + "idx";
        if (damaged) {
            ASSERT_TRUE(damageIndex(dir, {"fdx", DamageCutInHalf}));
        }

        ::testing::internal::CaptureStderr();
        catalogue.updateIndex("idx", [](const UpdateItem&) {});
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(damaged ? 1u : 0u, occurrences(errors, "is damaged")) << errors;
        EXPECT_EQ(std::make_pair(kFiles + 1, size_t(kFiles + 1)), documentsAndPaths(dir));
        Lucene::IndexReaderPtr reader =
            Lucene::IndexReader::open(Lucene::FSDirectory::open(utf8ToWide(dir)), true);
        bool found = false;
        for (int32_t d = 0; d < reader->maxDoc(); ++d)
            found = found || reader->document(d)->get(L"contents") == utf8ToWide(text);
        reader->close();
        EXPECT_TRUE(found);
    }
}

// An index of one file, updated once.
class OneFileIndex : public ::testing::Test {
protected:
    TempDir app, sources, store;
    AppDirScope scope{app.path()};
    CIndexManager catalogue;

    void SetUp() override
    {
        sources.write("a.txt", "alpha");
        makeUpdatedIndex(catalogue, "idx", store, sources);
    }
};

// An intact index left by a writer that never closed passes the check and is kept as it is.
TEST_F(OneFileIndex, LockLeftByAKilledWriterOverAnIntactIndexIsNoDamage)
{
    TempDir::writeFile(store.path() + "idx/write.lock", "");
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex("idx", [](const UpdateItem&) {});
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::make_pair(1, size_t(1)), documentsAndPaths(store.path() + "idx"));
    EXPECT_FALSE(exists(store.path() + "idx/write.lock"));
}

// A hand-edited catalogue names an index "..", "a/b" or a name that is not UTF-8: the update
// touches nothing, inside the location or outside it.
TEST(IndexRepair, HostileNamesInAHandWrittenCatalogueAreNotUpdated)
{
    TempDir app, sources, outer;
    const std::string location = outer.path() + "store/";
    TempDir::writeFile(location + "kept.txt", "the user's");
    sources.write("a.txt", "alpha");
    std::string catalogueText = "<?xml version=\"1.0\" ?>\n<index_list Description=\"index list\">\n";
    const std::vector<std::string> hostile = {"..", ".", "a/b", "../store2", "bad\xff\xfe"};
    for (const std::string& name : hostile)
        catalogueText += "<index><name>" + name + "</name><location>" + location +
                         "</location><doc_list><dir>" + sources.path() + "</dir></doc_list></index>\n";
    catalogueText += "</index_list>\n";
    app.write("index.xml", catalogueText);
    AppDirScope scope(app.path());

    auto picture = [&] {
        std::string out;
        for (fs::recursive_directory_iterator it(outer.path()), end; it != end; ++it)
            out += it->path().string() + "\n";
        return out;
    };
    const std::string before = picture();
    CIndexManager catalogue;
    ASSERT_EQ(hostile.size(), catalogue.getIndexNames().size());
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        std::vector<UpdateItem> events;
        ::testing::internal::CaptureStderr();
        catalogue.updateIndex(name, [&](const UpdateItem& item) { events.push_back(item); });
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, errors.find("cannot name a folder")) << errors;
        EXPECT_EQ(1u, events.size());
        EXPECT_EQ(UpdateComplete, events.back().updateType);
        EXPECT_EQ("", catalogue.getIndexRecord(name).updated);
    }
    EXPECT_EQ(before, picture());
    // Deleting them removes the records and nothing else.
    for (const std::string& name : hostile)
        catalogue.deleteIndex(name);
    EXPECT_TRUE(catalogue.getIndexNames().empty());
    EXPECT_EQ(before, picture());
}

// An index that another writer holds open is not damaged: the update leaves it alone.
TEST_F(OneFileIndex, IndexHeldByAnotherWriterIsNotRebuilt)
{
    sources.write("b.txt", "bravo");
    Lucene::IndexWriterPtr other = Lucene::newLucene<Lucene::IndexWriter>(
        Lucene::FSDirectory::open(utf8ToWide(store.path() + "idx")),
        Lucene::newLucene<Lucene::StandardAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT), false,
        10000);
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex("idx", [](const UpdateItem&) {});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, occurrences(errors, "is damaged")) << errors;
    EXPECT_NE(std::string::npos, errors.find("failed")) << errors;
    other->close();
    EXPECT_EQ(std::make_pair(1, size_t(1)), documentsAndPaths(store.path() + "idx"));
    catalogue.updateIndex("idx", [](const UpdateItem&) {});
    EXPECT_EQ(std::make_pair(2, size_t(2)), documentsAndPaths(store.path() + "idx"));
}

// An index without a record of its last commit: one written before records were kept, or one
// whose run ended between a commit and its record. The update has the library check it once,
// records it, and does not rebuild it.
TEST(IndexRecord, AnIndexWithoutARecordOfItsLastCommitIsCheckedOnceAndKept)
{
    for (const bool olderRecord : {false, true}) {
        SCOPED_TRACE(olderRecord ? "record of an older commit" : "no record");
        IndexedSources indexed;
        const std::string& dir = indexed.dir;
        ASSERT_TRUE(exists(recordOf(dir)));
        if (olderRecord) {
            const std::string older = readBytes(recordOf(dir));
            indexed.sources.write("new.txt", "shared");
            EXPECT_EQ("", update(indexed.catalogue, "idx"));
            TempDir::writeFile(recordOf(dir), older);
        } else {
            fs::remove(recordOf(dir));
        }
        const int documents = documentsAndPaths(dir).first;

        const uint64_t checks = IndexCheck::counters().libraryChecks;
        EXPECT_EQ("", update(indexed.catalogue, "idx"));
        EXPECT_EQ(checks + 1, IndexCheck::counters().libraryChecks);
        EXPECT_EQ(documents, documentsAndPaths(dir).first);
        EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact());

        // A sound index with its record: neither checked by the library nor rebuilt again.
        EXPECT_EQ("", update(indexed.catalogue, "idx"));
        EXPECT_EQ(checks + 1, IndexCheck::counters().libraryChecks);
        EXPECT_EQ(documents, documentsAndPaths(dir).first);
    }
}

namespace {

// The words that make IndexRecord.ChildInPlaceOfTheHelper crash, hang or answer nothing.
const char* const kChildModes[] = {"crash", "hang", "nothing"};

} // namespace

// Runs only in place of the helper program, started by the test below with one of the modes
// among its arguments: crashes, hangs, or ends without an answer (gtest's own output is none).
TEST(IndexRecord, ChildInPlaceOfTheHelper)
{
    std::string mode;
    for (const std::string& argument : ::testing::internal::GetArgvs())
        for (const char* known : kChildModes)
            if (argument == known)
                mode = known;
    if (mode.empty())
        GTEST_SKIP() << "runs only in place of the helper program";
    if (mode == "crash")
        ::raise(SIGSEGV);
    while (mode == "hang")
        ::pause();
}

// Damage can crash or hang the library's own check; it runs in a process of its own, so that
// only that process ends, and a helper that cannot be started or answers nothing is no answer
// either. The index counts as damaged and the update rebuilds it.
TEST(IndexRecord, TheLibrarysCheckThatCrashesOrHangsEndsOnlyItsOwnProcess)
{
    const struct {
        const char* mode;     // of the child in place of the helper; null: a program not there
        int timeoutSeconds;   // a crashing child may take its time to report (sanitizers)
        const char* problem;
    } cases[] = {
        {"crash", 120, "the full-text library's index check ended abnormally"},
        {"hang", 1, "the full-text library's index check did not finish within 1 seconds"},
        {"nothing", 120, "the full-text library's index check gave no answer"},
        {nullptr, 120, "the full-text library's index check could not be started"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        IndexedSources indexed;
        const std::string& dir = indexed.dir;
        fs::remove(recordOf(dir));

        const std::vector<std::string> command =
            c.mode ? std::vector<std::string>{platform::executablePath(),
                                              "--gtest_filter=IndexRecord.ChildInPlaceOfTheHelper",
                                              c.mode}
                   : std::vector<std::string>{indexed.app.path() + "no-such-program"};
        IndexCheck::setLibraryCheckForTesting(command, c.timeoutSeconds);
        const IndexCheckResult result = IndexCheck::checkDirectory(dir);
        EXPECT_EQ(IndexCheckResult::Damaged, result.verdict);
        EXPECT_EQ(0u, result.problem.find(c.problem)) << result.problem;
        const std::string errors = update(indexed.catalogue, "idx");
        IndexCheck::setLibraryCheckForTesting({}, 0);

        EXPECT_EQ(1u, occurrences(errors, "is damaged")) << errors;
        EXPECT_EQ(1u, occurrences(errors, c.problem)) << errors;
        EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(dir));
        EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact());
    }
}

namespace {

// The paths of the documents holding `word`, read as the search reads an index, in order.
std::vector<std::string> pathsHolding(const std::string& dir, const std::string& word)
{
    using namespace Lucene;
    IndexReaderPtr reader = IndexReader::open(openIndexDirectory(dir), true);
    IndexSearcherPtr searcher = newLucene<IndexSearcher>(reader);
    const TopDocsPtr top =
        searcher->search(newLucene<TermQuery>(newLucene<Term>(L"contents", utf8ToWide(word))), 1000);
    std::vector<std::string> paths;
    for (const ScoreDocPtr& hit : top->scoreDocs)
        paths.push_back(wideToUtf8(searcher->doc(hit->doc)->get(L"path")));
    searcher->close();
    reader->close();
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The files of an index directory, but the record of their checksums, each with its size and a
// hash of its bytes.
std::map<std::string, std::string> indexFiles(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& [path, bytes] : filesBelow(dir)) {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (!IndexCheck::isRecordFileName(name))
            files[name] = std::to_string(bytes.size()) + " bytes, hash " +
                          std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

} // namespace

// A run stopped in the last moments of a commit leaves the next commit file unfinished, the
// writer's lock and the start of the next segment. The library reads the commit before it; when
// that is the recorded commit the index is intact at once, searched as before, and the next
// update goes on from it: the committed files stay and the library's clean-up takes the
// unfinished ones. Without a record the library is asked about the commit it reads. It falls
// back one generation only, and a recorded commit file cut or changed is damage, as before.
TEST(IndexRecord, AnUnfinishedCommitIsTheCommitBeforeIt)
{
    const struct {
        const char* what;
        std::optional<IndexDamage> recordedCommit;   // damage done to the recorded commit file
        std::vector<UnfinishedCommit> unfinished;    // commit files left after it, in order
        bool recordKept;
        bool intact;
        uint64_t libraryChecks;
    } cases[] = {
        {"checksum changed", {}, {CommitChecksumChanged}, true, true, 0},
        {"cut short", {}, {CommitCutShort}, true, true, 0},
        {"empty", {}, {CommitEmpty}, true, true, 0},
        {"checksum changed, no record", {}, {CommitChecksumChanged}, false, true, 1},
        {"cut short, no record", {}, {CommitCutShort}, false, true, 1},
        {"two unfinished", {}, {CommitChecksumChanged, CommitCutShort}, true, false, 1},
        {"recorded commit cut in half", DamageCutInHalf, {}, true, false, 0},
        {"recorded commit garbled", DamageGarbledMiddle, {}, true, false, 0},
        {"recorded commit cut in half, then one unfinished", DamageCutInHalf,
         {CommitChecksumChanged}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IndexedSources indexed;
        const std::string& dir = indexed.dir;
        const std::vector<std::string> rows = pathsHolding(dir, "shared");
        ASSERT_EQ(size_t(kFiles), rows.size());
        if (!c.recordKept)
            fs::remove(recordOf(dir));
        const std::map<std::string, std::string> committed = indexFiles(dir);
        if (c.recordedCommit) {
            ASSERT_TRUE(damageIndex(dir, {"segments", *c.recordedCommit}));
        }
        std::vector<std::string> left;
        for (const UnfinishedCommit how : c.unfinished)
            for (const std::string& name : leaveUnfinishedCommit(dir, how))
                left.push_back(name);

        const uint64_t checks = IndexCheck::counters().libraryChecks;
        const IndexCheckResult result = IndexCheck::checkDirectory(dir);
        EXPECT_EQ(c.intact, result.intact()) << result.problem;
        EXPECT_EQ(checks + c.libraryChecks, IndexCheck::counters().libraryChecks);
        if (c.intact) {
            EXPECT_EQ(rows, pathsHolding(dir, "shared"));
            EXPECT_TRUE(exists(recordOf(dir)));
            for (const std::string& name : left)
                EXPECT_TRUE(exists(dir + "/" + name)) << name;   // only a writer takes them
        }

        const std::string errors = update(indexed.catalogue, "idx");
        EXPECT_EQ(c.intact ? 0u : 1u, occurrences(errors, "is damaged")) << errors;
        if (c.intact) {
            EXPECT_EQ("", errors);
            EXPECT_EQ(committed, indexFiles(dir));   // nothing written, the unfinished gone
            EXPECT_EQ(rows, pathsHolding(dir, "shared"));
            EXPECT_EQ(checks + c.libraryChecks, IndexCheck::counters().libraryChecks);
        }
        EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(dir));
        EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact());
    }
}

// The record lives in the index's folder: a rename moves it along, a delete removes it with
// whatever its saves left, so no folder stays behind, and a rebuild writes it afresh.
TEST(IndexRecord, TheRecordFollowsTheIndexWhenItIsRenamedOrDeleted)
{
    IndexedSources indexed;
    const uint64_t checks = IndexCheck::counters().libraryChecks;

    ASSERT_EQ(CatalogueOk, indexed.catalogue.renameIndex("idx", "moved"));
    const std::string dir = indexed.store.path() + "moved";
    EXPECT_TRUE(exists(recordOf(dir)));
    EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact());
    EXPECT_EQ("", update(indexed.catalogue, "moved"));
    EXPECT_EQ(checks, IndexCheck::counters().libraryChecks);

    for (const char* leftover : {".bakfile", ".tmpsave", ".damaged", ".damaged2"})
        TempDir::writeFile(recordOf(dir) + leftover, "left by a save");
    TempDir::writeFile(dir + "/notes.txt", "the user's");
    ASSERT_EQ(CatalogueOk, indexed.catalogue.deleteIndex("moved"));
    std::vector<std::string> left;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        left.push_back(it->path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"notes.txt"}, left);
    EXPECT_FALSE(IndexCheck::isRecordFileName("notes.txt"));
    EXPECT_FALSE(IndexCheck::isRecordFileName(std::string(IndexCheck::kRecordFile) + ".old"));
}

// A search checks the index on the interface thread while an update commits on its own: the
// check never sees a commit without its record, so it never finds damage and never needs the
// library's check.
TEST(IndexRecord, ChecksBesideCommittingUpdatesFindNoDamage)
{
    IndexedSources indexed;
    const std::string& dir = indexed.dir;
    const uint64_t checks = IndexCheck::counters().libraryChecks;

    std::atomic<bool> done(false);
    std::thread updates([&] {
        for (int i = 0; i < 8; ++i) {
            // a commit each time
            indexed.sources.write("added" + std::to_string(i) + ".txt", "shared");
            indexed.catalogue.updateIndex("idx", [](const UpdateItem&) {});
        }
        done = true;
    });
    int checked = 0;
    std::vector<std::string> problems;
    while (!done) {
        const IndexCheckResult result = IndexCheck::checkDirectory(dir);
        if (!result.intact())
            problems.push_back(result.problem);
        ++checked;
    }
    updates.join();
    EXPECT_TRUE(problems.empty()) << problems[0];
    EXPECT_GT(checked, 0);
    EXPECT_EQ(checks, IndexCheck::counters().libraryChecks);
    EXPECT_EQ(std::make_pair(kFiles + 8, size_t(kFiles + 8)), documentsAndPaths(dir));
}

// A fork copies only the thread that calls it, so a child made while another thread holds a
// lock of the library would wait for it for ever. Checks of an index without a record, each of
// which runs the library's check, beside a thread that updates another index: every one
// finishes and finds the index intact.
TEST(IndexRecord, LibraryChecksBesideAnUpdateOfAnotherIndexAllFinish)
{
    IndexedSources indexed;
    TempDir busySources;
    for (int i = 0; i < 150; ++i)
        busySources.write("d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt",
                          "busy words " + std::to_string(i));
    makeUpdatedIndex(indexed.catalogue, "busy", indexed.store, busySources);

    std::atomic<bool> done(false);
    std::atomic<int> updates(0);
    std::thread updater([&] {
        for (int round = 0; !done; ++round) {
            // A changed file each round: the update reads, stores and commits.
            busySources.write("changed.txt", "round " + std::to_string(round));
            indexed.catalogue.updateIndex("busy", [](const UpdateItem&) {});
            ++updates;
        }
    });
    const int kChecks = 300;   // the child hung in about one check of a hundred
    const uint64_t checks = IndexCheck::counters().libraryChecks;
    std::vector<std::string> problems;
    for (int i = 0; i < kChecks; ++i) {
        fs::remove(recordOf(indexed.dir));   // so that the library checks it again
        const IndexCheckResult result = IndexCheck::checkDirectory(indexed.dir);
        if (!result.intact())
            problems.push_back(result.problem);
    }
    done = true;
    updater.join();
    EXPECT_TRUE(problems.empty()) << problems.size() << " of " << kChecks << ", the first: "
                                  << problems[0];
    EXPECT_EQ(checks + kChecks, IndexCheck::counters().libraryChecks);
    EXPECT_GT(updates.load(), 0);
    EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(indexed.dir));
}
