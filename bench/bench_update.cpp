// Speed and memory of the index update. Over a generated tree of 100,000 small text files and
// over the document corpus it times the first update and an update with nothing
// changed, next to their lower bounds measured in the same run: a plain walk with one stat
// per entry, the text extraction alone, and the full-text library's indexing of the same texts
// alone. A single 200 MB text file shows the memory of one huge document.
//
// bench_update           runs every case, each in a process of its own (own peak memory)
// bench_update tree|corpus|bigfile|unchanged   (unchanged: the two updates alone, for profiles)
// QUILLORN_BENCH_DIR     where the generated trees live (default /tmp/quillorn-bench)
// QUILLORN_BENCH_FILES   size of the generated tree (default 100000)
// QUILLORN_BENCH_CORPUS  the real documents (default: tests/corpus of the source tree)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>

#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "core/textextractor.h"
#include "core/wordanalyzer.h"

#include "bench/benchsupport.h"

extern char** environ;

namespace fs = boost::filesystem;
using namespace Lucene;
using namespace bench;

namespace {

struct Bounds {
    double walk = 0, extract = 0, index = 0;
    int64_t files = 0, bytes = 0;
};

// Walk, extraction alone and indexing alone over the same files.
Bounds measureBounds(const std::string& root, const std::string& scratch)
{
    Bounds b;
    plainWalk(root, b.files, b.bytes);   // warms the caches like the update's count does
    b.files = b.bytes = 0;
    b.walk = seconds([&] { plainWalk(root, b.files, b.bytes); });

    std::vector<std::string> paths;
    listFiles(root, paths);
    std::vector<String> texts(paths.size());
    std::vector<bool> hasText(paths.size());
    b.extract = seconds([&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            hasText[i] = indexerExtractor.extract(paths[i]);
            texts[i].swap(indexerExtractor.extractedText);
        }
    });

    const std::string indexDir = scratch + "/index-alone";
    fs::remove_all(indexDir);
    b.index = seconds([&] {
        IndexWriterPtr writer = newLucene<IndexWriter>(
            FSDirectory::open(utf8ToWide(indexDir)), newWordAnalyzer(), true, 10000);
        for (size_t i = 0; i < paths.size(); ++i) {
            DocumentPtr doc = newLucene<Document>();
            doc->add(newLucene<Field>(L"path", utf8ToWide(paths[i]), Field::STORE_YES,
                                      Field::INDEX_NOT_ANALYZED));
            doc->add(newLucene<Field>(L"modified", L"2026-01-01 00:00:00", Field::STORE_YES,
                                      Field::INDEX_NOT_ANALYZED));
            doc->add(newLucene<Field>(L"size", L"1.0 KB", Field::STORE_YES,
                                      Field::INDEX_NOT_ANALYZED));
            if (hasText[i])
                doc->add(newLucene<Field>(L"contents", texts[i], Field::STORE_YES,
                                          Field::INDEX_ANALYZED));
            writer->addDocument(doc);
        }
        writer->optimize();
        writer->close();
    });
    fs::remove_all(indexDir);
    return b;
}

void report(const char* what, const std::string& root, bool withBounds)
{
    const std::string scratch = benchDir() + "/scratch-" + what;
    fs::create_directories(scratch);
    Bounds b;
    if (withBounds)
        b = measureBounds(root, scratch);
    const UpdateRun run = measureUpdates(root, scratch);
    fs::remove_all(scratch);

    const double mb = run.bytes / 1048576.0;
    std::printf("%s: %lld files, %.1f MB under %s\n", what, static_cast<long long>(run.files), mb,
                root.c_str());
    std::printf("  first update      %8.3f s  %9.1f files/s  %7.2f MB/s\n", run.first,
                run.files / run.first, mb / run.first);
    std::printf("  unchanged update  %8.3f s  %9.1f files/s\n", run.unchanged,
                run.files / run.unchanged);
    if (withBounds) {
        std::printf("  plain stat walk   %8.3f s  (%lld entries that are not directories)\n",
                    b.walk, static_cast<long long>(b.files));
        std::printf("  extraction alone  %8.3f s\n", b.extract);
        std::printf("  indexing alone    %8.3f s\n", b.index);
        std::printf("  first / (walk + extraction)            %6.2f\n",
                    run.first / (b.walk + b.extract));
        std::printf("  first / (walk + extraction + indexing) %6.2f   (target <= 2)\n",
                    run.first / (b.walk + b.extract + b.index));
        std::printf("  unchanged / walk                       %6.2f   (target <= 5)\n",
                    run.unchanged / b.walk);
    }
    std::printf("  peak resident memory %ld MiB\n", peakResidentKiB() / 1024);
}

void bigFile()
{
    const std::string dir = benchDir() + "/bigfile";
    const std::string file = dir + "/big.txt";
    if (!fs::exists(file) || fs::file_size(file) < 200u * 1048576u) {
        fs::create_directories(dir);
        std::ofstream out(file, std::ios::binary);
        WordSource words(777);
        for (int i = 0; i < 200; ++i)
            out << words.text(1048576);
    }
    report("one 200 MB text file", dir, false);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "all";
    if (mode == "all") {
        const std::string exe = platform::executablePath();
        borrowProgramData();
        int failed = 0;
        for (const char* m : {"tree", "corpus", "bigfile"})
            failed |= runChild(exe.c_str(), m);
        return failed;
    }
    if (mode == "tree") {
        const int files = treeSize();
        std::printf("(generating or reusing the tree of %d files)\n", files);
        std::fflush(stdout);
        report("generated text tree", generatedTree(files), true);
    } else if (mode == "corpus") {
        const char* corpus = std::getenv("QUILLORN_BENCH_CORPUS");
        report("document corpus", corpus ? corpus : documentCorpus(), true);
    } else if (mode == "unchanged") {
        // For profiles: the first run builds the index and keeps it; later runs time only
        // updates with nothing changed.
        const std::string scratch = benchDir() + "/scratch-unchanged";
        if (!fs::exists(scratch + "/app/index.xml")) {
            const UpdateRun run = measureUpdates(generatedTree(treeSize()), scratch);
            std::printf("first %.3f s, unchanged %.3f s (index kept), peak resident memory %ld MiB\n",
                        run.first, run.unchanged, peakResidentKiB() / 1024);
            return 0;
        }
        setAppDirForTesting(scratch + "/app");
        CIndexManager manager;
        int64_t files = 0, bytes = 0;
        std::printf("count alone %.3f s\n", seconds([&] { manager.countFiles("bench", files, bytes); }));
        std::printf("purge alone %.3f s\n", seconds([&] { manager.purgeIndex("bench"); }));
        // Interleaved, best of five of each: the machine is shared.
        double bestUpdate = 1e9, bestWalk = 1e9;
        for (int i = 0; i < 5; ++i) {
            bestUpdate = std::min(bestUpdate, seconds([&] {
                manager.updateIndex("bench", [](const UpdateItem&) {});
            }));
            int64_t walkFiles = 0, walkBytes = 0;
            bestWalk = std::min(bestWalk, seconds([&] {
                plainWalk(generatedTree(treeSize()), walkFiles, walkBytes);
            }));
        }
        std::printf("unchanged update %.3f s, plain stat walk %.3f s, ratio %.2f\n", bestUpdate,
                    bestWalk, bestUpdate / bestWalk);
    } else if (mode == "bigfile") {
        bigFile();
    } else {
        std::fprintf(stderr, "usage: bench_update [tree|corpus|bigfile]\n");
        return 2;
    }
    return 0;
}
