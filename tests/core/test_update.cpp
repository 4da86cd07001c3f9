// The index update: its events, the stored documents, unchanged and changed files, the purge,
// the patterns, pausing and stopping, real-world names and a hostile tree.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>
#include <lucene++/TermPositions.h>

#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "core/wordanalyzer.h"
#include "core/xmlfile.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

using namespace Lucene;

namespace {

// One stored document, its fields in the order they were added.
struct StoredDoc {
    std::vector<std::string> fieldOrder;
    std::map<std::string, std::string> values;
};

std::string utf8(const String& text)
{
    return wideToUtf8(text);
}

std::vector<int> kindsOf(const std::vector<UpdateItem>& events)
{
    std::vector<int> kinds;
    for (const UpdateItem& e : events)
        kinds.push_back(e.updateType);
    return kinds;
}

std::vector<UpdateItem> fileEvents(const std::vector<UpdateItem>& events)
{
    std::vector<UpdateItem> files;
    for (const UpdateItem& e : events)
        if (e.updateType == UpdateFile)
            files.push_back(e);
    return files;
}

std::set<std::string> pathsOf(const std::vector<UpdateItem>& events)
{
    std::set<std::string> paths;
    for (const UpdateItem& e : fileEvents(events))
        paths.insert(e.filePath);
    return paths;
}

// Moves a file's modification time by the given number of seconds.
void shiftTime(const std::string& path, long seconds)
{
    const std::time_t t = boost::filesystem::last_write_time(path);
    boost::filesystem::last_write_time(path, t + seconds);
}

class UpdateTest : public ::testing::Test {
protected:
    TempDir app;
    TempDir sources;
    TempDir store;
    AppDirScope scope{app.path()};
    CIndexManager manager;   // loads the empty catalogue of app

    // Enters an index over the given source directories (the whole sources tree by default).
    void makeIndex(const std::string& name, std::vector<std::string> dirs = {},
                   const std::string& include = "",
                   const std::string& exclude = kDefaultExcludeList)
    {
        IndexRecord record;
        record.location = store.path();
        record.sourceDirs = dirs.empty() ? std::vector<std::string>{sources.path()} : dirs;
        record.include = include;
        record.exclude = exclude;
        ASSERT_EQ(CatalogueOk, manager.createIndex(name, record));
    }

    // Runs an update; `hook` sees every event right after it was recorded.
    std::vector<UpdateItem> update(const std::string& name,
                                   const std::function<void(const UpdateItem&)>& hook = {})
    {
        std::vector<UpdateItem> events;
        const ProgressCallback progress = [&](const UpdateItem& item) {
            events.push_back(item);
            if (hook)
                hook(item);
        };
        manager.updateIndex(name, progress);
        return events;
    }

    std::string indexDir(const std::string& name) const { return store.path() + name; }

    // The stored documents of an index, by path.
    std::map<std::string, StoredDoc> documents(const std::string& name) const
    {
        std::map<std::string, StoredDoc> docs;
        IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(indexDir(name))), true);
        for (int32_t i = 0; i < reader->maxDoc(); ++i) {
            if (reader->isDeleted(i))
                continue;
            StoredDoc doc;
            Collection<FieldablePtr> fields = reader->document(i)->getFields();
            for (const FieldablePtr& f : fields) {
                doc.fieldOrder.push_back(utf8(f->name()));
                doc.values[utf8(f->name())] = utf8(f->stringValue());
            }
            const std::string path = doc.values["path"];
            EXPECT_EQ(0u, docs.count(path)) << "two documents for " << path;
            docs[path] = doc;
        }
        reader->close();
        return docs;
    }

    std::set<std::string> documentPaths(const std::string& name) const
    {
        std::set<std::string> paths;
        for (const auto& d : documents(name))
            paths.insert(d.first);
        return paths;
    }

    // Number of documents whose text holds the word (lower case).
    int32_t hits(const std::string& name, const std::string& word) const
    {
        IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(indexDir(name))), true);
        SearcherPtr searcher = newLucene<IndexSearcher>(reader);
        const int32_t total =
            searcher->search(newLucene<TermQuery>(newLucene<Term>(L"contents", utf8ToWide(word))), 10)
                ->totalHits;
        searcher->close();
        reader->close();
        return total;
    }

    // Indexes all `everything` files of the sources under the name "idx", then updates it with
    // the two lists: the count, the walk and the purge must all leave exactly `indexed` (names
    // below the sources).
    void expectListsLeave(const std::string& include, const std::string& exclude,
                          size_t everything, const std::set<std::string>& indexed)
    {
        SCOPED_TRACE(include + " | " + exclude);
        makeIndex("idx", {}, "", "");
        ASSERT_EQ(int64_t(everything), update("idx").front().fileCount);
        IndexRecord record = manager.getIndexRecord("idx");
        record.include = include;
        record.exclude = exclude;
        manager.setIndexRecord("idx", record);
        const std::vector<UpdateItem> events = update("idx");
        std::set<std::string> expected;
        for (const std::string& name : indexed)
            expected.insert(sources.path() + name);
        EXPECT_EQ(int64_t(expected.size()), events.front().fileCount);
        EXPECT_EQ(expected, pathsOf(events));
        EXPECT_EQ(expected, documentPaths("idx"));
    }

    bool isOptimized(const std::string& name) const
    {
        IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(indexDir(name))), true);
        const bool optimized = reader->isOptimized();
        reader->close();
        return optimized;
    }
};

TEST_F(UpdateTest, EmptyNameSendsNoEventAndChangesNothing)
{
    sources.write("a.txt", "alpha");
    makeIndex("idx");
    const IndexRecord before = manager.getIndexRecord("idx");
    EXPECT_TRUE(update("").empty());
    EXPECT_TRUE(documents("idx").empty());
    EXPECT_EQ(before.updated, manager.getIndexRecord("idx").updated);
}

TEST_F(UpdateTest, EventsCarryTotalsThenOneRunningCountPerIncludedFile)
{
    sources.write("a.txt", "alpha");
    sources.write("sub/b.txt", "bravo bravo");
    sources.write("sub/deeper/c.txt", "charlie!!");
    sources.write("sub/tool.exe", "MZ not counted");
    sources.write(".git/config", "skipped with its directory");
    makeIndex("idx");

    const std::vector<UpdateItem> events = update("idx");
    EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateStarted, UpdateFile, UpdateFile, UpdateFile,
                                UpdateComplete}),
              kindsOf(events));
    const int64_t totalBytes = 5 + 11 + 9;
    for (int i : {0, 1, 5}) {
        EXPECT_EQ(3, events[i].fileCount) << i;
        EXPECT_EQ(totalBytes, events[i].byteCount) << i;
        EXPECT_EQ("", events[i].filePath) << i;
    }
    // Running counts, that file included; the order of a directory's entries is not defined.
    int64_t previousBytes = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, events[2 + i].fileCount);
        EXPECT_GT(events[2 + i].byteCount, previousBytes);
        previousBytes = events[2 + i].byteCount;
    }
    EXPECT_EQ(totalBytes, previousBytes);
    const std::string root = sources.path();
    EXPECT_EQ((std::set<std::string>{root + "a.txt", root + "sub/b.txt", root + "sub/deeper/c.txt"}),
              pathsOf(events));

    EXPECT_EQ(OutcomeFinished, events.back().outcome);
    const IndexRecord record = manager.getIndexRecord("idx");
    EXPECT_EQ(3, record.file_indexed);
    EXPECT_EQ(totalBytes, record.data_indexed);
    EXPECT_EQ(19u, record.updated.size());
    int64_t files = 0, bytes = 0;
    CIndexManager::directorySize(utf8ToWide(indexDir("idx")), files, bytes);
    EXPECT_EQ(bytes, record.index_size);
    EXPECT_TRUE(isOptimized("idx"));

    // The catalogue file holds the result too.
    CIndexManager reloaded;
    EXPECT_EQ(3, reloaded.getIndexRecord("idx").file_indexed);
}

TEST_F(UpdateTest, StoredDocumentsHoldPathTimeSizeAndTextInThatOrder)
{
    const std::string text = sources.write("notes.txt", "The quick brown fox");
    const std::string binary = sources.write("blob.dat", std::string("\x00\x01\x02\xff\xfe\x00", 6));
    makeIndex("idx");
    update("idx");

    const auto docs = documents("idx");
    ASSERT_EQ(2u, docs.size());
    const StoredDoc& t = docs.at(text);
    EXPECT_EQ((std::vector<std::string>{"path", "modified", "size", "contents"}), t.fieldOrder);
    EXPECT_EQ(fileTimeString(utf8ToWide(text)), t.values.at("modified"));
    EXPECT_EQ("19 Bytes", t.values.at("size"));
    EXPECT_EQ("The quick brown fox", t.values.at("contents"));
    // A kind the extractor does not read is stored without text.
    const StoredDoc& b = docs.at(binary);
    EXPECT_EQ((std::vector<std::string>{"path", "modified", "size"}), b.fieldOrder);
    EXPECT_EQ("6 Bytes", b.values.at("size"));
    EXPECT_EQ(1, hits("idx", "fox"));
}

// The update hands the text to the index without copying it whole; what is stored and what is
// indexed must be what a plain text field of the same text gives: the same stored value and
// flags, the same terms at the same positions (the 10,000-term limit included) and the same
// norms, for text with letters of every UTF-8 length. A long text is analysed only as far as
// the limit reaches, so the limit is made to fall on every kind of term the analyser makes,
// and long texts with fewer terms than the limit are there too.
TEST_F(UpdateTest, ContentsAreStoredAndIndexedAsAPlainTextFieldWouldBe)
{
    std::string text = "Grüße aus Köln, 報告 über naïve Zürich-Pläne \xf0\x9f\x98\x80 emoji\n";
    for (int i = 0; i < 12000; ++i)
        text += "w" + std::to_string(i % 700) + (i % 9 == 0 ? "é\n" : " ");
    text += "beyondthelimit\n";
    const std::string file = sources.write("long.txt", text);
    sources.write("short.txt", "short text only");

    // Far more characters than terms: stop words, a term too long to be kept, punctuation.
    std::string filler;
    while (filler.size() < 300000)
        filler += "the of and -- " + std::string(300, 'x') + " ... ";
    // Terms before the one that falls on the limit: the last of them is the 9,999th.
    std::string terms;
    for (int i = 1; i < 10000; ++i)
        terms += (i % 5 == 0 ? "Straße" : "t") + std::to_string(i % 800) + (i % 7 ? " " : ", the ");
    // The term on the limit and what follows it: a blank, or more that the analyser looks at
    // before it ends the term.
    const std::pair<const char*, const char*> atTheLimit[] = {
        {"www.example.com", ". beyond"}, {"U.S.A.", " beyond"}, {"AT&T", "&beyond"},
        {"someone@example.com", " beyond"}, {"O'Reilly's", "'beyond"}, {"3.14-15", "-beyond"},
        {"報告書", "報告"}, {"Köln\xf0\x9f\x98\x80", " beyond"}, {"last", ""}, {"glued", "beyond"}};
    int n = 0;
    for (const auto& [term, follows] : atTheLimit)
        sources.write("limit" + std::to_string(n++) + ".txt",
                      filler + terms + term + follows + " the rest\n");
    // Long texts whose terms stay below the limit, ending in words the analyser drops.
    sources.write("few1.txt", filler + "some words" + filler + "then the end of it");
    sources.write("few2.txt", filler);
    sources.write("few3.txt", std::string(400000, '.'));
    makeIndex("idx");
    update("idx");

    // The same documents through plain text fields, in an index of their own, with the
    // analyser of the update.
    TempDir reference;
    {
        IndexWriterPtr writer = newLucene<IndexWriter>(
            FSDirectory::open(utf8ToWide(reference.path())), newWordAnalyzer(), true, 10000);
        for (const auto& [path, stored] : documents("idx")) {
            DocumentPtr doc = newLucene<Document>();
            for (const std::string& field : stored.fieldOrder)
                doc->add(newLucene<Field>(utf8ToWide(field), utf8ToWide(stored.values.at(field)),
                                          Field::STORE_YES,
                                          field == "contents" ? Field::INDEX_ANALYZED
                                                              : Field::INDEX_NOT_ANALYZED));
            writer->addDocument(doc);
        }
        writer->close();
    }
    EXPECT_EQ(text, documents("idx").at(file).values.at("contents"));

    // Every term of every field with its documents and positions, and the contents norms.
    auto contentsOf = [](const std::string& dir) {
        IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
        std::map<std::string, std::string> postings;
        std::vector<std::string> paths;
        for (int32_t d = 0; d < reader->maxDoc(); ++d) {
            const std::string path = utf8(reader->document(d)->get(L"path"));
            paths.push_back(path);
            for (const FieldablePtr& f : reader->document(d)->getFields())
                postings["flags " + path + " " + utf8(f->name())] =
                    std::to_string(f->isStored()) + std::to_string(f->isIndexed()) +
                    std::to_string(f->isTokenized()) + std::to_string(f->isBinary());
            ByteArray norms = reader->norms(L"contents");
            postings["norm " + path] = std::to_string(norms[d]);
        }
        TermEnumPtr terms = reader->terms();
        TermPositionsPtr positions = reader->termPositions();
        while (terms->next()) {
            std::string& entry = postings[utf8(terms->term()->field()) + ":" + utf8(terms->term()->text())];
            positions->seek(terms);
            while (positions->next()) {
                entry += " " + paths.at(static_cast<size_t>(positions->doc())) + "@";
                for (int32_t k = 0; k < positions->freq(); ++k)
                    entry += std::to_string(positions->nextPosition()) + ",";
            }
        }
        reader->close();
        return postings;
    };
    const auto ours = contentsOf(indexDir("idx"));
    EXPECT_EQ(contentsOf(reference.path()), ours);
    EXPECT_EQ(1u, ours.count("contents:報"));   // the analyzer takes these letters one by one
    EXPECT_EQ(1u, ours.count("contents:w699"));
    EXPECT_EQ(0u, ours.count("contents:beyondthelimit"));   // past the 10,000th term
    EXPECT_EQ(1u, ours.count("contents:last"));              // the 10,000th term itself
    EXPECT_EQ(0u, ours.count("contents:rest"));
    EXPECT_EQ(1u, ours.count("contents:end"));               // few terms, all of them kept
}

TEST_F(UpdateTest, UnchangedFilesAreNotReadAgainAndChangedFilesAreReplaced)
{
    const std::string same = sources.write("same.txt", "original words");
    const std::string changed = sources.write("changed.txt", "before edit");
    makeIndex("idx");
    const std::vector<UpdateItem> first = update("idx");

    // Same time and size, new text: an update that does not read the file keeps the old text.
    const std::time_t t = boost::filesystem::last_write_time(same);
    sources.write("same.txt", "replaced words");
    boost::filesystem::last_write_time(same, t);
    sources.write("changed.txt", "after edit");
    shiftTime(changed, 10);

    const std::vector<UpdateItem> second = update("idx");
    // Unchanged files are still counted and reported.
    EXPECT_EQ(kindsOf(first), kindsOf(second));
    EXPECT_EQ(first.back().fileCount, second.back().fileCount);
    EXPECT_EQ(pathsOf(first), pathsOf(second));

    const auto docs = documents("idx");   // one document per path: nothing duplicated
    ASSERT_EQ(2u, docs.size());
    EXPECT_EQ("original words", docs.at(same).values.at("contents"));
    EXPECT_EQ("after edit", docs.at(changed).values.at("contents"));
    EXPECT_EQ(fileTimeString(utf8ToWide(changed)), docs.at(changed).values.at("modified"));
    EXPECT_EQ(0, hits("idx", "before"));
    EXPECT_EQ(1, hits("idx", "after"));
}

TEST_F(UpdateTest, FileRewrittenWithItsOldTimeButAnotherSizeIsReadAgain)
{
    const struct {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"shorter.txt", "first long words", "first brief"},
        {"longer.txt", "old", "old and new"},
        {"kilobytes.txt", std::string(2000, 'a') + " stale", std::string(3000, 'b') + " fresh"},
        {"tobytes.txt", std::string(1500, 'c') + " stale", "fresh"},
    };
    for (const auto& c : cases)
        sources.write(c.name, c.before);
    makeIndex("idx");
    update("idx");
    for (const auto& c : cases) {
        const std::string path = sources.path() + c.name;
        const std::time_t t = boost::filesystem::last_write_time(path);
        sources.write(c.name, c.after);
        boost::filesystem::last_write_time(path, t);
        ASSERT_EQ(fileTimeString(utf8ToWide(path)), documents("idx").at(path).values.at("modified"));
    }
    update("idx");
    const auto docs = documents("idx");
    ASSERT_EQ(4u, docs.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StoredDoc& doc = docs.at(sources.path() + c.name);
        EXPECT_EQ(c.after, doc.values.at("contents"));
        EXPECT_EQ(formatSize(int64_t(c.after.size())), doc.values.at("size"));
    }
    EXPECT_EQ(0, hits("idx", "stale"));
    EXPECT_EQ(2, hits("idx", "fresh"));
}

// A quote left open ends at the end of its line or of the text and keeps its pattern, without
// blanks at its ends, in the count, the purge and the walk alike.
TEST_F(UpdateTest, AQuoteLeftOpenEndsAtItsLineAndKeepsItsPattern)
{
    for (const char* name : {"secret-plan.txt", "notes.txt", "scratch.tmp", "my secret.md", "b.md"})
        sources.write(name, "words");
    const std::set<std::string> texts = {"secret-plan.txt", "notes.txt"};
    const struct {
        const char* include;
        const char* exclude;
        std::set<std::string> indexed;
    } cases[] = {
        {"", "*.tmp \"secret*", {"notes.txt", "my secret.md", "b.md"}},
        {"", "*.tmp \"my secret*", {"secret-plan.txt", "notes.txt", "b.md"}},
        {"*.md \"secret*", "", {"secret-plan.txt", "my secret.md", "b.md"}},
        {"\"*.tmp", "", {"scratch.tmp"}},
        // A stray quote before a pattern, on its line or on the line above.
        {"\" *.txt", "", texts},
        {"\"\n*.txt", "", texts},
        {"\"\r\n*.txt", "", texts},
        {"\"*.md\n*.tmp", "", {"scratch.tmp", "my secret.md", "b.md"}},
        {"", "\" *.md", {"secret-plan.txt", "notes.txt", "scratch.tmp"}},
        {"", "\"\r\n*.md\r\n\"*.tmp", texts},
        {"", "*.tmp \"my secret*\n\"b.md\"", texts},
        // A closed quote keeps what it holds, blanks included.
        {"", "\"my secret.md\" *.tmp", {"secret-plan.txt", "notes.txt", "b.md"}},
        {"", "\" b.md\"", {"secret-plan.txt", "notes.txt", "scratch.tmp", "my secret.md", "b.md"}},
    };
    for (const auto& c : cases)
        expectListsLeave(c.include, c.exclude, 5, c.indexed);
}

// An empty pattern ("" or a quote left alone) matches no name; the update drops it, so that a
// list holding nothing else is no list instead of one that takes every document out.
TEST_F(UpdateTest, EmptyPatternsAreDroppedAndLetNoListEmptyTheIndex)
{
    for (const char* name : {"notes.txt", "report.md", "scratch.tmp", "sub/deep.txt"})
        sources.write(name, "words");
    const std::set<std::string> all = {"notes.txt", "report.md", "scratch.tmp", "sub/deep.txt"};
    const std::set<std::string> allButTmp = {"notes.txt", "report.md", "sub/deep.txt"};
    const struct {
        const char* include;
        const char* exclude;
        std::set<std::string> indexed;
    } cases[] = {
        // An include list of nothing but empty patterns is no list: the exclude list decides.
        {"\"", "*.tmp", allButTmp},
        {"\"\"", "*.tmp", allButTmp},
        {"\"\" \"\"\n\"", "*.tmp", allButTmp},
        {"\"*.txt", "*.tmp", {"notes.txt", "sub/deep.txt"}},
        {"\"\" *.md", "", {"report.md"}},
        // An exclude list of nothing but empty patterns excludes nothing.
        {"", "\"", all},
        {"", "\"\"", all},
        {"", "\"\" *.tmp", allButTmp},
    };
    for (const auto& c : cases)
        expectListsLeave(c.include, c.exclude, 4, c.indexed);
}

// The walk takes the count's listing, but a file it stores is looked at afresh: one rewritten
// or removed after the count is stored as it is now, or not at all.
TEST_F(UpdateTest, FilesChangedAfterTheCountAreStoredAsTheyAreNow)
{
    const std::string edited = sources.write("edited.txt", "first words");
    makeIndex("idx");
    update("idx");
    shiftTime(edited, 10);
    const std::time_t later = boost::filesystem::last_write_time(edited) + 10;
    const std::string fleeting = sources.write("fleeting.txt", "here for the count only");

    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType != UpdateTotals)
            return;
        EXPECT_EQ(2, item.fileCount);
        sources.write("edited.txt", "newest words");
        boost::filesystem::last_write_time(edited, later);
        removeFile(fleeting);
    });
    EXPECT_EQ((std::set<std::string>{edited}), pathsOf(events));
    const auto docs = documents("idx");
    ASSERT_EQ((std::set<std::string>{edited}), documentPaths("idx"));
    EXPECT_EQ("newest words", docs.at(edited).values.at("contents"));
    EXPECT_EQ(fileTimeString(utf8ToWide(edited)), docs.at(edited).values.at("modified"));

    // Stored with its present time, the file is unchanged for the next update.
    update("idx");
    EXPECT_EQ("newest words", documents("idx").at(edited).values.at("contents"));
    EXPECT_EQ(1, hits("idx", "newest"));
}

TEST_F(UpdateTest, PurgeRemovesDeletedFilesAndNewlyExcludedNames)
{
    const std::string keep = sources.write("keep.txt", "kept");
    const std::string gone = sources.write("gone.txt", "deleted later");
    const std::string log = sources.write("run.log", "excluded later");
    makeIndex("idx");
    update("idx");
    ASSERT_EQ(3u, documents("idx").size());

    removeFile(gone);
    IndexRecord record = manager.getIndexRecord("idx");
    record.exclude += " *.LOG";
    manager.setIndexRecord("idx", record);
    const std::vector<UpdateItem> events = update("idx");

    EXPECT_EQ((std::set<std::string>{keep}), documentPaths("idx"));
    EXPECT_EQ(1, events.front().fileCount);
    EXPECT_EQ(1, manager.getIndexRecord("idx").file_indexed);
}

// After each change of the record or of the tree, an update leaves the index holding what a
// fresh index of the changed record, made in the same catalogue, holds: the same paths, each
// once, and "Files indexed" equal to the number of documents.
TEST_F(UpdateTest, AnUpdatedIndexHoldsWhatAFreshIndexOfTheRecordHolds)
{
    namespace fs = boost::filesystem;
    using Dirs = std::vector<std::string>;
    // Paths below the case's tree, S, and its second source, O.
    const struct {
        const char* what;
        std::function<Dirs(const std::string& S, const std::string& O)> sourcesBefore;
        std::function<Dirs(const std::string& S, const std::string& O)> sourcesAfter;
        const char* excludeAfter;   // the exclude list stays empty when null
        std::function<void(const std::string& S)> changeTree;
        std::set<std::string> indexed;
    } cases[] = {
        {"a source directory taken out",
         [](auto S, auto O) { return Dirs{S, O}; }, [](auto S, auto) { return Dirs{S}; },
         nullptr, {}, {"S/top.txt", "S/private/secret.txt", "S/sub/in.txt", "S/turn.txt"}},
        {"a directory now excluded",
         [](auto S, auto) { return Dirs{S}; }, [](auto S, auto) { return Dirs{S}; },
         "private", {}, {"S/top.txt", "S/sub/in.txt", "S/turn.txt"}},
        {"a file turned into a folder, another into a FIFO",
         [](auto S, auto) { return Dirs{S}; }, [](auto S, auto) { return Dirs{S}; }, nullptr,
         [](const std::string& S) {
             removeFile(S + "/turn.txt");
             TempDir::writeFile(S + "/turn.txt/inner.md", "inner words");
             removeFile(S + "/top.txt");
             ASSERT_EQ(0, ::mkfifo((S + "/top.txt").c_str(), 0600));
         },
         {"S/private/secret.txt", "S/sub/in.txt", "S/turn.txt/inner.md"}},
        {"one source in other spellings",
         [](auto S, auto) { return Dirs{S}; },
         [](auto S, auto) { return Dirs{S + "//", S + "/./", S + "/sub/.."}; }, nullptr, {},
         {"S/top.txt", "S/private/secret.txt", "S/sub/in.txt", "S/turn.txt"}},
        {"a source inside another",
         [](auto S, auto) { return Dirs{S}; }, [](auto S, auto) { return Dirs{S + "/sub", S}; },
         nullptr, {}, {"S/top.txt", "S/private/secret.txt", "S/sub/in.txt", "S/turn.txt"}},
        {"a linked source replaced by its target",
         [](auto S, auto O) {
             fs::create_symlink(S, O + "/link");
             return Dirs{O + "/link"};
         },
         [](auto S, auto) { return Dirs{S}; }, nullptr, {},
         {"S/top.txt", "S/private/secret.txt", "S/sub/in.txt", "S/turn.txt"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tree;
        const std::string S = tree.path() + "S", O = tree.path() + "O";
        for (const char* name : {"S/top.txt", "S/private/secret.txt", "S/sub/in.txt",
                                 "S/turn.txt", "O/far.txt"})
            tree.write(name, "words");
        const std::string updated = "updated" + std::to_string(n), fresh = "fresh" + std::to_string(n);
        ++n;
        makeIndex(updated, c.sourcesBefore(S, O), "", "");
        update(updated);

        IndexRecord record = manager.getIndexRecord(updated);
        record.sourceDirs = c.sourcesAfter(S, O);
        if (c.excludeAfter)
            record.exclude = c.excludeAfter;
        ASSERT_TRUE(manager.setIndexRecord(updated, record));
        if (c.changeTree)
            c.changeTree(S);
        makeIndex(fresh, record.sourceDirs, record.include, record.exclude);

        std::set<std::string> expected;
        for (const std::string& name : c.indexed)
            expected.insert(tree.path() + name);
        for (const std::string& name : {updated, fresh}) {
            SCOPED_TRACE(name);
            const std::vector<UpdateItem> events = update(name);
            EXPECT_EQ(expected, documentPaths(name));
            EXPECT_EQ(int64_t(expected.size()), events.front().fileCount);
            EXPECT_EQ(expected.size(), fileEvents(events).size());
            EXPECT_EQ(int64_t(expected.size()), manager.getIndexRecord(name).file_indexed);
            EXPECT_EQ(int32_t(expected.size()), hits(name, "words"));   // the texts went too
        }
    }
}

// A walk that a stop ended has not met every file, so it takes out nothing the purge kept; the
// next full update does.
TEST_F(UpdateTest, AStoppedWalkKeepsTheDocumentsOfASourceTakenOut)
{
    TempDir other;
    const std::string outside = other.write("far.txt", "far away");
    std::set<std::string> inside;
    for (int i = 0; i < 3; ++i)
        inside.insert(sources.write("f" + std::to_string(i) + ".txt", "near"));
    makeIndex("idx", {sources.path(), other.path()});
    update("idx");
    IndexRecord record = manager.getIndexRecord("idx");
    record.sourceDirs = {sources.path()};
    ASSERT_TRUE(manager.setIndexRecord("idx", record));

    std::set<std::string> all = inside;
    all.insert(outside);
    for (const int stop : {StateStopAfterSave, StateStopNow}) {
        SCOPED_TRACE(stop);
        const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
            if (item.updateType == UpdateFile)
                manager.setStopState(stop);
        });
        ASSERT_NE(OutcomeFinished, events.back().outcome);
        EXPECT_EQ(all, documentPaths("idx"));
    }
    update("idx");
    EXPECT_EQ(inside, documentPaths("idx"));
}

// Files and folders removed after the count, while the update runs, are not taken for found.
TEST_F(UpdateTest, FilesAndFoldersRemovedAfterTheCountLeaveTheIndex)
{
    const std::string keep = sources.write("keep.txt", "kept");
    const std::string file = sources.write("file.txt", "removed during the update");
    sources.write("folder/a.txt", "removed with its folder");
    sources.write("folder/deeper/b.txt", "removed with its folder");
    makeIndex("idx");
    update("idx");
    ASSERT_EQ(4u, documentPaths("idx").size());
    // The count's listings are then older than the file clock's tick, so the walk would take
    // them as they are unless it sees that the directories changed.
    for (const std::string& dir : {sources.path(), sources.path() + "folder"})
        while (platform::entriesChangedAt(dir) >= platform::fileClockNow())
            std::this_thread::yield();

    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType != UpdateTotals)
            return;
        EXPECT_EQ(4, item.fileCount);
        removeFile(file);
        removeTree(sources.path() + "folder");
    });
    EXPECT_EQ((std::set<std::string>{keep}), pathsOf(events));
    EXPECT_EQ((std::set<std::string>{keep}), documentPaths("idx"));
    EXPECT_EQ(1, manager.getIndexRecord("idx").file_indexed);
}

TEST(UpdatePatterns, IsIncludedFollowsTheWildcardRules)
{
    using List = std::vector<std::string>;
    const struct {
        const char* name;
        List include;
        List exclude;
        bool included;
    } cases[] = {
        {"APP.EXE", {}, {"*.exe"}, false},
        {"app.exe", {}, {"*.exe"}, false},
        {"app.exe.txt", {}, {"*.exe"}, true},
        {"drvspace.001", {}, {"DRVSPACE.*"}, false},
        {"xdrvspace.001", {}, {"DRVSPACE.*"}, true},
        {".git", {}, {".svn", ".git"}, false},
        {"x.git", {}, {".git"}, true},
        {"anything", {"*"}, {}, true},
        {"", {"*"}, {}, true},
        {"readme", {"*.*"}, {}, false},
        {"read.me", {"*.*"}, {}, true},
        {"exe", {}, {"*.exe"}, true},
        {"a.b.c", {"a*c"}, {}, true},
        {"abc.txt", {"a*c"}, {}, false},
        {"xaby", {"*ab*"}, {}, true},
        {"xay", {"*ab*"}, {}, false},
        {"abcbc", {"a*bc"}, {}, true},
        {"a_c", {"*a?c"}, {}, true},
        {"a", {"?"}, {}, true},
        {"ab", {"?"}, {}, false},
        {"", {"?"}, {}, false},
        {"\xc3\xbc", {"?"}, {}, true},   // one character, two bytes
        {"report[1].doc", {"report[1].doc"}, {}, true},
        {"report1.doc", {"report[1].doc"}, {}, false},
        {"f(x).txt", {"f(x).txt"}, {}, true},
        {"fx.txt", {"f(x).txt"}, {}, false},
        {"a+b$^{}.txt", {"a+b$^{}.txt"}, {}, true},
        {"aab.txt", {"a+b.txt"}, {}, false},
        // "|" keeps its meaning: either alternative.
        {"one.txt", {"one.txt|two.txt"}, {}, true},
        {"two.txt", {"one.txt|two.txt"}, {}, true},
        {"three.txt", {"one.txt|two.txt"}, {}, false},
        // Include patterns decide alone; the exclude list is not consulted.
        {"app.exe", {"*.exe"}, {"*.exe"}, true},
        {"notes.txt", {"*.exe", "*.txt"}, {}, true},
        {"notes.doc", {"*.exe", "*.txt"}, {}, false},
        {"notes.doc", {}, {}, true},
        // A pattern that does not compile matches nothing; the others still work.
        {"anything", {}, {"\\"}, true},
        {"app.exe", {}, {"\\", "*.exe"}, false},
        {"a", {"\\", "a"}, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.included, CIndexManager::isIncluded(c.name, c.include, c.exclude))
            << "name \"" << c.name << "\", include " << ::testing::PrintToString(c.include)
            << ", exclude " << ::testing::PrintToString(c.exclude);
}

TEST(UpdatePatterns, DefaultExcludeListLeavesOrdinaryDocumentsIn)
{
    std::vector<std::string> exclude;
    CIndexManager::splitQuotedList(kDefaultExcludeList, exclude);
    for (const char* name : {"report.pdf", "letter.DOC", "notes.txt", "Makefile", "a.dbx"})
        EXPECT_TRUE(CIndexManager::isIncluded(name, {}, exclude)) << name;
    for (const char* name : {"setup.EXE", ".svn", ".git", "DrvSpace.bin", "movie.mpeg", "x.db"})
        EXPECT_FALSE(CIndexManager::isIncluded(name, {}, exclude)) << name;
}

TEST_F(UpdateTest, IncludeListEntersEveryDirectoryExcludeListSkipsMatchingOnesWhole)
{
    const std::string inGit = sources.write(".git/inside.txt", "x");
    const std::string plain = sources.write("docs/plain.txt", "y");
    sources.write("docs/other.md", "z");
    makeIndex("inc", {}, "*.txt");
    makeIndex("exc");
    EXPECT_EQ((std::set<std::string>{inGit, plain}), pathsOf(update("inc")));
    EXPECT_EQ((std::set<std::string>{plain, sources.path() + "docs/other.md"}),
              pathsOf(update("exc")));
}

TEST_F(UpdateTest, ASourceListedTwiceOrInsideAnotherIsWalkedOnce)
{
    sources.write("outer.txt", "o");
    sources.write("inner/in.txt", "i");
    for (const std::vector<std::string>& dirs :
         {std::vector<std::string>{sources.path(), sources.path() + "inner"},
          std::vector<std::string>{sources.path() + "inner", sources.path()},
          std::vector<std::string>{sources.path(), sources.path()}}) {
        SCOPED_TRACE(::testing::PrintToString(dirs));
        makeIndex("idx", dirs);
        const std::vector<UpdateItem> events = update("idx");
        EXPECT_EQ(2, events.front().fileCount);
        EXPECT_EQ(2u, fileEvents(events).size());
        EXPECT_EQ(2u, documents("idx").size());
        EXPECT_EQ(2, manager.getIndexRecord("idx").file_indexed);
    }
}

TEST_F(UpdateTest, PauseThenContinueSkipsNoFile)
{
    for (int i = 0; i < 6; ++i)
        sources.write("d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".txt", "text");
    makeIndex("idx");
    std::thread resumer;
    int fileEventsSeen = 0;
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile && ++fileEventsSeen == 2)
            manager.setStopState(StatePaused);
        if (item.updateType == UpdatePaused)
            // Continue from another thread while the walk waits.
            resumer = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                manager.setStopState(StateRunning);
            });
    });
    if (resumer.joinable())
        resumer.join();

    const std::vector<int> kinds = kindsOf(events);
    EXPECT_EQ(1, std::count(kinds.begin(), kinds.end(), UpdatePaused));
    EXPECT_EQ(6u, fileEvents(events).size());
    EXPECT_EQ(6, fileEvents(events).back().fileCount);
    EXPECT_EQ(6u, documents("idx").size());
    EXPECT_EQ(UpdateComplete, kinds.back());
}

TEST_F(UpdateTest, StopNowDiscardsTheWalkButKeepsThePurge)
{
    const std::string a1 = sources.write("a1.txt", "oldword");
    const std::string a2 = sources.write("a2.txt", "second");
    const std::string a3 = sources.write("sub/a3.txt", "third");
    makeIndex("idx");
    update("idx");
    const std::string updatedBefore = manager.getIndexRecord("idx").updated;
    removeFile(a3);
    sources.write("a1.txt", "newword");
    shiftTime(a1, 10);
    std::set<std::string> added;
    for (int i = 0; i < 4; ++i)
        added.insert(sources.write("sub/b" + std::to_string(i) + ".txt", "added"));

    // Stop as soon as the walk has stored a new file.
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile && added.count(item.filePath))
            manager.setStopState(StateStopNow);
    });
    const std::vector<int> kinds = kindsOf(events);
    ASSERT_EQ(UpdateComplete, kinds.back());
    const auto firstPause = std::find(kinds.begin(), kinds.end(), UpdatePaused);
    ASSERT_NE(kinds.end(), firstPause);
    EXPECT_EQ(kinds.end(), std::find(firstPause, kinds.end(), UpdateFile));
    EXPECT_LT(fileEvents(events).back().fileCount, 6);
    EXPECT_EQ(6, events.back().fileCount);   // the count's totals
    EXPECT_EQ(OutcomeStoppedNow, events.back().outcome);

    // The purge's removal stays; nothing added or replaced by the walk is committed.
    EXPECT_EQ((std::set<std::string>{a1, a2}), documentPaths("idx"));
    // The record describes the index as rolled back, not the files walked before the stop.
    const IndexRecord record = manager.getIndexRecord("idx");
    EXPECT_EQ(2, record.file_indexed);
    EXPECT_EQ(int64_t(std::string("newword").size() + std::string("second").size()),
              record.data_indexed);
    EXPECT_EQ(updatedBefore, record.updated);
    EXPECT_EQ(1, hits("idx", "oldword"));
    EXPECT_EQ(0, hits("idx", "newword"));

    // The index opens cleanly for the next update, which brings it up to date.
    update("idx");
    std::set<std::string> all = added;
    all.insert({a1, a2});
    EXPECT_EQ(all, documentPaths("idx"));
    EXPECT_EQ(1, hits("idx", "newword"));
}

TEST_F(UpdateTest, StopAfterSaveCommitsWhatWasFoundAndOptimises)
{
    for (int i = 0; i < 8; ++i)
        sources.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "saved");
    makeIndex("idx");
    int seen = 0;
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile && ++seen == 3)
            manager.setStopState(StateStopAfterSave);
    });
    EXPECT_EQ(3u, fileEvents(events).size());
    EXPECT_EQ(pathsOf(events), documentPaths("idx"));
    EXPECT_TRUE(isOptimized("idx"));
    EXPECT_EQ(3, manager.getIndexRecord("idx").file_indexed);
    EXPECT_EQ(UpdateComplete, events.back().updateType);
    EXPECT_EQ(OutcomeStoppedAfterSave, events.back().outcome);
    EXPECT_EQ(8, events.back().fileCount);

    update("idx");
    EXPECT_EQ(8u, documents("idx").size());
}

TEST_F(UpdateTest, StopEndsEveryOpenLevelAndEveryLaterSourceDirectory)
{
    // The walk takes a directory's entries in name order: "a" (then "a/b", "a/z.txt") before
    // "y.txt". Stopping at a/b/f.txt leaves two open levels with entries still to come, and a
    // second source directory that has entries and an empty third one.
    TempDir second, third;
    sources.write("a/b/f.txt", "first");
    sources.write("a/z.txt", "never reached");
    sources.write("y.txt", "never reached");
    second.write("s.txt", "never reached");
    makeIndex("idx", {sources.path(), second.path(), third.path()});
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile)
            manager.setStopState(StateStopAfterSave);
    });
    EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateStarted, UpdateFile, UpdatePaused,
                                UpdatePaused, UpdatePaused, UpdateComplete}),
              kindsOf(events));
    EXPECT_EQ(sources.path() + "a/b/f.txt", events[2].filePath);
    EXPECT_EQ(4, events.back().fileCount);
    EXPECT_EQ((std::set<std::string>{sources.path() + "a/b/f.txt"}), documentPaths("idx"));
}

TEST_F(UpdateTest, StopNowAfterTheLastEntryStillDiscards)
{
    const std::string only = sources.write("only.txt", "lonely");
    makeIndex("idx");
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile)
            manager.setStopState(StateStopNow);
    });
    // No entry follows, so the walk sees no stop; the end of the update still does.
    const std::vector<int> kinds = kindsOf(events);
    EXPECT_EQ(0, std::count(kinds.begin(), kinds.end(), UpdatePaused));
    EXPECT_TRUE(documents("idx").empty());
    EXPECT_EQ(0, manager.getIndexRecord("idx").file_indexed);
    EXPECT_EQ(0, manager.getIndexRecord("idx").data_indexed);
    EXPECT_EQ("", manager.getIndexRecord("idx").updated);
    update("idx");
    EXPECT_EQ((std::set<std::string>{only}), documentPaths("idx"));
}

TEST_F(UpdateTest, StopAfterSaveRecordsTheDocumentsTheIndexHolds)
{
    // A second update that is stopped early: the walk reached three files, the index holds
    // every one of them from the first update plus the one added since.
    std::map<std::string, int64_t> sizes;
    for (int i = 0; i < 12; ++i) {
        const std::string text(10 + i, 'x');
        sizes[sources.write("d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                            text)] = static_cast<int64_t>(text.size());
    }
    makeIndex("idx");
    update("idx");
    sizes[sources.write("d0/new.txt", "fresh")] = 5;
    int seen = 0;
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile && ++seen == 3)
            manager.setStopState(StateStopAfterSave);
    });
    ASSERT_EQ(3u, fileEvents(events).size());
    EXPECT_EQ(OutcomeStoppedAfterSave, events.back().outcome);

    const std::set<std::string> held = documentPaths("idx");
    int64_t heldBytes = 0;
    for (const std::string& path : held)
        heldBytes += sizes.at(path);
    const IndexRecord record = manager.getIndexRecord("idx");
    EXPECT_EQ(static_cast<int64_t>(held.size()), record.file_indexed);
    EXPECT_EQ(heldBytes, record.data_indexed);
    EXPECT_GE(held.size(), 12u);   // the first update's documents all stay
    EXPECT_FALSE(record.updated.empty());
}

TEST_F(UpdateTest, StopAskedBeforeTheUpdateBeginsEndsItWithoutAWalk)
{
    // The creator of an update thread prepares the update, and a stop asked from then on, even
    // before the first event, is kept: the count stops at its first directory, and neither the
    // purge nor the walk runs. The purge's work is seen through a file deleted since the first
    // update, the walk's through one added.
    const std::string kept = sources.write("a.txt", "alpha");
    const std::string gone = sources.write("sub/b.txt", "bravo");
    makeIndex("idx");
    update("idx");
    const std::string updatedBefore = manager.getIndexRecord("idx").updated;
    removeFile(gone);
    sources.write("sub/c.txt", "charlie");
    const struct {
        int state;
        int outcome;
    } cases[] = {{StateStopNow, OutcomeStoppedNow}, {StateStopAfterSave, OutcomeStoppedAfterSave}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        manager.prepareUpdate();
        manager.setStopState(c.state);
        const std::vector<UpdateItem> events = update("idx");
        EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateComplete}), kindsOf(events));
        EXPECT_EQ(0, events.front().fileCount);   // the count was stopped at once
        EXPECT_EQ(c.outcome, events.back().outcome);
        EXPECT_EQ((std::set<std::string>{kept, gone}), documentPaths("idx"));
        const IndexRecord record = manager.getIndexRecord("idx");
        EXPECT_EQ(2, record.file_indexed);   // what the index holds
        EXPECT_EQ(5, record.data_indexed);   // "gone" has no bytes left
        if (c.state == StateStopNow) {
            EXPECT_EQ(updatedBefore, record.updated);
        }
    }

    // Without the preparation, a state left from an earlier update does not stop the next one.
    manager.setStopState(StateStopNow);
    const std::vector<UpdateItem> events = update("idx");
    EXPECT_EQ(OutcomeFinished, events.back().outcome);
    EXPECT_EQ((std::set<std::string>{kept, sources.path() + "sub/c.txt"}), documentPaths("idx"));
}

TEST_F(UpdateTest, PauseDuringTheCountOrThePurgeWaitsThereWithoutAnEvent)
{
    // A pause asked before the update begins catches the count; one asked when the totals are
    // reported catches the purge. Either waits, without an event, until Continue; the update
    // then runs on as if nothing had happened.
    for (int i = 0; i < 30; ++i)
        sources.write("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt", "text");
    const std::string gone = sources.write("gone.txt", "soon deleted");
    makeIndex("idx");
    update("idx");
    removeFile(gone);
    for (const bool inPurge : {false, true}) {
        SCOPED_TRACE(inPurge ? "purge" : "count");
        std::atomic<bool> resumed{false};
        std::thread resumer;
        auto resumeLater = [&] {
            resumer = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                resumed = true;
                manager.setStopState(StateRunning);
            });
        };
        bool resumedBeforeTotals = false, resumedBeforeWalk = false;
        manager.prepareUpdate();
        if (!inPurge) {
            manager.setStopState(StatePaused);
            resumeLater();
        }
        const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
            if (item.updateType == UpdateTotals) {
                resumedBeforeTotals = resumed;
                if (inPurge) {
                    manager.setStopState(StatePaused);
                    resumeLater();
                }
            }
            if (item.updateType == UpdateStarted)
                resumedBeforeWalk = resumed;
        });
        resumer.join();
        EXPECT_EQ(!inPurge, resumedBeforeTotals);
        EXPECT_TRUE(resumedBeforeWalk) << "the walk began while the update was paused";
        const std::vector<int> kinds = kindsOf(events);
        EXPECT_EQ(0, std::count(kinds.begin(), kinds.end(), UpdatePaused));
        EXPECT_EQ(UpdateTotals, kinds.front());
        EXPECT_EQ(30, events.front().fileCount);
        EXPECT_EQ(30u, fileEvents(events).size());
        EXPECT_EQ(OutcomeFinished, events.back().outcome);
        EXPECT_EQ(30u, documents("idx").size());
    }
}

TEST_F(UpdateTest, StopDuringThePausedCountOfALargeTreeComesBeforeTheWalk)
{
    // A pause asked before the update begins holds a large tree's count; the walk has not
    // begun while it waits, and "stop after saving" then ends the update without one.
    for (int i = 0; i < 2000; ++i)
        sources.write("d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt", "t");
    makeIndex("idx");
    std::vector<UpdateItem> events;
    std::mutex eventsMutex;
    manager.prepareUpdate();
    manager.setStopState(StatePaused);
    std::thread updater([&] {
        manager.updateIndex("idx", [&](const UpdateItem& item) {
            std::lock_guard<std::mutex> lock(eventsMutex);
            events.push_back(item);
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        EXPECT_TRUE(events.empty()) << "paused, yet the update reported " << events.size()
                                    << " events";
    }
    manager.setStopState(StateStopAfterSave);
    updater.join();
    EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateComplete}), kindsOf(events));
    EXPECT_LT(events.front().fileCount, 2000);
    EXPECT_EQ(OutcomeStoppedAfterSave, events.back().outcome);
    EXPECT_TRUE(documents("idx").empty());
}

TEST_F(UpdateTest, NamesWithCapitalsAndNonAsciiLettersKeepTheirRealPaths)
{
    const std::string upper = sources.write("Reports/Q3 Summary.TXT", "quarterly");
    const std::string umlaut = sources.write("\xc3\x9c" "bersicht/r\xc3\xa9sum\xc3\xa9.txt", "resume");
    const std::string lower = sources.write("reports/q3 summary.txt", "lowercase twin");
    makeIndex("idx");
    const std::vector<UpdateItem> events = update("idx");
    EXPECT_EQ((std::set<std::string>{upper, umlaut, lower}), pathsOf(events));
    EXPECT_EQ((std::set<std::string>{upper, umlaut, lower}), documentPaths("idx"));

    // Only the file that is really gone is purged; its twin in other letter case stays.
    removeFile(lower);
    update("idx");
    EXPECT_EQ((std::set<std::string>{upper, umlaut}), documentPaths("idx"));
    EXPECT_EQ(1, hits("idx", "quarterly"));
}

TEST_F(UpdateTest, HostileTreeCompletesAndIndexesEveryGoodFile)
{
    namespace fs = boost::filesystem;
    const std::string root = sources.path();
    std::set<std::string> good = {
        sources.write("good/a.txt", "alpha"),
        sources.write("good/sub/b.txt", "bravo"),
        sources.write("c.txt", "charlie"),
        sources.write("odd name 'with' \"quotes\" & $vars;.txt", "delta"),
    };
    sources.write("vanish1.txt", "gone soon");
    sources.write("vanish2.txt", "gone soon");
    sources.write(std::string("bad\xff\xfe name.txt"), "not UTF-8");
    fs::create_symlink("/nonexistent/quillorn/target", root + "dangling.txt");
    fs::create_symlink(root + "good/a.txt", root + "link.txt");
    good.insert(root + "link.txt");
    fs::create_symlink("../..", root + "good/sub/up");   // a loop back to the root
    ASSERT_EQ(0, ::mkfifo((root + "fifo.txt").c_str(), 0600));
    TempDir outside;
    outside.write("x.txt", "linked twice");
    fs::create_symlink(outside.path(), root + "ext1");
    fs::create_symlink(outside.path(), root + "ext2");
    sources.write("locked/secret.txt", "unreadable");
    ASSERT_EQ(0, ::chmod((root + "locked").c_str(), 0));
    const bool rootUser = ::geteuid() == 0;   // root reads the locked directory all the same
    if (rootUser)
        good.insert(root + "locked/secret.txt");

    makeIndex("idx", {}, "", std::string("\\ ") + kDefaultExcludeList);
    ::testing::internal::CaptureStderr();
    bool vanished = false;
    const std::vector<UpdateItem> events = update("idx", [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile && !vanished) {
            vanished = true;
            // Files vanish while the walk runs (the one just found, possibly).
            boost::system::error_code ec;
            fs::remove(root + "vanish1.txt", ec);
            fs::remove(root + "vanish2.txt", ec);
        }
    });
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ::chmod((root + "locked").c_str(), 0700);

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(UpdateComplete, events.back().updateType);
    EXPECT_NE(std::string::npos, errors.find("\"\\\" is not valid")) << errors;

    std::set<std::string> reported = pathsOf(events);
    std::set<std::string> stored = documentPaths("idx");
    for (const std::string& path : good) {
        EXPECT_EQ(1u, reported.count(path)) << path;
        EXPECT_EQ(1u, stored.count(path)) << path;
    }
    // The directory behind two links is walked once, under one of them.
    EXPECT_EQ(1u, reported.count(root + "ext1/x.txt") + reported.count(root + "ext2/x.txt"));
    for (const std::string& path : reported) {
        EXPECT_EQ(std::string::npos, path.find("/up/")) << path;
        EXPECT_EQ(std::string::npos, path.find("fifo")) << path;
        EXPECT_EQ(std::string::npos, path.find("dangling")) << path;
        EXPECT_EQ(std::string::npos, path.find("bad")) << path;
    }
    EXPECT_EQ("alpha", documents("idx").at(root + "link.txt").values.at("contents"));

    // A second update purges what vanished and finds the same good files.
    const std::vector<UpdateItem> again = update("idx");
    EXPECT_EQ(again.front().fileCount, static_cast<int64_t>(fileEvents(again).size()));
    for (const std::string& path : documentPaths("idx"))
        EXPECT_EQ(std::string::npos, path.find("vanish")) << path;
    EXPECT_EQ(good.size() + 1, documents("idx").size());
}

TEST_F(UpdateTest, MissingIndexDirectoryIsMadeAgainAndFilled)
{
    const std::string a = sources.write("a.txt", "alpha");
    makeIndex("idx");
    removeTree(indexDir("idx"));
    ::testing::internal::CaptureStderr();
    const std::vector<UpdateItem> events = update("idx");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<int>{UpdateTotals, UpdateStarted, UpdateFile, UpdateComplete}),
              kindsOf(events));
    EXPECT_NE(std::string::npos, errors.find("\"idx\" was missing")) << errors;
    EXPECT_EQ((std::set<std::string>{a}), documentPaths("idx"));
    EXPECT_EQ(1, manager.getIndexRecord("idx").file_indexed);
    EXPECT_NE("", manager.getIndexRecord("idx").updated);
}

TEST_F(UpdateTest, IndexWhoseLocationIsGoneIsReportedAndNotMadeElsewhere)
{
    sources.write("a.txt", "alpha");
    IndexRecord record;
    record.location = store.path() + "unmounted/";
    record.sourceDirs = {sources.path()};
    manager.setIndexRecord("idx", record);
    ::testing::internal::CaptureStderr();
    const std::vector<UpdateItem> events = update("idx");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<int>{UpdateComplete}), kindsOf(events));
    EXPECT_EQ(OutcomeNoLocation, events.back().outcome);
    EXPECT_FALSE(events.back().recordWritten);   // an update that ends early saves nothing
    EXPECT_NE(std::string::npos, errors.find("idx")) << errors;
    EXPECT_EQ("", manager.getIndexRecord("idx").updated);
    EXPECT_FALSE(boost::filesystem::exists(store.path() + "unmounted"));
}

TEST_F(UpdateTest, ARecordThatCannotBeSavedIsSaidSoByTheCompletion)
{
    const std::string a = sources.write("a.txt", "alpha");
    makeIndex("idx");
    const UpdateItem saved = update("idx").back();
    EXPECT_TRUE(saved.recordSaved);
    EXPECT_TRUE(saved.recordWritten);

    // A folder in the way of the save's temporary file: "index.xml" cannot be written.
    sources.write("b.txt", "beta");
    const std::string blocker = app.file("index.xml") + kXmlTempSuffix;
    ASSERT_TRUE(boost::filesystem::create_directory(blocker));
    ::testing::internal::CaptureStderr();
    const std::vector<UpdateItem> blocked = update("idx");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(UpdateComplete, blocked.back().updateType);
    EXPECT_EQ(OutcomeFinished, blocked.back().outcome);   // the index itself is up to date
    EXPECT_FALSE(blocked.back().recordSaved);
    EXPECT_FALSE(blocked.back().recordWritten);
    EXPECT_EQ(2u, documents("idx").size());
    EXPECT_EQ(1, CIndexManager().getIndexRecord("idx").file_indexed);   // the file as it was

    boost::filesystem::remove(blocker);
    EXPECT_TRUE(update("idx").back().recordSaved);
    EXPECT_EQ(2, CIndexManager().getIndexRecord("idx").file_indexed);
}

// An index of the earlier analysis of words whose first update is stopped keeps the mark
// unset: the next update reads again what the stopped one did not reach, and only that.
TEST_F(UpdateTest, AStoppedUpdateLeavesTheEarlierWordsItDidNotReachToTheNext)
{
    const std::map<std::string, std::string> texts = {
        {sources.write("a.txt", "alpha job👍"), "alpha job👍"},
        {sources.write("b.txt", "beta 😀smile"), "beta 😀smile"},
        {sources.write("c.txt", "gamma plain"), "gamma plain"},
    };
    makeIndex("idx");
    update("idx");
    writeIndexOfEarlierAnalysis(indexDir("idx"), texts, " stale");
    const auto stored = [this] {
        std::map<std::string, std::string> contents;
        for (const auto& [path, doc] : documents("idx"))
            contents[fileNameOf(path)] = doc.values.at("contents");
        return contents;
    };

    // Stopped after the first file, which is read again.
    update("idx", [this](const UpdateItem& item) {
        if (item.updateType == UpdateFile)
            manager.setStopState(StateStopAfterSave);
    });
    EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "alpha job👍"},
                                                  {"b.txt", "beta 😀smile stale"},
                                                  {"c.txt", "gamma plain stale"}}),
              stored());
    EXPECT_FALSE(IndexCheck(indexDir("idx")).recordsWordsByKind());
    EXPECT_EQ(0, hits("idx", "smile"));

    update("idx");
    EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "alpha job👍"},
                                                  {"b.txt", "beta 😀smile"},
                                                  {"c.txt", "gamma plain stale"}}),
              stored());
    EXPECT_TRUE(IndexCheck(indexDir("idx")).recordsWordsByKind());
    EXPECT_EQ(1, hits("idx", "smile"));
    EXPECT_EQ(1, hits("idx", "job"));
}

TEST_F(UpdateTest, UnknownNameTouchesNothingAndCompletes)
{
    ::testing::internal::CaptureStderr();
    const std::vector<UpdateItem> events = update("no-such-index");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<int>{UpdateComplete}), kindsOf(events));
    EXPECT_EQ(OutcomeFailed, events.back().outcome);
    EXPECT_TRUE(manager.getIndexNames().empty());
}

} // namespace
