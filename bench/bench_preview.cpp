// Speed of the preview: documents of 100 KB, 1 MB and 10 MB of text with the query's word near
// the end, timed from the change of the current row to the shown and scrolled text (window
// shown on the offscreen platform), with the parts of that time beside it (extraction, the
// highlighting walk, and showing and scrolling). The time must grow linearly with the text's
// size. What shows is checked once per size against the library's own highlighter.
//
// bench_preview            every size
// QUILLORN_BENCH_DIR       where the documents live (default /tmp/quillorn-bench)
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QTableWidget>
#include <QTextBrowser>

#include "GUI/mainwindow.h"
#include "GUI/preview.h"
#include "GUI/resultfile.h"
#include "GUI/search.h"
#include "bench/guibench.h"
#include "ui_mainwindow.h"

using namespace guibench;
using namespace Lucene;

namespace {

const int kRuns = 5;
const struct {
    const char* file;
    size_t bytes;
} kSizes[] = {{"p100k.txt", 100000}, {"p1m.txt", 1000000}, {"p10m.txt", 10000000}};

std::string previewTree()
{
    const std::string root = benchDir() + "/preview/tree";
    if (fs::exists(root + ".complete"))
        return root;
    fs::remove_all(root);
    WordSource words(99);
    writeFile(root + "/small.txt", "needle in a small file");
    for (const auto& size : kSizes) {
        std::string text = words.text(size.bytes * 95 / 100);
        text += " needle ";
        text += words.text(size.bytes - text.size());
        writeFile(root + "/" + size.file, text);
    }
    writeFile(root + ".complete", "");
    return root;
}

int rowOf(const MainWindow& window, const std::string& file)
{
    const QTableWidget* table = window.ui->tableWidget;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text().toStdString() == file)
            return r;
    std::fprintf(stderr, "no row for %s\n", file.c_str());
    std::exit(1);
}

// Processor time of the calling thread: the machine is shared, and the preview runs on this
// one thread, so this shows the work apart from what other processes take.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Sample {
    std::vector<double> wall, processor;
    void add(const std::function<void()>& work)
    {
        const double start = threadSeconds();
        wall.push_back(secondsOf(work));
        processor.push_back(threadSeconds() - start);
    }
    double wallMs() const { return figures(wall).median * 1e3; }
    double processorMs() const { return figures(processor).median * 1e3; }
};

} // namespace

int main(int argc, char** argv)
{
    prepareWindowBench(argv, benchDir() + "/preview/app");
    QApplication app(argc, argv);

    // The rows come from a result file: an index holds only the first 10,000 terms of a
    // document, so a search would not find a word this late in it.
    const std::string tree = previewTree();
    std::vector<ResultRow> rows;
    for (const char* file : {"small.txt", "p100k.txt", "p1m.txt", "p10m.txt"})
        rows.push_back({file, "100%", tree + "/" + file, "", "", "preview", ""});
    const std::string resultFile = benchDir() + "/preview/rows.xml";
    writeResultFile(resultFile, "needle", rows);
    MainWindow window;
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    window.loadResults(resultFile);
    QTableWidget* table = window.ui->tableWidget;
    const int smallRow = rowOf(window, "small.txt");

    std::printf("preview of a document with the word near its end (median of %d runs; elapsed, "
                "then the processor time of the interface thread)\n",
                kRuns);
    for (const auto& size : kSizes) {
        const int row = rowOf(window, size.file);
        const std::string path = table->item(row, 2)->text().toStdString();
        Sample total, extract, highlight, show;
        for (int i = 0; i < kRuns; ++i) {
            table->setCurrentCell(smallRow, 0);
            QApplication::processEvents();
            total.add([&] {
                table->setCurrentCell(row, 0);
                QApplication::processEvents();   // painted
            });

            // The same work in its parts, each from the small document on, as a user's row
            // change does it.
            table->setCurrentCell(smallRow, 0);
            QApplication::processEvents();
            extract.add([&] { window.previewExtractor.extract(path); });
            PreviewText shownText;
            highlight.add([&] {
                shownText = highlightedPreview(window.currentQuery, window.previewExtractor.extractedText);
            });
            show.add([&] {
                showPreview(window.ui->textBrowser, shownText);
                QApplication::processEvents();
            });
            if (i == 0) {
                // What shows is what the library's own highlighter gives.
                const PreviewText library = previewText(
                    highlightWholeText(window.currentQuery, window.previewExtractor.extractedText));
                if (library.text != shownText.text || library.bold != shownText.bold ||
                    shownText.bold.empty()) {
                    std::fprintf(stderr, "the preview of %s differs from the library's\n", size.file);
                    return 1;
                }
            }
        }
        const double mb = size.bytes / 1e6;
        std::printf("  %5.1f MB: %7.1f ms (%5.1f ms/MB)  extract %.1f, highlight %.1f, show and "
                    "scroll %.1f ms\n"
                    "            processor: %7.1f ms (%5.1f ms/MB)  extract %.1f, highlight %.1f "
                    "(%.1f ms/MB), show and scroll %.1f ms (%.1f ms/MB)\n",
                    mb, total.wallMs(), total.wallMs() / mb, extract.wallMs(), highlight.wallMs(),
                    show.wallMs(), total.processorMs(), total.processorMs() / mb,
                    extract.processorMs(), highlight.processorMs(), highlight.processorMs() / mb,
                    show.processorMs(), show.processorMs() / mb);
        std::fflush(stdout);
    }
    return 0;
}
