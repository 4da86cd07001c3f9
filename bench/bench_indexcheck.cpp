// Cost of the integrity check of an index's files: the first check of a run (what the first
// search or update of an index pays before the library reads it), the second check (what
// every later search pays), the first check with the files out of the page cache, the record
// after a commit, and the library's own index check that an index without a record gets once:
// in this process, by the helper program in a process of its own (as the check runs it), and
// in a fork of this process (as it ran before), over the generated index and over an index of
// a dozen small documents, where starting the process is all the cost. The index is generated
// (about 1 GiB of stored text, laid out as the update lays it out) in the system's temporary
// folder and removed afterwards.
//
// bench_indexcheck        a 1 GiB index
// QUILLORN_BENCH_MIB      its size in MiB (default 1024)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/LuceneHeaders.h>
#include <lucene++/CheckIndex.h>

#include "bench/benchsupport.h"
#include "core/indexcheck.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "core/platform.h"
#include "core/stdstr.h"

using namespace Lucene;
namespace fs = boost::filesystem;

namespace {

const int kRuns = 5;

// A folder in the system's temporary folder, removed with everything in it.
struct ScratchDir {
    fs::path path = fs::temp_directory_path() / fs::unique_path("quillorn-indexcheck-%%%%-%%%%");
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir()
    {
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
};

int64_t directoryBytes(const std::string& dir)
{
    int64_t files = 0, bytes = 0;
    CIndexManager::directorySize(utf8ToWide(dir), files, bytes);
    return bytes;
}

// Documents of `perDocument` bytes of text each (1 MiB by default), stored whole with their
// first 10,000 terms indexed, as the update stores them, until the index holds `bytes`; one
// optimised segment.
void generateIndex(const std::string& dir, int64_t bytes, int64_t perDocument = 1 << 20)
{
    if (!CIndexManager::createEmptyIndex(dir)) {
        std::fprintf(stderr, "cannot make an index in %s\n", dir.c_str());
        std::exit(1);
    }
    IndexWriterPtr writer = newLucene<IndexWriter>(
        FSDirectory::open(utf8ToWide(dir)), newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT),
        false, 10000);
    WordSource words(2024);
    for (int64_t i = 0, stored = 0; stored < bytes; ++i, stored += perDocument) {
        DocumentPtr doc = newLucene<Document>();
        const String path = utf8ToWide("/data/generated/f" + std::to_string(i) + ".txt");
        doc->add(newLucene<Field>(L"path", path, Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"modified", L"2024-01-01 00:00:00", Field::STORE_YES,
                                  Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"size", utf8ToWide(formatSize(perDocument)), Field::STORE_YES,
                                  Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"contents", utf8ToWide(words.text(size_t(perDocument))),
                                  Field::STORE_YES, Field::INDEX_ANALYZED));
        writer->addDocument(doc);
    }
    writer->optimize();
    IndexCheck commit(dir);
    writer->close();
    commit.record(true);
}

// Asks the kernel to drop the index's files from the page cache, so that the next read comes
// from the disk.
void dropFromPageCache(const std::string& dir)
{
    ::sync();
    for (fs::directory_iterator it(dir), end; it != end; ++it) {
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

bench::Timing timedCheck(const std::string& dir)
{
    IndexCheckResult result;
    const bench::Timing t = bench::measure([&] { result = IndexCheck::checkDirectory(dir); });
    if (!result.intact()) {
        std::fprintf(stderr, "the generated index is not intact: %s\n", result.problem.c_str());
        std::exit(1);
    }
    return t;
}

// Processor time of the children this process has waited for.
double childrenCpu()
{
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The library's check of the index in a process of its own: the helper program, or a fork of
// this process. Processor time counts the child's.
bench::Timing timedLibraryCheck(const std::string& dir, bool helper)
{
    const std::string helperPath =
        (fs::path(platform::executablePath()).parent_path() / IndexCheck::kHelperProgram).string();
    platform::ChildOutcome outcome;
    const double childrenBefore = childrenCpu();
    bench::Timing t = bench::measure([&] {
        outcome = helper ? platform::runProgram({helperPath, dir}, std::chrono::hours(1))
                         : platform::runInChild([&] { return IndexCheck::runLibraryCheck(dir); },
                                                std::chrono::hours(1));
    });
    t.cpu += childrenCpu() - childrenBefore;
    if (outcome.kind != platform::ChildOutcome::Finished || outcome.answer.compare(0, 6, "clean\n") != 0) {
        std::fprintf(stderr, "the library's check by %s did not find the index clean: %s\n",
                     helper ? "the helper" : "a fork", outcome.answer.c_str());
        std::exit(1);
    }
    return t;
}

// Medians; `gib` 0 leaves out the time per GiB.
void report(const char* what, const std::vector<bench::Timing>& runs, double gib)
{
    std::vector<double> wall, cpu;
    for (const bench::Timing& t : runs) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    const double w = bench::median(wall), c = bench::median(cpu);
    std::printf("%-48s %9.4f s  (cpu %8.4f s)", what, w, c);
    if (gib > 0)
        std::printf("  %9.4f s per GiB", w / gib);
    std::printf("\n");
}

} // namespace

int main()
{
    bench::borrowProgramData();   // the helper program lies one level up
    const char* mib = std::getenv("QUILLORN_BENCH_MIB");
    const int64_t target = int64_t(mib ? std::atoi(mib) : 1024) << 20;
    ScratchDir scratch;
    const std::string dir = (scratch.path / "index").string();

    const bench::Timing made = bench::measure([&] { generateIndex(dir, target); });
    const int64_t bytes = directoryBytes(dir);
    const double gib = double(bytes) / double(1 << 30);
    std::printf("index of %.3f GiB in %s, generated in %.1f s\n", gib, dir.c_str(), made.wall);

    std::vector<bench::Timing> first, second, cold, recorded;
    uint64_t bytesRead = 0;
    for (int run = 0; run < kRuns; ++run) {
        IndexCheck::forgetReadFilesForTesting();   // as in a new run of the program
        const uint64_t before = IndexCheck::counters().bytesRead;
        first.push_back(timedCheck(dir));
        bytesRead = IndexCheck::counters().bytesRead - before;
        second.push_back(timedCheck(dir));
    }
    for (int run = 0; run < 3; ++run) {
        IndexCheck::forgetReadFilesForTesting();
        dropFromPageCache(dir);
        cold.push_back(timedCheck(dir));
    }
    // A commit's record reads every file it has not read before: after an update, which
    // optimises the index into new files, that is all of them.
    for (int run = 0; run < 3; ++run) {
        IndexCheck::forgetReadFilesForTesting();
        fs::remove(fs::path(dir) / IndexCheck::kRecordFile);
        recorded.push_back(bench::measure([&] { IndexCheck(dir).record(true); }));
    }
    const bench::Timing library = bench::measure([&] {
        CheckIndexPtr check = newLucene<CheckIndex>(FSDirectory::open(utf8ToWide(dir)));
        if (!check->checkIndex()->clean)
            std::fprintf(stderr, "the library's check found errors\n");
    });

    const bench::Timing byHelper = timedLibraryCheck(dir, true);
    const bench::Timing byFork = timedLibraryCheck(dir, false);

    // A dozen documents of 1 KiB: the library's check itself takes next to nothing.
    const std::string small = (scratch.path / "small").string();
    generateIndex(small, 12 << 10, 1 << 10);
    std::vector<bench::Timing> smallByHelper, smallByFork;
    for (int run = 0; run < 20; ++run) {
        smallByHelper.push_back(timedLibraryCheck(small, true));
        smallByFork.push_back(timedLibraryCheck(small, false));
    }

    std::printf("first check read %.3f GiB\n", double(bytesRead) / double(1 << 30));
    report("first check of a run (files in page cache)", first, gib);
    report("second check (nothing read)", second, gib);
    report("first check, files dropped from page cache", cold, gib);
    report("record after a commit of new files", recorded, gib);
    report("library's own index check (once, no record)", {library}, gib);
    report("  the same by the helper program (once)", {byHelper}, gib);
    report("  the same in a fork of this process (once)", {byFork}, gib);
    report("library's check of 12 small documents, helper", smallByHelper, 0);
    report("  the same in a fork of this process", smallByFork, 0);
    return 0;
}
