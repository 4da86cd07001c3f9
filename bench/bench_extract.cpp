// Extraction speed per document kind: time per file and per megabyte of extracted text over
// the committed fixtures, the corpus of real PDFs and generated plain-text and XML files,
// with poppler's own pdftotext command timed on the same PDFs in the same run.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/fileutil.h"
#include "core/stdstr.h"
#include "core/textextractor.h"

// Passed to posix_spawnp so that pdftotext runs with this process's environment, including the
// PATH it is looked up on.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is changed, so differences of it are safe to
// use as durations.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each measurement repeats until it has run this long, at least kMinRuns times.
constexpr double kMinSeconds = 0.3;
constexpr int kMinRuns = 3;

// Totals for one document kind; dividing `seconds` by `files` gives the mean time per file, and
// dividing it by `textBytes` gives the time per byte of text.
struct Figures {
    int files = 0;
    double seconds = 0;   // per-file mean times, summed
    double textBytes = 0; // UTF-8 bytes of text, per file once
};

// Mean seconds of one call of `run`.
template <typename F>
double timeIt(F run)
{
    // The loop stops only when both limits are met: a 0.05 s call runs 6 times (0.30 s) and a 1 s
    // call runs 3 times, and each returns its own time as the mean.
    int runs = 0;
    const Clock::time_point start = Clock::now();
    do {
        run();
        ++runs;
    } while (runs < kMinRuns || secondsSince(start) < kMinSeconds);
    return secondsSince(start) / runs;
}

void runPdftotext(const std::string& path)
{
    // Standard output and standard error go to /dev/null, so the timing covers pdftotext's
    // extraction and not any writing to a terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string exe = "pdftotext", q = "-q", enc = "-enc", utf8 = "UTF-8", out = "-";
    std::string file = path;
    // posix_spawnp wants mutable char pointers, so each argument is a local string. "-q" silences
    // messages, "-enc UTF-8" sets the output encoding, and "-" sends the text to standard output.
    char* argv[] = {&exe[0], &q[0], &enc[0], &utf8[0], &file[0], &out[0], nullptr};
    pid_t pid = 0;
    // Waiting for the child makes each timed call span the whole pdftotext run. The exit status is
    // not examined.
    if (posix_spawnp(&pid, "pdftotext", &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

bool hasPdftotext()
{
    // The shell returns 0 only when pdftotext is found on PATH; otherwise main skips the PDF
    // comparison.
    return std::system("command -v pdftotext >/dev/null 2>&1") == 0;
}

std::string kindOf(const std::string& name)
{
    const std::string ext = boost::filesystem::path(name).extension().string();
    // The extension without its dot, so "sheet.xlsx" gives "xlsx"; a name with no extension falls
    // under "other".
    return ext.empty() ? "other" : ext.substr(1);
}

std::vector<std::string> filesIn(const std::string& dir, const std::vector<std::string>& exts)
{
    std::vector<std::string> out;
    boost::system::error_code ec;
    // With the error_code overloads, a missing or unreadable folder gives a shorter or empty list
    // instead of throwing.
    for (boost::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (boost::filesystem::is_regular_file(it->path()) &&
            std::find(exts.begin(), exts.end(), ext) != exts.end())
            out.push_back(it->path().string());
    }
    // Sorting gives the same order of files in every run.
    std::sort(out.begin(), out.end());
    return out;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A few megabytes of prose in plain text and in XML, so that per-megabyte figures mean
// something for the kinds without real corpus files here.
std::vector<std::string> generatedFiles(const std::string& dir)
{
    std::string prose;
    const char* words[] = {"index", "quarterly", "Zürich", "search", "document", "café",
                           "extraction", "report", "naïve", "window"};
    // Word (i * 7) % 10 visits all ten words, because 7 and 10 share no factor. A newline follows
    // every 12th word, and the other words are followed by a space.
    for (int i = 0; i < 400000; ++i) {
        prose += words[(i * 7) % 10];
        prose += (i % 12 == 11) ? "\n" : " ";
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc>\n";
    // The prose is cut into 600-byte pieces, each wrapped in <p>; the last piece may be shorter.
    for (std::size_t at = 0; at < prose.size(); at += 600)
        xml += "<p>" + prose.substr(at, 600) + "</p>\n";
    xml += "</doc>\n";
    writeFile(dir + "prose.txt", prose);
    writeFile(dir + "prose.xml", xml);
    return {dir + "prose.txt", dir + "prose.xml"};
}

} // namespace

int main()
{
    // The build lays data/ out one level above bench/.
    const std::string exeDir = getAppDir();
    // Moves the program folder one level up, so that the extractor finds data/ where the build put
    // it.
    setAppDirForTesting(exeDir + "../");
    const char* env = std::getenv("QUILLORN_SOURCE_DIR");
    // QUILLORN_SOURCE_DIR names the source tree; without it, the tree is taken to be two levels
    // above the executable.
    const std::string source = env ? std::string(env) + "/" : exeDir + "../../";

    TextExtractor extractor;
    // Real documents only: the fixtures that are damaged on purpose are left out.
    std::vector<std::string> files;
    for (const char* name : {"sample.odt", "sample.docx", "sheet.xlsx", "sheet.ods",
                             "slides.pptx", "slides.odp", "twopage.pdf"})
        files.push_back(source + "tests/data/extract/" + name);
    const std::vector<std::string> large =
        filesIn(source + "tests/data/extract/bench",
                {".odt", ".docx", ".xlsx", ".pptx", ".odp", ".ods", ".pdf"});
    files.insert(files.end(), large.begin(), large.end());
    const std::vector<std::string> corpusPdfs = filesIn(source + "tests/corpus/pdf", {".pdf"});
    files.insert(files.end(), corpusPdfs.begin(), corpusPdfs.end());
    // Each % becomes a random hexadecimal digit, so that concurrent runs get separate folders.
    const std::string tmp = (boost::filesystem::temp_directory_path() /
                             boost::filesystem::unique_path("quillorn-bench-%%%%%%"))
                                .string() + "/";
    boost::filesystem::create_directories(tmp);
    for (const std::string& f : generatedFiles(tmp))
        files.push_back(f);

    std::map<std::string, Figures> byKind;
    Figures ours, theirs;
    double worstRatio = 0;
    std::string worstPdf;
    const bool comparePdf = hasPdftotext();
    for (const std::string& file : files) {
        const std::string kind = kindOf(file);
        const double seconds = timeIt([&] { extractor.extract(file); });
        // Measures the text left by the last timed call, converted from wide characters to UTF-8
        // bytes.
        const double bytes = static_cast<double>(wideToUtf8(extractor.extractedText).size());
        Figures& k = byKind[kind];
        ++k.files;
        k.seconds += seconds;
        k.textBytes += bytes;
        // Only PDFs enter the comparison totals, and only when pdftotext exists, so the two means
        // cover the same files.
        if (kind == "pdf" && comparePdf) {
            ++ours.files;
            ours.seconds += seconds;
            ++theirs.files;
            const double tool = timeIt([&] { runPdftotext(file); });
            theirs.seconds += tool;
            // Keeps the PDF with the highest ratio of our time to pdftotext's; for example, 30 ms
            // against 10 ms gives 3.
            if (seconds / tool > worstRatio) {
                worstRatio = seconds / tool;
                worstPdf = boost::filesystem::path(file).filename().string();
            }
        }
    }
    boost::system::error_code ec;
    boost::filesystem::remove_all(tmp, ec);

    std::printf("%-6s %6s %12s %12s %14s\n", "kind", "files", "ms/file", "text KB",
                "ms/MB of text");
    for (const auto& [kind, f] : byKind) {
        const double mb = f.textBytes / (1024.0 * 1024.0);
        char perMb[32] = "-";
        // A kind that yielded no text shows "-" instead of dividing by zero.
        if (mb > 0)
            std::snprintf(perMb, sizeof perMb, "%.1f", 1000.0 * f.seconds / mb);
        std::printf("%-6s %6d %12.2f %12.1f %14s\n", kind.c_str(), f.files,
                    1000.0 * f.seconds / f.files, f.textBytes / 1024.0, perMb);
    }
    // Both figures are mean milliseconds per PDF, so their ratio does not depend on how many files
    // there are.
    if (comparePdf && ours.files > 0) {
        const double mine = 1000.0 * ours.seconds / ours.files;
        const double tool = 1000.0 * theirs.seconds / theirs.files;
        std::printf("pdf road %.2f ms/file, pdftotext %.2f ms/file over %d PDFs: ratio %.2f\n",
                    mine, tool, ours.files, mine / tool);
        std::printf("slowest PDF against pdftotext: %s, ratio %.2f\n", worstPdf.c_str(),
                    worstRatio);
    } else {
        std::printf("pdftotext not found: no PDF comparison\n");
    }
    return 0;
}
