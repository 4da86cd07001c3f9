// Speed of the preview: documents of 100 KB, 1 MB and 10 MB of text with the query's word near
// the end, timed from the change of the current row to the shown and scrolled text (window
// shown on the offscreen platform), with the parts of that time beside it. The time must grow
// linearly with the text's size.
//
// bench_preview            every size
// QUILLORN_BENCH_DIR       where the documents live (default /tmp/quillorn-bench)
#include <cstdio>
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

    std::printf("preview of a document with the word near its end (median of %d runs)\n", kRuns);
    for (const auto& size : kSizes) {
        const int row = rowOf(window, size.file);
        const std::string path = table->item(row, 2)->text().toStdString();
        std::vector<double> total, extract, highlight, markup, show;
        for (int i = 0; i < kRuns; ++i) {
            table->setCurrentCell(smallRow, 0);
            QApplication::processEvents();
            total.push_back(secondsOf([&] {
                table->setCurrentCell(row, 0);
                QApplication::processEvents();   // painted
            }));

            // The same work in its parts.
            extract.push_back(secondsOf([&] { window.previewExtractor.extract(path); }));
            String highlighted;
            highlight.push_back(secondsOf([&] {
                highlighted = highlightWholeText(window.currentQuery, window.previewExtractor.extractedText);
            }));
            PreviewText shownText;
            markup.push_back(secondsOf([&] { shownText = previewText(highlighted); }));
            show.push_back(secondsOf([&] {
                showPreview(window.ui->textBrowser, shownText);
                QApplication::processEvents();
            }));
        }
        const double mb = size.bytes / 1e6;
        const double t = figures(total).median;
        std::printf("  %6.1f MB: %8.1f ms  (%6.1f ms/MB)  extract %.1f, highlight %.1f, text %.1f, "
                    "show and scroll %.1f ms\n",
                    mb, t * 1e3, t * 1e3 / mb, figures(extract).median * 1e3,
                    figures(highlight).median * 1e3, figures(markup).median * 1e3,
                    figures(show).median * 1e3);
        std::fflush(stdout);
    }
    return 0;
}
