// Helpers shared by the benchmarks: processor time, peak memory, generated trees of text files,
// a plain walk as the lower bound of any walk, timed updates of a scratch index and child runs.
#pragma once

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

#include "bench/benchtext.h"

#include "core/fileutil.h"
#include "core/indexcheck.h"
#include "core/indexmanager.h"
#include "core/platform.h"

extern char** environ;

namespace bench {

namespace fs = boost::filesystem;

// Processor time (user and system, all threads) of the process so far.
inline double cpuNow()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Elapsed and processor time of one job. The machine is shared, so the ratios are
// taken from processor time, which other processes disturb far less.
struct Timing {
    double wall = 0, cpu = 0;
};

inline Timing measure(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuNow();
    work();
    Timing t;
    t.cpu = cpuNow() - cpuStart;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return t;
}

inline double seconds(const std::function<void()>& work)
{
    return measure(work).cpu;
}

inline long peakResidentKiB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline std::string benchDir()
{
    const char* dir = std::getenv("QUILLORN_BENCH_DIR");
    return dir ? dir : "/tmp/quillorn-bench";
}

inline int treeSize()
{
    const char* n = std::getenv("QUILLORN_BENCH_FILES");
    return n ? std::atoi(n) : 100000;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// 100 directories of 10 subdirectories of files, 100 to 900 bytes each; made once.
inline std::string generatedTree(int files)
{
    const std::string root = benchDir() + "/tree-" + std::to_string(files);
    const std::string done = root + ".complete";
    if (fs::exists(done))
        return root;
    fs::remove_all(root);
    WordSource words(12345);
    const int perDir = files / 1000 > 0 ? files / 1000 : 1;
    int made = 0;
    for (int a = 0; made < files; ++a)
        for (int b = 0; b < 10 && made < files; ++b) {
            const std::string dir = root + "/d" + std::to_string(a) + "/s" + std::to_string(b);
            fs::create_directories(dir);
            for (int c = 0; c < perDir && made < files; ++c, ++made)
                writeFile(dir + "/f" + std::to_string(c) + ".txt", words.text(100 + words.next() % 800));
        }
    writeFile(done, "");
    return root;
}

// The lower bound of any walk: list every directory, one stat per entry.
inline void plainWalk(const std::string& dir, int64_t& files, int64_t& bytes)
{
    boost::system::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().native();
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            plainWalk(path, files, bytes);
        } else {
            ++files;
            bytes += st.st_size;
        }
    }
}

inline void listFiles(const std::string& dir, std::vector<std::string>& out)
{
    boost::system::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->status()))
            out.push_back(it->path().native());
}

// The median of some figures (the machine is shared: single runs are noisy).
inline double median(std::vector<double> figures)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    const size_t n = figures.size();
    return n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
}

// The source tree: QUILLORN_SOURCE_DIR, or two levels above the benchmark (build-*/bench/).
inline std::string sourceDir()
{
    const char* env = std::getenv("QUILLORN_SOURCE_DIR");
    if (env)
        return env;
    return fs::path(platform::executablePath()).parent_path().parent_path().parent_path().string();
}

// The real documents that other programs wrote, kept under tests/corpus.
inline std::string documentCorpus()
{
    return sourceDir() + "/tests/corpus";
}

// The extractor of the update is built before main from the program directory's data/, and
// the index check starts the helper program beside the executable; a benchmark lives one
// level below the program, so it borrows both. Takes effect for the benchmark's child
// processes (and later runs).
inline void borrowProgramData()
{
    const fs::path here = fs::path(platform::executablePath()).parent_path();
    for (const char* name : {"data", IndexCheck::kHelperProgram}) {
        boost::system::error_code ec;
        if (!fs::exists(here / name))
            fs::create_symlink(std::string("../") + name, here / name, ec);
    }
}

// Enters the index "bench" over `root`, stored under `store`, into the catalogue of `manager`;
// a benchmark that cannot have it ends here.
inline void createBenchIndex(CIndexManager& manager, const std::string& store, const std::string& root)
{
    IndexRecord record;
    record.location = store;
    record.sourceDirs = {root};
    if (manager.createIndex("bench", record) != CatalogueOk) {
        std::fprintf(stderr, "cannot create the index under %s\n", store.c_str());
        std::exit(1);
    }
}

struct UpdateRun {
    double first = 0, unchanged = 0;
    int64_t files = 0, bytes = 0;
};

inline UpdateRun measureUpdates(const std::string& root, const std::string& scratch)
{
    const std::string app = scratch + "/app";
    const std::string store = scratch + "/store";
    fs::remove_all(app);
    fs::remove_all(store);
    fs::create_directories(app);
    fs::create_directories(store);
    setAppDirForTesting(app);   // the catalogue file goes to the scratch directory
    CIndexManager manager;
    createBenchIndex(manager, store, root);
    UpdateRun run;
    const ProgressCallback progress = [&](const UpdateItem& item) {
        if (item.updateType == UpdateComplete) {
            run.files = item.fileCount;
            run.bytes = item.byteCount;
        }
    };
    run.first = seconds([&] { manager.updateIndex("bench", progress); });
    run.unchanged = seconds([&] { manager.updateIndex("bench", progress); });
    setAppDirForTesting("");
    return run;
}

inline int runChild(const char* self, const char* mode)
{
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0)
        return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}


} // namespace bench
