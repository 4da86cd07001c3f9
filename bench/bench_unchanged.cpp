// An update with nothing changed over a generated tree of 100,000 small text files, against a
// plain walk that lists every directory and stats every entry, timed in turns in one run.
//
// QUILLORN_BENCH_DIR    where the tree and the kept index live (default /tmp/quillorn-bench)
// QUILLORN_BENCH_FILES  size of the tree (default 100000)
#include <cstdio>
#include <vector>

#include "bench/benchsupport.h"

using namespace bench;

int main()
{
    borrowProgramData();
    const std::string root = generatedTree(treeSize());
    const std::string scratch = benchDir() + "/scratch-unchanged-" + std::to_string(treeSize());
    if (!fs::exists(scratch + "/app/index.xml")) {
        std::printf("(building the index once; it is kept for later runs)\n");
        std::fflush(stdout);
        measureUpdates(root, scratch);   // leaves the catalogue and the index in place
    }
    setAppDirForTesting(scratch + "/app");
    CIndexManager manager;
    std::vector<double> updates, walks;
    for (int i = 0; i < 7; ++i) {
        updates.push_back(seconds([&] { manager.updateIndex("bench", [](const UpdateItem&) {}); }));
        int64_t files = 0, bytes = 0;
        walks.push_back(seconds([&] { plainWalk(root, files, bytes); }));
    }
    const double update = median(updates), walk = median(walks);
    std::printf("unchanged update of %d files: %.3f s processor time (median of 7)\n", treeSize(),
                update);
    std::printf("plain stat walk:                 %.3f s\n", walk);
    std::printf("unchanged / walk: %.2f   (goal 2.5 or less)\n", update / walk);
    return 0;
}
