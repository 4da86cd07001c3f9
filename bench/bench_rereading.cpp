// The first update of an index that an earlier version made, whose analysis took every
// character above U+FFFF for a letter, against an update with nothing changed of the same
// index. The tree holds 100,000 small text files, 1% of them with emoji glued to words; the
// first update reads again just those, once. For scale, an update with as many files changed.
//
// bench_rereading        three rounds, each on a fresh copy of the earlier version's index
// QUILLORN_BENCH_DIR     where the tree and the index live (default /tmp/quillorn-bench)
// QUILLORN_BENCH_FILES   size of the tree (default 100000)
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "core/textextractor.h"
#include "core/wordanalyzer.h"

#include "bench/benchsupport.h"

using namespace Lucene;
using namespace bench;

namespace {

// Every hundredth file ends in words with emoji glued to them.
const char kEmojiWords[] = " great job\xf0\x9f\x91\x8d well done\xf0\x9f\x8e\x89\n";

std::string emojiTree(int files)
{
    const std::string root = benchDir() + "/rereading/tree-" + std::to_string(files);
    if (fs::exists(root + ".complete"))
        return root;
    fs::remove_all(root);
    WordSource words(4711);
    for (int i = 0; i < files; ++i) {
        const std::string dir = root + "/d" + std::to_string(i / 1000);
        if (i % 1000 == 0)
            fs::create_directories(dir);
        std::string text = words.text(100 + words.next() % 800);
        if (i % 100 == 0)
            text += kEmojiWords;
        writeFile(dir + "/f" + std::to_string(i) + ".txt", text);
    }
    writeFile(root + ".complete", "");
    return root;
}

// The catalogue and the index as the earlier version left them after its update: the
// library's standard analyser over each file's text, the stored fields the update gives,
// and a record of the commit that says nothing of words. Made once.
std::string earlierIndex(const std::string& tree)
{
    const std::string pristine = benchDir() + "/rereading/earlier";
    if (fs::exists(pristine + ".complete"))
        return pristine;
    fs::remove_all(pristine);
    fs::create_directories(pristine + "/app");
    fs::create_directories(pristine + "/store");
    setAppDirForTesting(pristine + "/app");
    {
        CIndexManager manager;
        createBenchIndex(manager, pristine + "/store", tree);
    }
    setAppDirForTesting("");
    const std::string dir = pristine + "/store/bench";
    std::vector<std::string> paths;
    listFiles(tree, paths);
    IndexWriterPtr writer = newLucene<IndexWriter>(
        FSDirectory::open(utf8ToWide(dir)), newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT),
        true, 10000);
    for (const std::string& path : paths) {
        const String wide = utf8ToWide(path);
        DocumentPtr doc = newLucene<Document>();
        doc->add(newLucene<Field>(L"path", wide, Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"modified", utf8ToWide(fileTimeString(wide)), Field::STORE_YES,
                                  Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"size", utf8ToWide(formatSize(int64_t(fs::file_size(path)))),
                                  Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
        if (indexerExtractor.extract(path))
            doc->add(newLucene<Field>(L"contents", indexerExtractor.extractedText, Field::STORE_YES,
                                      Field::INDEX_ANALYZED));
        writer->addDocument(doc);
    }
    writer->optimize();
    IndexCheck commit(dir);
    writer->close();
    commit.record(false);
    writeFile(pristine + ".complete", "");
    return pristine;
}

// The update's look for words of the earlier analysis alone: every term of "contents", and
// the documents of those it finds. Returns the number of documents.
int32_t documentsOfEarlierWords(const std::string& dir)
{
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    std::vector<bool> docs(static_cast<size_t>(reader->maxDoc()), false);
    TermEnumPtr terms = reader->terms(newLucene<Term>(L"contents", L""));
    TermDocsPtr termDocs = reader->termDocs();
    do {
        const TermPtr term = terms->term();
        if (!term || term->field() != L"contents")
            break;
        if (isTermOfEarlierAnalysis(term->text())) {
            termDocs->seek(terms);
            while (termDocs->next())
                docs[static_cast<size_t>(termDocs->doc())] = true;
        }
    } while (terms->next());
    reader->close();
    return int32_t(std::count(docs.begin(), docs.end(), true));
}

int32_t hits(const std::string& dir, const wchar_t* word)
{
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    const int32_t n = reader->docFreq(newLucene<Term>(L"contents", word));
    reader->close();
    return n;
}

} // namespace

int main()
{
    borrowProgramData();
    const int files = treeSize();
    std::printf("(generating or reusing the tree of %d files and the earlier version's index)\n",
                files);
    std::fflush(stdout);
    const std::string tree = emojiTree(files);
    const std::string pristine = earlierIndex(tree);

    int32_t found = 0;
    const double look = seconds([&] { found = documentsOfEarlierWords(pristine + "/store/bench"); });
    std::vector<std::string> emojiFiles;
    for (int i = 0; i < files; i += 100)
        emojiFiles.push_back(tree + "/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt");
    std::vector<double> first, unchanged, changed;
    int32_t before = 0, after = 0;
    for (int round = 0; round < 3; ++round) {
        const std::string work = benchDir() + "/rereading/work";
        fs::remove_all(work);
        fs::create_directories(work);
        for (const char* part : {"app", "store"})
            fs::copy(pristine + "/" + part, work + "/" + part, fs::copy_options::recursive);
        const std::string dir = work + "/store/bench";
        before = hits(dir, L"job");
        setAppDirForTesting(work + "/app");
        {
            CIndexManager manager;
            IndexRecord record = manager.getIndexRecord("bench");
            record.location = work + "/store";   // this round's copy
            manager.setIndexRecord("bench", record);
            // Each update reads the index's files as a program just started would.
            IndexCheck::forgetReadFilesForTesting();
            first.push_back(seconds([&] { manager.updateIndex("bench", [](const UpdateItem&) {}); }));
            IndexCheck::forgetReadFilesForTesting();
            unchanged.push_back(seconds([&] { manager.updateIndex("bench", [](const UpdateItem&) {}); }));
            // For scale: as many files changed, which every update reads and stores anew.
            std::vector<std::time_t> times;
            for (const std::string& file : emojiFiles)
                times.push_back(fs::last_write_time(file));
            for (size_t i = 0; i < emojiFiles.size(); ++i)
                fs::last_write_time(emojiFiles[i], times[i] + 10);
            IndexCheck::forgetReadFilesForTesting();
            changed.push_back(seconds([&] { manager.updateIndex("bench", [](const UpdateItem&) {}); }));
            for (size_t i = 0; i < emojiFiles.size(); ++i)
                fs::last_write_time(emojiFiles[i], times[i]);
        }
        setAppDirForTesting("");
        after = hits(dir, L"job");
        fs::remove_all(work);
    }
    std::printf("%d files, %d of them with emoji: \"job\" found in %d documents before the first "
                "update, %d after it\n",
                files, (files + 99) / 100, before, after);
    std::printf("  first update of the earlier version's index  %8.3f s (median of 3, processor)\n",
                median(first));
    std::printf("  update with nothing changed                  %8.3f s\n", median(unchanged));
    std::printf("  first / unchanged                            %8.2f\n",
                median(first) / median(unchanged));
    std::printf("  of the first: the look through every term    %8.3f s (%d documents found)\n",
                look, found);
    std::printf("  update with those %zu files changed          %8.3f s\n", emojiFiles.size(),
                median(changed));
    return 0;
}
