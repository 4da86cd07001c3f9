// copyFile (reading and writing, synced, moved into place) against the kernel's own copy
// (copy_file_range, synced the same way), on one large file and on many small ones, within one
// file system and from it to another (/dev/shm), where the kernel's copy is refused. Timed in
// turns in one run: elapsed and processor time, medians of 7.
//
// QUILLORN_BENCH_DIR    where the files live (default /tmp/quillorn-bench)
// QUILLORN_BENCH_OTHER  a folder on another file system (default /dev/shm)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/benchsupport.h"

using namespace bench;

namespace {

// The kernel's copy as Boost 1.74's copy_file makes it, with the same sync and close as
// copyFile; false when the kernel refuses it.
bool kernelCopy(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    while (ok) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0)
            break;
        ok = n > 0;
    }
    ok = ok && ::fsync(out) == 0;
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    if (in >= 0)
        ::close(in);
    return ok;
}

std::vector<std::string> makeFiles(const std::string& dir, int count, size_t size)
{
    fs::create_directories(dir);
    std::mt19937 random(size);
    std::string bytes(size, '\0');
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        for (char& c : bytes)
            c = char(random());
        files.push_back(dir + "/f" + std::to_string(i));
        writeFile(files.back(), bytes);
    }
    return files;
}

struct Side {
    std::vector<double> wall, cpu;
    bool failed = false;
};

void copyAll(const std::vector<std::string>& files, const std::string& target, bool kernel,
             Side& side)
{
    fs::remove_all(target);
    fs::create_directories(target);
    const Timing t = measure([&] {
        for (const std::string& f : files) {
            const std::string to = target + "/" + fs::path(f).filename().string();
            const bool ok = kernel ? kernelCopy(f, to) : copyFile(f, to) == CopyResult::Copied;
            side.failed = side.failed || !ok;
        }
    });
    side.wall.push_back(t.wall);
    side.cpu.push_back(t.cpu);
    fs::remove_all(target);
}

void report(const char* what, const Side& ours, const Side& kernel)
{
    if (ours.failed) {
        std::printf("%-34s copyFile FAILED\n", what);
        return;
    }
    const double wall = median(ours.wall), cpu = median(ours.cpu);
    std::printf("%-34s copyFile %7.3f s elapsed %7.3f s processor", what, wall, cpu);
    if (kernel.failed) {
        std::printf("   kernel's copy refused (%s)\n", std::strerror(EXDEV));
        return;
    }
    const double kwall = median(kernel.wall), kcpu = median(kernel.cpu);
    std::printf("   kernel %7.3f s elapsed %7.3f s processor   ratio %.2f elapsed\n", kwall, kcpu,
                wall / kwall);
}

} // namespace

int main()
{
    const char* otherEnv = std::getenv("QUILLORN_BENCH_OTHER");
    const std::string other =
        std::string(otherEnv ? otherEnv : "/dev/shm") + "/quillorn-bench-copy";
    const std::string here = benchDir() + "/copy";
    const struct {
        const char* what;
        int count;
        size_t size;
    } sets[] = {
        {"one file of 256 MiB", 1, size_t(256) << 20},
        {"2,000 files of 4 KiB", 2000, 4096},
    };
    std::printf("copy within %s and from it to %s\n", benchDir().c_str(), other.c_str());
    for (const auto& set : sets) {
        const std::vector<std::string> files =
            makeFiles(here + "/src-" + std::to_string(set.count), set.count, set.size);
        Side sameOurs, sameKernel, acrossOurs, acrossKernel;
        for (int i = 0; i < 7; ++i) {
            copyAll(files, here + "/out", false, sameOurs);
            copyAll(files, here + "/out", true, sameKernel);
            copyAll(files, other, false, acrossOurs);
            copyAll(files, other, true, acrossKernel);
        }
        std::printf("%s\n", set.what);
        report("  one file system", sameOurs, sameKernel);
        report("  to another", acrossOurs, acrossKernel);
        fs::remove_all(here + "/src-" + std::to_string(set.count));
    }
    fs::remove_all(other);
    return 0;
}
