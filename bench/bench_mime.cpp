// The share of the MIME detection in the first update of a generated tree of 100,000 small text
// files: the update, the detection alone over the same files (the update's own detector
// settings) and a walk that reads every file, in one run.
//
// QUILLORN_BENCH_DIR    where the tree lives (default /tmp/quillorn-bench)
// QUILLORN_BENCH_FILES  size of the tree (default 100000)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "core/mimedetector.h"
#include "core/textextractor.h"

using namespace bench;

int main(int argc, char**)
{
    if (argc < 2) {   // the extractor is made before main: run again with the data in place
        borrowProgramData();
        const std::string exe = platform::executablePath();
        return runChild(exe.c_str(), "run");
    }
    const std::string root = generatedTree(treeSize());
    std::vector<std::string> paths;
    listFiles(root, paths);

    const double read = seconds([&] {
        std::string bytes;
        bool truncated = false;
        for (const std::string& p : paths)
            readRegularFile(p, kMaxExtractBytes, bytes, truncated);
    });
    // The detection as the update makes it, and libmagic's whole database alone.
    MimeDetector detector(getAppDir() + "data/magic.mgc", kMimeDetectorFlags);
    size_t answered = 0;
    const double mime = seconds([&] {
        for (const std::string& p : paths)
            answered += detector.detect(p) != nullptr;
    });
    magic_t whole = openMimeDetector(getAppDir() + "data/magic.mgc", kMimeDetectorFlags);
    const double wholeDatabase = seconds([&] {
        for (const std::string& p : paths)
            magic_file(whole, p.c_str());
    });
    magic_close(whole);
    const std::string scratch = benchDir() + "/scratch-mime";
    const UpdateRun run = measureUpdates(root, scratch);
    fs::remove_all(scratch);

    std::printf("%zu text files (%zu answered by the detector)\n", paths.size(), answered);
    std::printf("first update        %8.3f s processor time\n", run.first);
    std::printf("MIME detection alone %7.3f s (%zu narrowed databases made; libmagic's whole "
                "database alone %.3f s)\n", mime, detector.narrowings(), wholeDatabase);
    std::printf("walk reading every file %5.3f s\n", read);
    std::printf("detection / first update: %.2f   (goal 0.25 or less)\n", mime / run.first);
    std::printf("first update / reading walk: %.1f\n", run.first / read);
    return 0;
}
