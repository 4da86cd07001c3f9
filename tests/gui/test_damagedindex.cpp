// Indexes whose files were damaged after a clean close, searched through the main window and
// updated: no damage crashes or hangs the program, the search names the index and what is
// wrong and keeps the other indexes' rows, and the next update rebuilds the index whole. A
// second search of an unchanged index reads none of its files again.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>
#include <lucene++/CheckIndex.h>

#include "GUI/mainwindow.h"
#include "core/indexcheck.h"
#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "tests/gui/indexfixture.h"
#include "tests/support/testindex.h"

namespace {

const int kFiles = 12;

std::map<std::string, std::string> sourceFiles()
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files["d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt"] =
            "word" + std::to_string(i) + " shared text " + std::string(size_t(i) * 40, 'x');
    return files;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool libraryFindsItClean(const std::string& dir)
{
    Lucene::CheckIndexPtr check =
        Lucene::newLucene<Lucene::CheckIndex>(Lucene::FSDirectory::open(utf8ToWide(dir)));
    return check->checkIndex()->clean;
}

class DamagedIndex : public ::testing::TestWithParam<std::string> {
protected:
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;

    // The rows of a search of the index beside "good", and the warnings it gave.
    std::vector<std::vector<std::string>> search(const std::string& name, QList<ModalSeen>& warnings)
    {
        ModalWatch watch;
        window.runSearch({"good", name}, "shared");
        warnings = watch.seen;
        return tableTexts(window);
    }

    // The stderr of one update of the index.
    std::string update(const std::string& name)
    {
        ::testing::internal::CaptureStderr();
        CIndexManager::getInstance()->updateIndex(name, [](const UpdateItem&) {});
        return ::testing::internal::GetCapturedStderr();
    }
};

} // namespace

TEST_P(DamagedIndex, SearchWarnsAndKeepsTheOtherRowsAndTheNextUpdateRebuildsIt)
{
    fixture.makeIndex("good", {{"good.txt", "shared"}});
    int n = 0;
    for (const IndexDamageCase& c : allDamageCases()) {
        if (c.target != GetParam())
            continue;
        SCOPED_TRACE(describeDamage(c));
        const std::string name = "idx" + std::to_string(n++);
        const std::string dir = fixture.indexDir(name);
        fixture.makeIndex(name, sourceFiles());
        ASSERT_TRUE(damageIndex(dir, c));

        QList<ModalSeen> warnings;
        auto rows = search(name, warnings);
        ASSERT_EQ(1u, rows.size());
        EXPECT_EQ("good", rows[0][5]);
        ASSERT_EQ(1, warnings.size());
        EXPECT_EQ("Warning", warnings[0].title);
        EXPECT_TRUE(warnings[0].text.startsWith(QString::fromStdString(name + ": the index is damaged (")))
            << warnings[0].text.toStdString();

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first update" : "second update");
            const std::string errors = update(name);
            EXPECT_EQ(round == 0 ? 1u : 0u, occurrences(errors, "is damaged")) << errors;
            EXPECT_EQ(0u, occurrences(errors, "Could not index")) << errors;
            EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(dir));
            EXPECT_EQ(kFiles, CIndexManager::getInstance()->getIndexRecord(name).file_indexed);
            EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact());
            EXPECT_TRUE(libraryFindsItClean(dir));
        }

        rows = search(name, warnings);
        EXPECT_EQ(size_t(kFiles + 1), rows.size());
        EXPECT_TRUE(warnings.empty()) << warnings[0].text.toStdString();
    }
    EXPECT_GT(n, 0) << "no case damages " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(EachFile, DamagedIndex,
                         ::testing::Values("segments", "segments.gen", "cfs", "cfx", "fnm", "frq",
                                           "prx", "tis", "tii", "nrm", "fdx", "fdt"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

TEST(DamagedIndexSearch, ASecondSearchOfAnUnchangedIndexReadsNoFileAgain)
{
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;
    fixture.makeIndex("idx", sourceFiles());
    IndexCheck::forgetReadFilesForTesting();   // as in a new run of the program

    const IndexCheck::Counters start = IndexCheck::counters();
    window.runSearch({"idx"}, "shared");
    const IndexCheck::Counters first = IndexCheck::counters();
    EXPECT_EQ(size_t(kFiles), tableTexts(window).size());
    EXPECT_GT(first.filesRead, start.filesRead);
    EXPECT_GT(first.bytesRead, start.bytesRead);

    window.runSearch({"idx"}, "shared");
    const IndexCheck::Counters second = IndexCheck::counters();
    EXPECT_EQ(size_t(kFiles), tableTexts(window).size());
    EXPECT_EQ(first.filesRead, second.filesRead);
    EXPECT_EQ(first.bytesRead, second.bytesRead);
    EXPECT_EQ(first.libraryChecks, second.libraryChecks);

    // A file written again, with the same bytes, is read again, and only that one.
    std::string segments;
    for (const auto& entry : boost::filesystem::directory_iterator(fixture.indexDir("idx")))
        if (entry.path().extension() == ".cfs")
            segments = entry.path().string();
    ASSERT_FALSE(segments.empty());
    const std::string bytes = readBytes(segments);
    TempDir::writeFile(segments, bytes);
    window.runSearch({"idx"}, "shared");
    const IndexCheck::Counters third = IndexCheck::counters();
    EXPECT_EQ(size_t(kFiles), tableTexts(window).size());
    EXPECT_EQ(second.filesRead + 1, third.filesRead);
    EXPECT_EQ(second.bytesRead + bytes.size(), third.bytesRead);
}

// A norms file cut to nothing and recorded as written, as a disk that filled under an older
// program could leave it: the search warns instead of crashing, and the next update rebuilds
// the index.
TEST(DamagedIndexSearch, ACutNormsFileRecordedAsWholeIsFoundBeforeTheLibraryReadsIt)
{
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;
    fixture.makeIndex("good", {{"good.txt", "shared"}});
    fixture.makeIndex("idx", sourceFiles());
    const std::string dir = fixture.indexDir("idx");
    addSegmentWithEmptyNormsRecordedIntact(dir, "shared");

    ModalWatch watch;
    window.runSearch({"good", "idx"}, "shared");
    ASSERT_EQ(1u, tableTexts(window).size());
    ASSERT_EQ(1, watch.seen.size());
    EXPECT_EQ("Warning", watch.seen[0].title);
    EXPECT_EQ("idx: the index is damaged (_1.nrm has 0 bytes instead of 6); its next update "
              "builds it again from its folders",
              watch.seen[0].text.toStdString());

    ::testing::internal::CaptureStderr();
    CIndexManager::getInstance()->updateIndex("idx", [](const UpdateItem&) {});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, occurrences(errors, "is damaged")) << errors;
    EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(dir));
    EXPECT_TRUE(libraryFindsItClean(dir));

    window.runSearch({"good", "idx"}, "shared");
    EXPECT_EQ(size_t(kFiles + 1), tableTexts(window).size());
    EXPECT_EQ(1, watch.seen.size());
}

// An index written before its files were recorded is checked once by the library's own check,
// in the search as in the update, and then has its record; a damaged one is reported.
TEST(DamagedIndexSearch, AnIndexWithoutARecordIsCheckedOnceByTheLibrary)
{
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;
    fixture.makeIndex("old", sourceFiles());
    fixture.makeIndex("oldDamaged", sourceFiles());
    for (const char* name : {"old", "oldDamaged"})
        ASSERT_TRUE(boost::filesystem::remove(fixture.indexDir(name) + "/" + IndexCheck::kRecordFile));
    ASSERT_TRUE(damageIndex(fixture.indexDir("oldDamaged"), {"fdt", DamageGarbage}));

    const IndexCheck::Counters start = IndexCheck::counters();
    ModalWatch watch;
    window.runSearch({"old", "oldDamaged"}, "shared");
    EXPECT_EQ(size_t(kFiles), tableTexts(window).size());
    ASSERT_EQ(1, watch.seen.size());
    EXPECT_TRUE(watch.seen[0].text.startsWith("oldDamaged: the index is damaged (the full-text "
                                              "library's index check"))
        << watch.seen[0].text.toStdString();
    EXPECT_EQ(start.libraryChecks + 2, IndexCheck::counters().libraryChecks);
    EXPECT_TRUE(exists(fixture.indexDir("old") + "/" + IndexCheck::kRecordFile));
    EXPECT_FALSE(exists(fixture.indexDir("oldDamaged") + "/" + IndexCheck::kRecordFile));

    window.runSearch({"old"}, "shared");
    EXPECT_EQ(size_t(kFiles), tableTexts(window).size());
    EXPECT_EQ(start.libraryChecks + 2, IndexCheck::counters().libraryChecks);
    EXPECT_EQ(1, watch.seen.size());
}

// The record itself cut short or garbled counts as damage: the search names the record, and
// the update rebuilds the index with a fresh one.
TEST(DamagedIndexSearch, TheRecordItselfDamagedCountsAsDamage)
{
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;
    fixture.makeIndex("idx", sourceFiles());
    const std::string record = fixture.indexDir("idx") + "/" + IndexCheck::kRecordFile;
    for (const std::string& bytes : {std::string("<index_files"), std::string("garbage")}) {
        SCOPED_TRACE(bytes);
        TempDir::writeFile(record, bytes);
        ModalWatch watch;
        window.runSearch({"idx"}, "shared");
        EXPECT_TRUE(tableTexts(window).empty());
        ASSERT_EQ(1, watch.seen.size());
        EXPECT_TRUE(watch.seen[0].text.contains(IndexCheck::kRecordFile)) << watch.seen[0].text.toStdString();

        ::testing::internal::CaptureStderr();
        CIndexManager::getInstance()->updateIndex("idx", [](const UpdateItem&) {});
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(1u, occurrences(errors, "is damaged")) << errors;
        EXPECT_EQ(std::make_pair(kFiles, size_t(kFiles)), documentsAndPaths(fixture.indexDir("idx")));
        window.runSearch({"idx"}, "shared");
        EXPECT_EQ(size_t(kFiles), tableTexts(window).size());
        EXPECT_EQ(1, watch.seen.size());
    }
}

// A run stopped in the last moments of a commit: the search reads the commit before it, the
// one that was recorded, with the same rows and no Warning, and the next update goes on from
// it without a rebuild.
TEST(DamagedIndexSearch, AnUnfinishedCommitIsSearchedAsTheCommitBeforeIt)
{
    GuiAppDir app;
    IndexFixture fixture;
    MainWindow window;
    fixture.makeIndex("idx", sourceFiles());
    window.runSearch({"idx"}, "shared");
    const auto rows = tableTexts(window);
    ASSERT_EQ(size_t(kFiles), rows.size());
    ASSERT_FALSE(leaveUnfinishedCommit(fixture.indexDir("idx"), CommitChecksumChanged).empty());

    ModalWatch watch;
    window.runSearch({"idx"}, "shared");
    EXPECT_EQ(rows, tableTexts(window));
    EXPECT_TRUE(watch.seen.empty()) << watch.seen[0].text.toStdString();

    ::testing::internal::CaptureStderr();
    CIndexManager::getInstance()->updateIndex("idx", [](const UpdateItem&) {});
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    window.runSearch({"idx"}, "shared");
    EXPECT_EQ(rows, tableTexts(window));
    EXPECT_TRUE(watch.seen.empty()) << watch.seen[0].text.toStdString();
}
