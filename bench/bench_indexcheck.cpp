// Cost of the integrity check of an index's files: the first check of a run (what the first
// search or update of an index pays before the library reads it), the second check (what
// every later search pays), the first check with the files out of the page cache, the record
// after a commit, and the library's own index check that an index without a record gets once.
// The index is generated (about 1 GiB of stored text, laid out as the update lays it out) in
// the system's temporary folder and removed afterwards.
//
// bench_indexcheck        a 1 GiB index
// QUILLORN_BENCH_MIB      its size in MiB (default 1024)
#include <fcntl.h>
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
#include "core/indexmanager.h"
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

// Documents of about 1 MiB of text each, stored whole with their first 10,000 terms indexed,
// as the update stores them, until the index holds `bytes`; one optimised segment.
void generateIndex(const std::string& dir, int64_t bytes)
{
    if (!CIndexManager::createEmptyIndex(dir)) {
        std::fprintf(stderr, "cannot make an index in %s\n", dir.c_str());
        std::exit(1);
    }
    IndexWriterPtr writer = newLucene<IndexWriter>(
        FSDirectory::open(utf8ToWide(dir)), newLucene<StandardAnalyzer>(LuceneVersion::LUCENE_CURRENT),
        false, 10000);
    WordSource words(2024);
    const int64_t perDocument = 1 << 20;
    for (int64_t i = 0, stored = 0; stored < bytes; ++i, stored += perDocument) {
        DocumentPtr doc = newLucene<Document>();
        const String path = utf8ToWide("/data/generated/f" + std::to_string(i) + ".txt");
        doc->add(newLucene<Field>(L"path", path, Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"modified", L"2024-01-01 00:00:00", Field::STORE_YES,
                                  Field::INDEX_NOT_ANALYZED));
        doc->add(newLucene<Field>(L"size", L"1.0 MB", Field::STORE_YES, Field::INDEX_NOT_ANALYZED));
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

void report(const char* what, const std::vector<bench::Timing>& runs, double gib)
{
    std::vector<double> wall, cpu;
    for (const bench::Timing& t : runs) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    const double w = bench::median(wall), c = bench::median(cpu);
    std::printf("%-44s %9.4f s  (cpu %8.4f s)  %9.4f s per GiB\n", what, w, c, w / gib);
}

} // namespace

int main()
{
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

    std::printf("first check read %.3f GiB\n", double(bytesRead) / double(1 << 30));
    report("first check of a run (files in page cache)", first, gib);
    report("second check (nothing read)", second, gib);
    report("first check, files dropped from page cache", cold, gib);
    report("record after a commit of new files", recorded, gib);
    report("library's own index check (once, no record)", {library}, gib);
    return 0;
}
