// Delete All of the search history: CHistory::removeAll on histories of 1,000 and 8,000 entries,
// each with its result file, and the ratio of the two times. A time in proportion to the
// history gives a ratio of about 8; one in proportion to its square, about 64.
//
// QUILLORN_BENCH_DIR    where the histories are written (default /tmp/quillorn-bench)
// QUILLORN_BENCH_RUNS   runs of each size; the median is shown (default 3)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "core/history.h"

namespace {

// A program folder holding a history of `entries` searches, ID1 to ID<entries>, newest first,
// each with a small result file.
std::string writeHistory(int entries)
{
    const std::string app = bench::benchDir() + "/history-" + std::to_string(entries) + "/";
    bench::fs::remove_all(app);
    bench::fs::create_directories(app + "history");
    std::string xml = "<?xml version=\"1.0\" ?>\n<search_history Description=\"search history\">\n"
                      "    <currentID>" + std::to_string(entries) + "</currentID>\n";
    for (int i = entries; i >= 1; --i) {
        const std::string id = "ID" + std::to_string(i);
        xml += "    <history>\n        <search>report AND figures " + std::to_string(i) +
               "</search>\n        <files>12</files>\n        <date>2026-01-02 03:04:05</date>\n"
               "        <id>" + id + "</id>\n    </history>\n";
        bench::writeFile(app + "history/" + id + ".xml",
                         "<?xml version=\"1.0\" ?>\n<search_result><Text>report</Text></search_result>\n");
    }
    bench::writeFile(app + "history.xml", xml + "</search_history>\n");
    return app;
}

// Seconds of one Delete All; `left` is what the history folder holds afterwards.
double deleteAll(int entries, size_t& left)
{
    const std::string app = writeHistory(entries);
    setAppDirForTesting(app);
    double wall = 0;
    {
        CHistory history;
        wall = bench::measure([&] { history.removeAll(); }).wall;
    }
    setAppDirForTesting("");
    std::vector<std::string> files;
    bench::listFiles(app + "history", files);
    left = files.size();
    bench::fs::remove_all(app);
    return wall;
}

}  // namespace

int main()
{
    const char* runsText = std::getenv("QUILLORN_BENCH_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 3;
    const int sizes[] = {1000, 8000};
    double medians[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        std::vector<double> samples;
        size_t left = 0;
        for (int r = 0; r < runs; ++r)
            samples.push_back(deleteAll(sizes[s], left));
        medians[s] = bench::median(samples);
        std::printf("Delete All of %d entries: %.1f ms (median of %d), %zu result files left\n",
                    sizes[s], medians[s] * 1e3, runs, left);
    }
    std::printf("ratio 8,000 / 1,000 entries: %.1f (8 in proportion to the entries, 64 to their "
                "square)\n",
                medians[0] > 0 ? medians[1] / medians[0] : 0.0);
    return 0;
}
