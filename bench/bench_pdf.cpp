// PDF text per file against poppler's own pdftotext less its start-up (the time of
// "pdftotext -v"), over the document corpus's PDFs and generated many-page PDFs, in one run; and
// against pdftotext less its start-up and poppler's global set-up (pdftotext on a missing file).
#include <fcntl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "core/textextractor.h"

using namespace bench;

namespace {

// Processor time (user and system) of one run of pdftotext with these arguments, output thrown
// away. Processor time, here and for our side, since the machine is shared.
double timePdftotext(std::vector<std::string> args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    args.insert(args.begin(), "pdftotext");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    double cpu = 0;
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pdftotext", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
              (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    posix_spawn_file_actions_destroy(&actions);
    return cpu;
}

// A PDF of `pages` pages of text in a base font, written by hand: header, objects, table.
void writePdf(const std::string& path, int pages)
{
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p)
        kids += std::to_string(4 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    WordSource words(99);
    for (int p = 0; p < pages; ++p) {
        std::string content = "BT /F1 11 Tf 14 TL 50 780 Td\n";
        for (int line = 0; line < 50; ++line) {
            std::string text = words.text(80);
            for (char& c : text)
                if (c == '\n' || c == '(' || c == ')' || c == '\\')
                    c = ' ';
            content += "(" + text + ") Tj T*\n";
        }
        content += "ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources "
                          "<< /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * p) +
                          " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    writeFile(path, out);
}

} // namespace

int main(int argc, char**)
{
    if (argc < 2) {
        borrowProgramData();
        const std::string exe = platform::executablePath();
        return runChild(exe.c_str(), "run");
    }
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        std::printf("pdftotext not found: no comparison\n");
        return 0;
    }
    std::vector<std::string> files;
    listFiles(documentCorpus() + "/pdf", files);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string& f) {
                                   return fs::path(f).extension() != ".pdf";
                               }),
                files.end());
    std::sort(files.begin(), files.end());
    const std::string dir = benchDir() + "/pdf";
    fs::create_directories(dir);
    for (int pages : {1, 10, 100}) {
        const std::string path = dir + "/generated-" + std::to_string(pages) + ".pdf";
        writePdf(path, pages);
        files.push_back(path);
    }

    // pdftotext's start-up is timed beside every run of it, so that a change in the machine's
    // load falls on both figures: "-v" is the process alone; a missing file adds poppler's global
    // set-up, which every pdftotext run does and our side does once per process.
    const std::string missing = dir + "/missing.pdf";
    TextExtractor extractor;
    double ours = 0, theirs = 0, theirsLessSetUp = 0;
    std::vector<double> allStarts, allSetUps;
    std::printf("%-44s %10s %10s %7s\n", "file", "ours ms", "tool ms", "ratio");
    for (const std::string& file : files) {
        std::vector<double> mine, tool, starts, setUps;
        for (int i = 0; i < 9; ++i) {
            mine.push_back(seconds([&] { extractor.extract(file); }));
            tool.push_back(timePdftotext({"-q", "-enc", "UTF-8", file, "-"}));
            starts.push_back(timePdftotext({"-v"}));
            setUps.push_back(timePdftotext({"-q", missing, "-"}));
        }
        const double m = median(mine);
        const double t = std::max(median(tool) - median(starts), 1e-6);
        ours += m;
        theirs += t;
        theirsLessSetUp += std::max(median(tool) - median(setUps), 1e-6);
        allStarts.insert(allStarts.end(), starts.begin(), starts.end());
        allSetUps.insert(allSetUps.end(), setUps.begin(), setUps.end());
        std::printf("%-44s %10.2f %10.2f %7.2f\n", fs::path(file).filename().string().c_str(),
                    1000 * m, 1000 * t, m / t);
    }
    std::printf("pdftotext start-up %.2f ms, with poppler's global set-up %.2f ms (medians)\n",
                1000 * median(allStarts), 1000 * median(allSetUps));
    std::printf("%zu PDFs: ours %.1f ms, pdftotext less start-up %.1f ms: ratio %.2f   "
                "(goal 0.85 or less)\n",
                files.size(), 1000 * ours, 1000 * theirs, ours / theirs);
    std::printf("%zu PDFs: pdftotext less start-up and global set-up %.1f ms: ratio %.2f\n",
                files.size(), 1000 * theirsLessSetUp, ours / theirsLessSetUp);
    return 0;
}
