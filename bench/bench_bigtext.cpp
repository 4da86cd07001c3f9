// Peak memory of the update of one 200 MB plain-text file (its text cut at 64 MiB), and of
// three such files, each in a process of its own, against the text the index receives.
//
// QUILLORN_BENCH_DIR    where the files live (default /tmp/quillorn-bench)
#include <cstdio>
#include <string>

#include "bench/benchsupport.h"
#include "core/textextractor.h"

using namespace bench;

namespace {

const char* const kSizeMb = "200";

// A directory holding `count` names of one 200 MB text file (hard links: each is a file of
// its own to the update).
std::string bigFiles(int count)
{
    const std::string file = benchDir() + "/bigtext.txt";
    if (!fs::exists(file) || fs::file_size(file) < 200u * 1048576u) {
        std::ofstream out(file, std::ios::binary);
        WordSource words(777);
        for (int i = 0; i < 200; ++i)
            out << words.text(1048576);
    }
    const std::string dir = benchDir() + "/bigtext-" + std::to_string(count);
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        const std::string link = dir + "/big" + std::to_string(i) + ".txt";
        boost::system::error_code ec;
        if (!fs::exists(link))
            fs::create_hard_link(file, link, ec);
    }
    return dir;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        borrowProgramData();
        const std::string exe = platform::executablePath();
        int failed = 0;
        for (const char* mode : {"1", "3"})
            failed |= runChild(exe.c_str(), mode);
        return failed;
    }
    const int count = std::atoi(argv[1]);
    const std::string scratch = benchDir() + "/scratch-bigtext";
    const UpdateRun run = measureUpdates(bigFiles(count), scratch);
    fs::remove_all(scratch);
    const double peak = peakResidentKiB() / 1024.0;
    const double text = kMaxExtractBytes / 1048576.0;
    std::printf("%d file(s) of %s MB: first update %.2f s, peak resident memory %.0f MiB, "
                "%.0f MiB of text each: %.1f bytes per byte of text   (goal below 400 MiB)\n",
                count, kSizeMb, run.first, peak, text, peak / text);
    return 0;
}
