// Speed of the search from the parse to the filled table (window not shown): median and worst
// of 20 runs of the main window's search, on an index of 100,000 generated documents of about
// 2 KB and on an index of real documents (the document corpus and generated documents of 100 KB
// to 5 MB). Beside it, the hits and fragments alone on one thread and on all, which must give
// the same rows.
//
// bench_search             both indexes
// bench_search small|real  one of them
// QUILLORN_BENCH_DIR       where the trees and indexes live (default /tmp/quillorn-bench)
// QUILLORN_BENCH_FILES     documents of the small index (default 100000)
// QUILLORN_BENCH_CORPUS    the real documents (default tests/corpus of the sources)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QTableWidget>

#include "GUI/mainwindow.h"
#include "GUI/search.h"
#include "bench/guibench.h"
#include "core/history.h"
#include "core/stdstr.h"
#include "ui_mainwindow.h"

using namespace guibench;
using namespace Lucene;

namespace {

const int kRuns = 20;

std::string smallTree(int files)
{
    const std::string root = benchDir() + "/search/small-tree-" + std::to_string(files);
    if (fs::exists(root + ".complete"))
        return root;
    fs::remove_all(root);
    WordSource words(4242);
    for (int i = 0; i < files; ++i)
        writeFile(root + "/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt",
                  words.text(1500 + words.next() % 1000));
    writeFile(root + ".complete", "");
    return root;
}

// 120 documents from 100 KB to 5 MB (sizes spread evenly on a log scale), the query's
// words scattered through them.
std::string largeTree()
{
    const std::string root = benchDir() + "/search/large-tree";
    if (fs::exists(root + ".complete"))
        return root;
    fs::remove_all(root);
    WordSource words(777);
    const int count = 120;
    for (int i = 0; i < count; ++i) {
        const double size = 100e3 * std::pow(50.0, double(i) / (count - 1));
        writeFile(root + "/big" + std::to_string(i) + ".txt",
                  words.text(size_t(size), i % 2 ? "text" : "document", 400));
    }
    writeFile(root + ".complete", "");
    return root;
}

void measure(const char* what, const std::string& name, const std::vector<std::string>& sources,
             const std::string& query)
{
    ensureIndex(name, sources, benchDir() + "/search/store");
    CHistory::getInstance()->removeAll();

    MainWindow window;
    window.runSearch({name}, query);   // warms the caches
    const int rows = window.ui->tableWidget->rowCount();
    std::vector<double> samples;
    for (int i = 0; i < kRuns; ++i)
        samples.push_back(secondsOf([&] { window.runSearch({name}, query); }));
    const Figures search = figures(samples);
    CHistory::getInstance()->removeAll();

    // The hits and fragments alone, on one thread and on all of them.
    const IndexRecord record = CIndexManager::getInstance()->getIndexRecord(name);
    IndexReaderPtr reader =
        IndexReader::open(FSDirectory::open(utf8ToWide(CIndexManager::indexPath(record, name))), true);
    IndexSearcherPtr searcher = newLucene<IndexSearcher>(reader);
    std::string error;
    QueryPtr parsed = parseQueryText(query, error);
    std::vector<SearchHit> one, all;
    std::vector<double> oneSamples, allSamples;
    for (int i = 0; i < 5; ++i) {
        oneSamples.push_back(secondsOf([&] { one = collectHits(searcher, parsed, query, 100, 1); }));
        allSamples.push_back(secondsOf(
            [&] { all = collectHits(searcher, parsed, query, 100, fragmentThreads()); }));
    }
    bool same = one.size() == all.size();
    size_t textBytes = 0;
    for (size_t i = 0; same && i < one.size(); ++i) {
        same = one[i].path == all[i].path && one[i].fragment == all[i].fragment &&
               one[i].score == all[i].score;
        textBytes += fs::file_size(one[i].path);
    }
    reader->close();

    std::printf("%s: query \"%s\", %d rows over %.1f MB of text\n", what, query.c_str(), rows,
                textBytes / 1e6);
    std::printf("  search to filled table: median %.1f ms, worst %.1f ms (%d runs)\n",
                search.median * 1e3, search.worst * 1e3, kRuns);
    std::printf("  hits and fragments alone: 1 thread %.1f ms, %u threads %.1f ms (medians); "
                "same rows: %s\n",
                figures(oneSamples).median * 1e3, fragmentThreads(),
                figures(allSamples).median * 1e3, same ? "yes" : "NO");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    prepareWindowBench(argv, benchDir() + "/search/app");
    QApplication app(argc, argv);

    const std::string mode = argc > 1 ? argv[1] : "all";
    if (mode != "all" && mode != "small" && mode != "real") {
        std::fprintf(stderr, "usage: bench_search [small|real]\n");
        return 2;
    }
    if (mode == "all" || mode == "small") {
        const char* n = std::getenv("QUILLORN_BENCH_FILES");
        const int files = n ? std::atoi(n) : 100000;
        measure("generated documents of ~2 KB", "small" + std::to_string(files),
                {smallTree(files)}, "kalo OR sati");
    }
    if (mode == "all" || mode == "real") {
        const char* corpus = std::getenv("QUILLORN_BENCH_CORPUS");
        measure("real documents and large generated ones", "real",
                {corpus ? corpus : QUILLORN_SOURCE_DIR "/tests/corpus", largeTree()},
                "text OR document");
    }
    return 0;
}
