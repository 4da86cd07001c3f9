// Shared ground of the interface benchmarks: a program directory of their own, made-up text,
// indexes built once by the core's update and kept, and the figures of repeated runs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "core/platform.h"
#include "bench/benchtext.h"

namespace guibench {

namespace fs = boost::filesystem;

inline std::string benchDir()
{
    const char* dir = std::getenv("QUILLORN_BENCH_DIR");
    return dir ? dir : "/tmp/quillorn-bench";
}

// The indexer's extractor is built before main from data/ beside the executable; a benchmark
// lives one level below the program, so it borrows the program's data/ and starts again.
inline void ensureDataBesideExecutable(char** argv)
{
    const std::string exe = platform::executablePath();
    const fs::path data = fs::path(exe).parent_path() / "data";
    if (fs::exists(data))
        return;
    boost::system::error_code ec;
    fs::create_symlink("../data", data, ec);
    execv(exe.c_str(), argv);
    std::perror("execv");
    std::exit(1);
}

// Points getAppDir() at `app` (catalogue, history and settings of the benchmark), with the
// program's data/ of the build linked in. Call before any manager or window is made.
inline void useAppDir(const std::string& app)
{
    fs::create_directories(app);
    const fs::path exeDir = fs::path(platform::executablePath()).parent_path();
    const fs::path data = fs::path(app) / "data";
    boost::system::error_code ec;
    if (!fs::exists(data))
        fs::create_symlink(fs::canonical(exeDir / ".." / "data"), data, ec);
    setAppDirForTesting(app);
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Enters the index "name" over `sources` into the catalogue of the current app directory and
// updates it, unless an earlier run left it complete.
inline void ensureIndex(const std::string& name, const std::vector<std::string>& sources,
                        const std::string& store)
{
    const std::string done = store + "/" + name + ".complete";
    if (fs::exists(done))
        return;
    CIndexManager* manager = CIndexManager::getInstance();
    manager->deleteIndex(name);
    fs::create_directories(store);
    IndexRecord record;
    record.location = store;
    record.sourceDirs = sources;
    if (manager->createIndex(name, record) != CatalogueOk) {
        std::fprintf(stderr, "cannot create the index %s under %s\n", name.c_str(), store.c_str());
        std::exit(1);
    }
    std::printf("(building the index %s once)\n", name.c_str());
    std::fflush(stdout);
    manager->updateIndex(name, [](const UpdateItem&) {});
    writeFile(done, "");
}

// Prepares a benchmark that makes windows: data/ beside it, the offscreen platform unless
// another is asked for, and its own program directory `app`. Call first in main, before the
// application object.
inline void prepareWindowBench(char** argv, const std::string& app)
{
    ensureDataBesideExecutable(argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    useAppDir(app);
}

inline double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double median = 0, worst = 0, best = 0;
};

inline Figures figures(std::vector<double> samples)
{
    Figures f;
    if (samples.empty())
        return f;
    std::sort(samples.begin(), samples.end());
    f.median = samples[samples.size() / 2];
    f.worst = samples.back();
    f.best = samples.front();
    return f;
}

} // namespace guibench
