// Writes of an index that the disk refuses. At every point of an update one write is made to
// fail (the directory's seam), and in a child process a real limit on file sizes makes the
// system refuse them: the update ends as failed with the system's reason, the index keeps its
// last commit with every earlier document readable and found, and the next update, with room
// again, leaves what a fresh index of the same record holds. Create Index that fails leaves
// nothing behind, so that the name can be created again.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/indexdirectory.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

namespace fs = boost::filesystem;
using namespace Lucene;

namespace {

const char kName[] = "idx";

// A file's text: a word of its own, so that a search finds it alone, and enough words that
// the update's stored fields fill several buffers.
std::string textOf(int id, int version)
{
    const std::string own = "own" + std::to_string(id) + "v" + std::to_string(version);
    std::string text = own + " shared";
    for (int i = 0; i < 300; ++i)
        text += " w" + std::to_string(id) + "x" + std::to_string(i);
    return text;
}

struct Document {
    std::string modified, size, contents;
    bool operator==(const Document& o) const
    {
        return modified == o.modified && size == o.size && contents == o.contents;
    }
};

void PrintTo(const Document& d, std::ostream* out)
{
    *out << d.modified << ", " << d.size << ", \"" << d.contents.substr(0, 12) << "...\"";
}

// Every live document of the index, by path, each stored field read.
std::map<std::string, Document> documentsOf(const std::string& dir)
{
    std::map<std::string, Document> docs;
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    for (int32_t i = 0; i < reader->maxDoc(); ++i) {
        if (reader->isDeleted(i))
            continue;
        DocumentPtr doc = reader->document(i);
        docs[wideToUtf8(doc->get(L"path"))] =
            Document{wideToUtf8(doc->get(L"modified")), wideToUtf8(doc->get(L"size")),
                     wideToUtf8(doc->get(L"contents"))};
    }
    reader->close();
    return docs;
}

// The paths a search for the word finds.
std::vector<std::string> found(const std::string& dir, const std::string& word)
{
    std::vector<std::string> paths;
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    IndexSearcherPtr searcher = newLucene<IndexSearcher>(reader);
    const TopDocsPtr top =
        searcher->search(newLucene<TermQuery>(newLucene<Term>(L"contents", utf8ToWide(word))), 10);
    for (int32_t i = 0; i < top->scoreDocs.size(); ++i)
        paths.push_back(wideToUtf8(searcher->doc(top->scoreDocs[i]->doc)->get(L"path")));
    searcher->close();
    reader->close();
    return paths;
}

struct Outcome {
    int outcome = -1;
    std::string writeFailure;
};

Outcome update(CIndexManager& catalogue)
{
    Outcome result;
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex(kName, [&](const UpdateItem& item) {
        if (item.updateType == UpdateComplete) {
            result.outcome = item.outcome;
            result.writeFailure = item.writeFailure;
        }
    });
    ::testing::internal::GetCapturedStderr();
    return result;
}

// What the failing update meets: the files of the index before it, and the changes since.
struct Scenario {
    const char* name;
    int earlier;    // files the index holds before the failing update
    int added;      // files new to it
    int changed;    // earlier files written again
    int removed;    // earlier files taken away, which the purge takes out
    bool damaged;   // the index is damaged, so that the update rebuilds it first
};

void PrintTo(const Scenario& s, std::ostream* out)
{
    *out << s.name;
}

// A program directory with an index over a source tree, made afresh for every failure.
class WriteFailureRun {
public:
    explicit WriteFailureRun(const Scenario& s) : scenario(s)
    {
        for (int i = 0; i < s.earlier; ++i)
            write(i, 0);
        IndexRecord record;
        record.location = store.path();
        record.sourceDirs = {sources.path()};
        EXPECT_EQ(CatalogueOk, catalogue.createIndex(kName, record));
        if (s.earlier > 0) {
            EXPECT_EQ(OutcomeFinished, update(catalogue).outcome);
        }
        before = documentsOf(dir);
        for (int i = 0; i < s.added; ++i)
            write(s.earlier + i, 0);
        for (int i = 0; i < s.changed; ++i)
            write(i, 1);
        for (int i = 0; i < s.removed; ++i)
            fs::remove(pathOf(s.earlier - 1 - i));
        if (s.damaged) {
            EXPECT_TRUE(damageIndex(dir, {"cfs", DamageGarbledMiddle}));
        }
    }

    ~WriteFailureRun() { CheckedFSDirectory::failOperationForTesting(0, 0); }

    // The failing update: the `point`th writing call fails with `error`. False when the
    // update made fewer calls (the library's own threads can make a few more or fewer).
    bool failAt(uint64_t point, int error)
    {
        CheckedFSDirectory::failOperationForTesting(point, error);
        outcome = update(catalogue);
        const bool reached = CheckedFSDirectory::operationsForTesting() >= point;
        CheckedFSDirectory::failOperationForTesting(0, 0);
        return reached;
    }

    // The index is whole: its last commit (the one before the update, or the purge's, which
    // takes out the documents of removed files), each of its documents readable and found by
    // its own word; or, after a write past the commit (to the library's own fallback file),
    // the update's commit. A rebuild that failed may leave no index; the next update makes it.
    void expectWhole(const std::string& label)
    {
        const IndexCheckResult check = IndexCheck::checkDirectory(dir);
        if (scenario.damaged && !check.intact())
            return;
        ASSERT_TRUE(check.intact()) << label << ": " << check.problem;
        const std::map<std::string, Document> now = documentsOf(dir);
        std::map<std::string, Document> purged = before;
        for (auto it = purged.begin(); it != purged.end();)
            it = exists(it->first) ? std::next(it) : purged.erase(it);
        if (now == before || now == purged) {
            for (const auto& [path, doc] : now) {
                const std::string word = doc.contents.substr(0, doc.contents.find(' '));
                EXPECT_EQ(std::vector<std::string>{path}, found(dir, word)) << label;
            }
        } else if (!scenario.damaged) {
            EXPECT_EQ(reference(), now) << label << ": neither a last commit nor the update's";
        }
    }

    // The next update, with room again, leaves what a fresh index of the record holds.
    void expectConverges(const std::string& label)
    {
        EXPECT_EQ(OutcomeFinished, update(catalogue).outcome) << label;
        EXPECT_EQ(reference(), documentsOf(dir)) << label;
        EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact()) << label;
    }

    // What a fresh index of the record holds: every source file with its time, size and text.
    std::map<std::string, Document> reference() const
    {
        std::map<std::string, Document> docs;
        for (const auto& [relative, bytes] : filesBelow(sources.path())) {
            const std::string path = sources.path() + relative;
            docs[path] = Document{fileTimeString(utf8ToWide(path)),
                                  formatSize(int64_t(bytes.size())), bytes};
        }
        return docs;
    }

    const Scenario scenario;
    TempDir app, sources, store;
    AppDirScope scope{app.path()};
    CIndexManager catalogue;
    const std::string dir = store.path() + kName;
    std::map<std::string, Document> before;
    Outcome outcome;

private:
    std::string pathOf(int i) const
    {
        return sources.path() + "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
    }

    // The earlier versions are an hour old, so that a rewrite is seen whatever its size.
    void write(int i, int version)
    {
        const std::string path = pathOf(i);
        TempDir::writeFile(path, textOf(i, version));
        if (version == 0)
            fs::last_write_time(path, std::time(nullptr) - 3600);
    }
};

const Scenario kScenarios[] = {
    {"a first update", 0, 12, 0, 0, false},
    {"an update that adds, changes and removes files", 20, 8, 4, 2, false},
    {"an update that rebuilds a damaged index", 10, 2, 0, 0, true},
};

class EveryWritePoint : public ::testing::TestWithParam<Scenario> {};

TEST_P(EveryWritePoint, EndsFailedKeepsTheLastCommitAndTheNextUpdateConverges)
{
    const Scenario s = GetParam();
    uint64_t calls = 0;
    {
        WriteFailureRun clean(s);
        EXPECT_EQ(OutcomeFinished, update(clean.catalogue).outcome);
        calls = CheckedFSDirectory::operationsForTesting();
    }
    ASSERT_GT(calls, 10u);
    for (uint64_t point = 1; point <= calls; ++point) {
        const int error = point % 2 ? ENOSPC : EIO;
        const std::string label = std::string(s.name) + ", write call " + std::to_string(point) +
                                  " of " + std::to_string(calls) + " refused";
        WriteFailureRun run(s);
        if (!run.failAt(point, error))
            continue;
        EXPECT_EQ(OutcomeFailed, run.outcome.outcome) << label;
        EXPECT_EQ(systemReason(error), run.outcome.writeFailure) << label;
        run.expectWhole(label);
        run.expectConverges(label);
        if (HasFailure())
            return;   // one point tells it; the later ones would mostly repeat it
    }
}

INSTANTIATE_TEST_SUITE_P(WriteFailures, EveryWritePoint, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return info.param.earlier == 0 ? std::string("FirstUpdate")
                                    : info.param.damaged    ? std::string("Rebuild")
                                                            : std::string("AddChangeRemove");
                         });

// A real limit on the size of every file the process writes, as a disk that fills leaves it:
// writes past the limit are cut short, then refused with EFBIG. Each limit runs the update in a
// child process.
TEST(WriteFailures, ALimitOnFileSizesEndsTheUpdateFailedAndTheNextOneConverges)
{
    const Scenario s = kScenarios[1];
    int failed = 0;
    for (const rlim_t limit : {rlim_t(1), rlim_t(300), rlim_t(2000), rlim_t(6000), rlim_t(12000),
                               rlim_t(20000), rlim_t(40000), rlim_t(1) << 30}) {
        const std::string label = "files limited to " + std::to_string(limit) + " bytes";
        WriteFailureRun run(s);
        const platform::ChildOutcome child = platform::runInChild(
            [&run, limit] {
                struct rlimit bound;
                bound.rlim_cur = bound.rlim_max = limit;
                ::signal(SIGXFSZ, SIG_IGN);
                if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
                    return std::string("no limit");
                const Outcome outcome = update(run.catalogue);
                return std::to_string(outcome.outcome) + "\n" + outcome.writeFailure;
            },
            std::chrono::minutes(2));
        ASSERT_EQ(platform::ChildOutcome::Finished, child.kind) << label;
        if (child.answer == std::to_string(OutcomeFinished) + "\n") {
            EXPECT_EQ(run.reference(), documentsOf(run.dir)) << label;
            continue;
        }
        ++failed;
        EXPECT_EQ(std::to_string(OutcomeFailed) + "\n" + systemReason(EFBIG), child.answer) << label;
        run.expectWhole(label);
        run.expectConverges(label);
    }
    EXPECT_GE(failed, 5);
}

// Create Index with one of its writes refused: the catalogue does not name it, nothing it made
// stays (a folder that was there before keeps what it held), and the same name can be created
// again once the disk takes the writes.
TEST(WriteFailures, ACreateThatFailsLeavesNothingBehindAndCanBeMadeAgain)
{
    for (const bool folderWasThere : {false, true}) {
        uint64_t calls = 0;
        {
            TempDir app, store;
            AppDirScope scope(app.path());
            CIndexManager catalogue;
            IndexRecord record;
            record.location = store.path();
            CheckedFSDirectory::failOperationForTesting(0, 0);
            ASSERT_EQ(CatalogueOk, catalogue.createIndex(kName, record));
            calls = CheckedFSDirectory::operationsForTesting();
        }
        ASSERT_GT(calls, 3u);
        for (uint64_t point = 1; point <= calls; ++point) {
            const std::string label = std::string(folderWasThere ? "a folder there, " : "") +
                                      "write call " + std::to_string(point) + " of " +
                                      std::to_string(calls) + " refused";
            TempDir app, store;
            AppDirScope scope(app.path());
            CIndexManager catalogue;
            const std::string dir = store.path() + kName;
            if (folderWasThere)
                TempDir::writeFile(dir + "/notes.txt", "the user's own file");
            const std::map<std::string, std::string> disk = filesBelow(store.path());
            IndexRecord record;
            record.location = store.path();
            CheckedFSDirectory::failOperationForTesting(point, ENOSPC);
            EXPECT_EQ(CatalogueFailed, catalogue.createIndex(kName, record)) << label;
            CheckedFSDirectory::failOperationForTesting(0, 0);
            EXPECT_TRUE(catalogue.getIndexNames().empty()) << label;
            EXPECT_EQ(disk, filesBelow(store.path())) << label;
            EXPECT_EQ(folderWasThere, exists(dir)) << label;
            CIndexManager reloaded;
            EXPECT_TRUE(reloaded.getIndexNames().empty()) << label;

            EXPECT_EQ(CatalogueOk, catalogue.createIndex(kName, record)) << label;
            EXPECT_EQ(0, documentCount(dir)) << label;
            EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact()) << label;
            if (HasFailure())
                return;
        }
    }
}

} // namespace
