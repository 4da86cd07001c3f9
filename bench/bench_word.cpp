// Speed of the Word reader: converts the real Word documents of a directory (by default
// tests/corpus/word of the source tree, or the directories given as arguments) and reports MB/s and documents/s,
// then converts one Word 97 document whose text is repeated 1, 10, 100 and 1000 times, to
// show that the cost grows linearly with the document's size. Last, one Word 97 document of
// about 20 MB is converted in process and by catdoc's whole process (a peer converter, used
// only as a yardstick; skipped when it is not installed), and the ratio of the two is shown.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/benchsupport.h"
#include "wordreader/wordreader.h"

// The test helpers that build Word 97 documents use the standard library only. GCC's
// optimiser reports a false overflow in their vector copies once inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "tests/support/word_cfb.cpp"
#include "tests/support/word_docbuilder.cpp"
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;

void countBytes(const char* /*text*/, size_t length, void* userData)
{
    *static_cast<size_t*>(userData) += length;
}

// Converts an open file; returns the bytes of text delivered, or -1 when it was refused.
long convertFile(FILE* file, long size)
{
    if (detectWordVersion(file, size) < 0)
        return -1;
    std::rewind(file);
    size_t delivered = 0;
    OutputTarget* target = createOutputTarget("szTask", "bench.doc");
    setOutputCallback(target, countBytes, &delivered);
    // Standard error is quiet for refusals inside the reader: measure the conversion only.
    int result = convertWordDocument(file, size, target);
    destroyOutputTarget(target);
    return result == 1 ? long(delivered) : -1;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void benchDirectory(const std::string& directory)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(directory, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".doc")
            paths.push_back(entry.path().string());
    if (paths.empty()) {
        std::printf("%s: no Word documents\n", directory.c_str());
        return;
    }
    // One timed conversion of each document, then passes over all of them for a second.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            continue;
        long size = getFileSize(path.c_str());
        Clock::time_point one = Clock::now();
        long text = convertFile(file, size);
        double seconds = secondsSince(one);
        std::fclose(file);
        std::printf("  %-40s %9ld bytes  %8.3f ms  %s\n", fs::path(path).filename().string().c_str(), size,
                    seconds * 1e3, text >= 0 ? "converted" : "refused");
    }
    // Each pass reads every document; passes repeat until a second has gone by.
    size_t documents = 0;
    double bytes = 0;
    size_t converted = 0;
    Clock::time_point start = Clock::now();
    do {
        for (const std::string& path : paths) {
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr)
                continue;
            long size = getFileSize(path.c_str());
            long text = convertFile(file, size);
            std::fclose(file);
            ++documents;
            bytes += double(size);
            converted += text >= 0;
        }
    } while (secondsSince(start) < 1.0);
    double seconds = secondsSince(start);
    std::printf("%s: %zu documents (%zu converted per pass of %zu), %.1f MB/s, %.0f documents/s\n",
                directory.c_str(), documents, converted * paths.size() / documents, paths.size(),
                bytes / seconds / 1e6, double(documents) / seconds);
}

// The text of the repeated document: eight paragraphs with a tab and a field each.
std::string repeatedParagraphs()
{
    std::string base;
    for (int i = 0; i < 8; ++i)
        base += "A paragraph of ordinary words that a Word document might hold, with a tab\there and a field "
                "\x13 PAGE \x14" "3\x15 in it, long enough to wrap once at seventy-six columns.\r";
    return base;
}

void benchRepetition()
{
    const std::string base = repeatedParagraphs();
    std::printf("repeated document (about %zu bytes of text per copy):\n", base.size() * 2);
    double firstPerByte = 0;  // per byte of text, at 10 copies (one copy is mostly fixed cost)
    for (int copies : {1, 10, 100, 1000}) {
        worddoc::Texts texts;
        for (int i = 0; i < copies; ++i)
            texts.main += base;
        cfb::MemoryFile file(worddoc::buildWord97Document(texts));
        int rounds = copies >= 1000 ? 3 : 3000 / copies;
        Clock::time_point start = Clock::now();
        long text = 0;
        for (int r = 0; r < rounds; ++r)
            text = convertFile(file.file(), file.size());
        double perDocument = secondsSince(start) / rounds;
        double perByte = perDocument / double(text > 0 ? text : 1);
        if (copies == 10)
            firstPerByte = perByte;
        std::printf("  x%-5d %9ld bytes  %9.3f ms/document  %6.1f MB/s  %6.1f ns per byte of text", copies,
                    file.size(), perDocument * 1e3, double(file.size()) / perDocument / 1e6, perByte * 1e9);
        if (firstPerByte > 0)
            std::printf("  (%.2f of x10)", perByte / firstPerByte);
        std::printf("\n");
    }
}

// Runs the program on the file with its output thrown away; the wall-clock seconds of the
// whole process, or a negative value when it could not be run.
double runProcess(const char* program, const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(path.c_str()), nullptr};
    Clock::time_point start = Clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return secondsSince(start);
}

void benchAgainstPeer()
{
    // About 20 MB of 16-bit text. FIB flag 0x1000 (extended characters) marks the text as
    // 16-bit for the peer converter; this reader does not need it.
    const std::string base = repeatedParagraphs();
    worddoc::Texts texts;
    const size_t copies = 20000000 / (2 * base.size());
    texts.main.reserve(copies * base.size());
    for (size_t i = 0; i < copies; ++i)
        texts.main += base;
    worddoc::Word97Options options;
    options.flags = 0x0200 | 0x1000;
    const cfb::Bytes document = worddoc::buildWord97Document(texts, options);
    std::string path = (std::filesystem::temp_directory_path() / "quillorn-bench-word-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0 || !cfb::writeBytes(path, document)) {
        std::printf("20 MB document: cannot write a temporary file\n");
        if (fd >= 0)
            close(fd);
        return;
    }
    close(fd);

    // The two sides take turns, and each keeps its fastest run: the one least disturbed by
    // the other work of the machine.
    long text = 0;
    double ours = -1;
    double peer = -1;
    bool peerRuns = true;
    for (int run = 0; run < 7; ++run) {
        Clock::time_point start = Clock::now();
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            break;
        text = convertFile(file, getFileSize(path.c_str()));
        std::fclose(file);
        const double seconds = secondsSince(start);
        if (ours < 0 || seconds < ours)
            ours = seconds;
        if (peerRuns) {
            const double peerSeconds = runProcess("catdoc", path);
            peerRuns = peerSeconds >= 0;
            if (peerRuns && (peer < 0 || peerSeconds < peer))
                peer = peerSeconds;
        }
    }
    const double megabytes = double(document.size()) / 1e6;
    std::printf("20 MB document (%zu bytes, %ld bytes of text):\n", document.size(), text);
    std::printf("  this reader, in process   %8.1f ms  %6.1f MB/s\n", ours * 1e3, megabytes / ours);
    if (!peerRuns || peer < 0)
        std::printf("  catdoc                    not installed (or failed): skipped\n");
    else
        std::printf("  catdoc, whole process     %8.1f ms  %6.1f MB/s\n  ratio (this reader / catdoc) %.2f\n",
                    peer * 1e3, megabytes / peer, ours / peer);
    std::remove(path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::freopen("/dev/null", "w", stderr);
    std::vector<std::string> directories;
    for (int i = 1; i < argc; ++i)
        directories.push_back(argv[i]);
    if (directories.empty())
        directories.push_back(bench::documentCorpus() + "/word");
    for (const std::string& directory : directories)
        benchDirectory(directory);
    benchRepetition();
    benchAgainstPeer();
    return 0;
}
