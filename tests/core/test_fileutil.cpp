// Path normalisation, the executable's directory, the file-system wrappers, time and size
// strings and the decimal conversions, in their Linux form: paths keep their letter case and
// '\' is an ordinary character.
#include "core/fileutil.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "tests/support/testdir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Read during static initialisation, as the indexer's extractor does.
const std::string gAppDirAtStart = getAppDir();

// Streams the whole file through its buffer, so the result holds every byte exactly as stored,
// zero bytes included; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets TZ for one test and restores it afterwards.
class TimeZone {
public:
    // Remembers whether TZ was set, and its value, before overwriting it; tzset makes the C
    // library re-read TZ at once, so localtime and friends follow the new zone within the same
    // test.
    explicit TimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        // Unset and set are told apart so that the destructor can restore either state rather than
        // leaving TZ defined.
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts back exactly the earlier state and calls tzset again, so later tests run in the zone
    // the process started with.
    ~TimeZone()
    {
        if (hadOld_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // old_ is only meaningful when hadOld_ is true.
    bool hadOld_ = false;
    std::string old_;
};

// Switches the C library's locale for one test (as QCoreApplication does) and back.
class CLocale {
public:
    // setlocale(nullptr) returns storage that the next setlocale call may overwrite, so the name
    // is copied into a std::string before the switch.
    explicit CLocale(const char* name)
    {
        old_ = std::setlocale(LC_ALL, nullptr);
        // ok_ stays false when the named locale is not installed; the C library then keeps the
        // locale it had.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Restores the saved name even when the switch failed, which is then a no-op.
    ~CLocale() { std::setlocale(LC_ALL, old_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

} // namespace

// An existing directory ends with exactly one '/', and any other path loses its trailing slashes.
// Names differing only in case are different names, so "data/docs" counts as missing. Backslashes
// and drive letters are left as they are.
TEST(NormalizePath, KeepsCaseAndBackslashes)
{
    TempDir tmp;
    tmp.write("Data/Docs/report.PDF", "x");
    // root is the same directory without its slash, so the {root, base} case shows a slash being
    // added.
    const std::string base = tmp.path();   // ends in '/'
    const std::string root = base.substr(0, base.size() - 1);

    struct Case {
        std::string in;
        std::string out;
    };
    // Example: base + "Data/Docs///" exists as a directory, so the three slashes collapse to one;
    // "///" and "//" name no directory once trimmed, so nothing is left, while "/" itself stays.
    const Case cases[] = {
        {base + "Data/Docs/", base + "Data/Docs/"},
        {base + "Data/Docs", base + "Data/Docs/"},
        {base + "Data/Docs///", base + "Data/Docs/"},
        {base + "Data/Missing/", base + "Data/Missing"},
        {base + "Data/Docs/report.PDF", base + "Data/Docs/report.PDF"},
        {base + "Data/Docs/report.PDF/", base + "Data/Docs/report.PDF"},
        {base + "data/docs/", base + "data/docs"},   // another name on this file system
        {root, base},
        {"C:\\Data\\report.PDF", "C:\\Data\\report.PDF"},
        {"C:\\Data\\Docs\\", "C:\\Data\\Docs\\"},
        {"/Data/Docs/", "/Data/Docs"},
        {"C:/\xc3\x9c" "bersicht", "C:/\xc3\x9c" "bersicht"},
        {"/", "/"},
        {"", ""},
        {"///", ""},
        {"//", ""},
        {"/tmp", "/tmp/"},
        {"/tmp//", "/tmp/"},
    };
    // normalizePath works in place, so each case works on a copy, and the input is printed when a
    // case fails.
    for (const Case& c : cases) {
        std::string path = c.in;
        normalizePath(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

// Symbolic links are followed when deciding whether a path is a directory, and a failing status
// never reaches the caller.
TEST(NormalizePath, FollowsLinksAndSurvivesUnreadableParents)
{
    TempDir tmp;
    tmp.write("Real/file.txt", "x");
    // symlink takes the target first and the new link name second; here Link points at Real.
    ASSERT_EQ(::symlink(tmp.file("Real").c_str(), tmp.file("Link").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("Nowhere").c_str(), tmp.file("Dangling").c_str()), 0);

    std::string link = tmp.file("Link");
    normalizePath(link);
    EXPECT_EQ(link, tmp.file("Link/"));

    // The target of Dangling does not exist, so it is treated like a missing path and only loses
    // its slash.
    std::string dangling = tmp.file("Dangling/");
    normalizePath(dangling);
    EXPECT_EQ(dangling, tmp.file("Dangling"));

    // A path through a regular file: the status fails, the path keeps its trimmed form.
    std::string through = tmp.file("Real/file.txt/below/");
    normalizePath(through);
    EXPECT_EQ(through, tmp.file("Real/file.txt/below"));
}

// getAppDir gives the directory of the running executable with a trailing '/', both during static
// initialisation and later. AppDirScope overrides it for one block and puts it back when the block
// ends.
TEST(AppDir, IsTheExecutablesDirectoryAndCanBeOverridden)
{
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    // Keeping the '/' found by rfind: "/opt/q/bin/tests" gives "/opt/q/bin/".
    const std::string real = exe.substr(0, exe.rfind('/') + 1);

    EXPECT_EQ(getAppDir(), real);
    EXPECT_EQ(gAppDirAtStart, real);

    TempDir tmp;
    {
        // The override is given without a slash to show that getAppDir adds one.
        const std::string noSlash = tmp.path().substr(0, tmp.path().size() - 1);
        AppDirScope scope(noSlash);
        EXPECT_EQ(getAppDir(), tmp.path());
        // A value set inside the scope is also undone at its end, and the directory it names is
        // not checked for existence.
        setAppDirForTesting(tmp.path() + "Missing/Dir");   // need not exist yet
        EXPECT_EQ(getAppDir(), tmp.path() + "Missing/Dir/");
    }
    EXPECT_EQ(getAppDir(), real);
}

// The name is what follows the last '/'. A path ending in '/' gives an empty name, and '\' is an
// ordinary character. A '/' in first place stays part of the name, so "/b.txt" and "/" come back
// whole.
TEST(FileNameOf, Table)
{
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"c:/a/b.txt", "b.txt"}, {"b.txt", "b.txt"}, {"/b.txt", "/b.txt"}, {"c:/a/", ""},
        {"/Data/Report.PDF", "Report.PDF"}, {"a\\b.txt", "a\\b.txt"}, {"", ""}, {"/", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileNameOf(c.path), c.name) << c.path;
}

// Purely textual: repeated slashes collapse, "." parts and a trailing slash go, and ".." removes
// the part before it. At the root ".." stays at "/", while a relative path keeps a leading ".." it
// cannot cancel. A relative path that cancels out entirely becomes ".". Names that merely begin
// with dots, and spaces, are kept as written.
TEST(LexicalPath, Table)
{
    struct Case {
        const char* path;
        const char* spelt;
    };
    const Case cases[] = {
        {"/s", "/s"},           {"/s/", "/s"},         {"/s//", "/s"},
        {"/s/./", "/s"},        {"/s/sub/..", "/s"},   {"//s///t", "/s/t"},
        {"/s/a/../../t", "/t"}, {"/..", "/"},          {"/../s", "/s"},
        {"/", "/"},             {"///", "/"},          {"", ""},
        {"s/./t/", "s/t"},      {".", "."},            {"s/..", "."},
        {"../s", "../s"},       {"a/../../b", "../b"}, {"/s/..x/.y", "/s/..x/.y"},
        {"/a b/ c /", "/a b/ c "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lexicalPath(c.path), c.spelt) << c.path;
}

// copyFile writes exactly the name it is given, leaves an existing target untouched, and ignores
// every failure instead of throwing.
TEST(FileWrappers, CopyKeepsTheNameAndNeverOverwrites)
{
    TempDir tmp;
    tmp.write("Docs/Report.PDF", "report");
    tmp.write("Backup/Existing.txt", "keep me");
    const std::string from = tmp.file("Docs/Report.PDF");

    copyFile(from, tmp.file("Backup/Report.PDF"));
    EXPECT_EQ(readFile(tmp.file("Backup/Report.PDF")), "report");
    // On this case-sensitive file system the lower-case spelling is a different, absent file.
    EXPECT_FALSE(exists(tmp.file("Backup/report.pdf")));

    // The target already exists, so its contents must stay "keep me".
    copyFile(from, tmp.file("Backup/Existing.txt"));
    EXPECT_EQ(readFile(tmp.file("Backup/Existing.txt")), "keep me");

    // Failures are ignored: missing source, missing target directory, empty names.
    EXPECT_NO_THROW(copyFile(tmp.file("Docs/missing"), tmp.file("Backup/x")));
    EXPECT_NO_THROW(copyFile(from, tmp.file("NoSuchDir/x")));
    EXPECT_NO_THROW(copyFile("", ""));
    // None of the failed copies left a partial file under the name.
    EXPECT_FALSE(exists(tmp.file("Backup/x")));
}

// Removing a missing file or tree is silently accepted.
TEST(FileWrappers, RemoveAndRemoveTree)
{
    TempDir tmp;
    tmp.write("Tree/A/b.txt", "b");
    tmp.write("Tree/c.txt", "c");
    tmp.write("single.txt", "s");

    EXPECT_NO_THROW(removeFile(tmp.file("does-not-exist")));
    removeFile(tmp.file("single.txt"));
    EXPECT_FALSE(exists(tmp.file("single.txt")));

    // removeFile removes only a file or an empty directory; a non-empty directory throws a boost
    // filesystem_error and keeps its contents.
    EXPECT_THROW(removeFile(tmp.file("Tree")), fs::filesystem_error);   // not empty
    EXPECT_TRUE(exists(tmp.file("Tree/c.txt")));

    EXPECT_NO_THROW(removeTree(tmp.file("no-such-tree")));
    removeTree(tmp.file("Tree"));
    EXPECT_FALSE(exists(tmp.file("Tree")));
}

// renamePath keeps the letter case of the new name, replaces an existing target file, and throws
// when the source is missing.
TEST(FileWrappers, RenameKeepsCaseAndReplacesATargetFile)
{
    TempDir tmp;
    tmp.write("old/inner.txt", "inner");
    tmp.write("a.txt", "new");
    tmp.write("b.txt", "old");

    renamePath(tmp.file("old"), tmp.file("New Index"));
    EXPECT_TRUE(isDirectory(tmp.file("New Index")));
    EXPECT_FALSE(exists(tmp.file("new index")));
    EXPECT_EQ(readFile(tmp.file("New Index/inner.txt")), "inner");

    // b.txt already exists and is replaced by the contents of a.txt.
    renamePath(tmp.file("a.txt"), tmp.file("b.txt"));
    EXPECT_EQ(readFile(tmp.file("b.txt")), "new");
    EXPECT_FALSE(exists(tmp.file("a.txt")));

    EXPECT_THROW(renamePath(tmp.file("gone"), tmp.file("c.txt")), fs::filesystem_error);
}

// isDirectory is false for a missing path, a regular file and an empty string.
// createDirectoryIfMissing creates one level only and accepts a directory that is already there.
TEST(FileWrappers, IsDirectoryAndCreateDirectory)
{
    TempDir tmp;
    tmp.write("file.txt", "x");
    EXPECT_FALSE(isDirectory(tmp.file("missing")));
    EXPECT_FALSE(isDirectory(tmp.file("file.txt")));
    EXPECT_FALSE(isDirectory(""));
    EXPECT_TRUE(isDirectory(tmp.path()));

    createDirectoryIfMissing(tmp.file("Index"));
    EXPECT_TRUE(isDirectory(tmp.file("Index")));
    EXPECT_FALSE(exists(tmp.file("index")));
    EXPECT_NO_THROW(createDirectoryIfMissing(tmp.file("Index/")));   // already there

    // A regular file already holds this name, so creation throws instead of being skipped.
    EXPECT_THROW(createDirectoryIfMissing(tmp.file("file.txt")), fs::filesystem_error);
    // The parents a and a/b do not exist, and they are not created.
    EXPECT_THROW(createDirectoryIfMissing(tmp.file("a/b/c")), fs::filesystem_error);
}

TEST(FileWrappers, IsDirectoryReportsErrorsOtherThanAMissingPath)
{
    // Errors that hold for root too: a loop of links and a name longer than a file system takes.
    TempDir tmp;
    // LoopA and LoopB point at each other, so resolving either fails with a link loop, not with
    // "not found".
    ASSERT_EQ(::symlink(tmp.file("LoopB").c_str(), tmp.file("LoopA").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("LoopA").c_str(), tmp.file("LoopB").c_str()), 0);
    const std::string tooLong = tmp.file(std::string(300, 'n'));

    // isDirectory reports these errors as exceptions; normalizePath swallows them and only trims
    // the trailing slash.
    for (const std::string& path : {tmp.file("LoopA"), tooLong}) {
        EXPECT_THROW(isDirectory(path), fs::filesystem_error);
        std::string normal = path + "/";
        EXPECT_NO_THROW(normalizePath(normal));
        EXPECT_EQ(normal, path);
    }
}

// fileErrorText gives only the system's message for the error code, without the operation or path
// that what() carries, for boost and std filesystem errors and for system_error. Any other
// exception gives its what() text unchanged.
TEST(FileErrors, TheSystemsReasonInWords)
{
    // Built the way boost::filesystem reports a failed create_directory, with the code in the
    // system category.
    const auto boostError = [](int code) {
        return fs::filesystem_error("boost::filesystem::create_directory", fs::path("/x/history"),
                                    boost::system::error_code(code, boost::system::system_category()));
    };
    const auto stdError = [](int code) {
        return std::filesystem::filesystem_error("cannot create directory", "/x/history",
                                                 std::error_code(code, std::generic_category()));
    };
    const struct {
        std::exception_ptr error;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(boostError(EEXIST)), "File exists"},
        {std::make_exception_ptr(boostError(EACCES)), "Permission denied"},
        {std::make_exception_ptr(boostError(ENOSPC)), "No space left on device"},
        {std::make_exception_ptr(boostError(ENOENT)), "No such file or directory"},
        {std::make_exception_ptr(stdError(EROFS)), "Read-only file system"},
        {std::make_exception_ptr(std::system_error(ENOTDIR, std::generic_category())),
         "Not a directory"},
        {std::make_exception_ptr(std::runtime_error("a reason of our own")), "a reason of our own"},
    };
    // Each error is rethrown and caught as std::exception, so fileErrorText has to recognise the
    // concrete kind from a base reference.
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(fileErrorText(e), c.text) << e.what();
        }
    }

    // A real one: a folder where a file stands.
    TempDir tmp;
    // A regular file named history makes the real create_directory fail with EEXIST.
    tmp.write("history", "a file in the way");
    try {
        createDirectoryIfMissing(tmp.file("history"));
        // ADD_FAILURE records the failure if no exception came, without ending the test.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(fileErrorText(e), "File exists");
    }
}

// With the C library in the "C" locale, UTF-8 names must still be created, normalised, copied,
// dated and removed, and wide paths must convert back to the same UTF-8 bytes.
TEST(FileWrappers, NonAsciiNamesWorkInTheCLocale)
{
    CLocale c("C");
    ASSERT_TRUE(c.ok());
    TempDir tmp;
    const std::string dir = tmp.file("\xc3\x9c" "bersicht");          // "Übersicht"
    createDirectoryIfMissing(dir);
    EXPECT_TRUE(isDirectory(dir));
    std::string normal = dir;
    normalizePath(normal);
    EXPECT_EQ(normal, dir + "/");

    tmp.write("\xc3\x9c" "bersicht/Gr\xc3\xbc\xc3\x9f" "e.txt", "hallo");
    copyFile(dir + "/Gr\xc3\xbc\xc3\x9f" "e.txt", dir + "/Kopie \xc3\xbc.txt");
    EXPECT_EQ(readFile(dir + "/Kopie \xc3\xbc.txt"), "hallo");
    EXPECT_NO_THROW(fileTimeString(utf8ToWide(dir + "/Kopie \xc3\xbc.txt")));

    // Wide paths made elsewhere (the full-text library) convert as UTF-8 as well.
    const fs::path wide(utf8ToWide(dir));
    // The round trip through a wide string gives the original bytes, so no locale-dependent
    // narrowing takes place.
    EXPECT_EQ(wide.string(), dir);
    EXPECT_TRUE(fs::is_directory(wide));

    removeTree(dir);
    EXPECT_FALSE(isDirectory(dir));
}

// Bytes that are not valid UTF-8 in a name are passed through as they are, so such a file can
// still be copied and removed.
TEST(FileWrappers, NamesThatAreNotUtf8StayReachable)
{
    TempDir tmp;
    const std::string name = tmp.write("caf\xe9.txt", "latin-1 name");
    copyFile(name, tmp.file("copy.txt"));
    EXPECT_EQ(readFile(tmp.file("copy.txt")), "latin-1 name");
    removeFile(name);
    EXPECT_FALSE(exists(name));
}

namespace {

// Bytes that no run of a pattern repeats, so that a block copied twice or left out shows.
std::string noiseBytes(size_t size)
{
    // Seeded with the size, so the same size gives the same bytes on every run; the cast keeps the
    // low byte of each 32-bit draw.
    std::mt19937 random(size);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Turns a result into its name so that a failing EXPECT_EQ prints words instead of a number; a
// value outside the listed ones gives "?".
std::string copyResultName(CopyResult result)
{
    switch (result) {
    case CopyResult::Copied: return "Copied";
    case CopyResult::TargetExists: return "TargetExists";
    case CopyResult::SourceMissing: return "SourceMissing";
    case CopyResult::SourceUnreadable: return "SourceUnreadable";
    case CopyResult::TargetUnwritable: return "TargetUnwritable";
    }
    return "?";
}

} // namespace

// Copies must arrive byte for byte when source and target lie on different file systems, in both
// directions. The test is skipped when no second file system can be found.
TEST(FileWrappers, CopiesReachAnotherFileSystemWhole)
{
    std::string why;
    const std::unique_ptr<TempDir> other = tempDirOnAnotherFileSystem(why);
    if (!other)
        GTEST_SKIP() << "no second file system: " << why;
    TempDir tmp;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.txt", ""},
        {"one byte.txt", "x"},
        // Many reads and writes, the last one short.
        {"Large.bin", noiseBytes(8 * 1024 * 1024 + 3)},
        {"twopage.pdf", readFile(QUILLORN_SOURCE_DIR "/tests/data/extract/twopage.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string from = tmp.write(c.name, c.bytes);
        EXPECT_EQ(copyResultName(copyFile(from, other->file(c.name))), "Copied");
        EXPECT_TRUE(holdsBytes(other->file(c.name), c.bytes));
        // And back again, onto the first file system.
        const std::string back = tmp.file(std::string("back ") + c.name);
        EXPECT_EQ(copyResultName(copyFile(other->file(c.name), back)), "Copied");
        EXPECT_TRUE(holdsBytes(back, c.bytes));
    }
    // An empty PDF would mean the fixture could not be read, which would make that case a repeat
    // of the empty file.
    ASSERT_FALSE(cases[3].bytes.empty());
    // Only the copies themselves: no file of a temporary name stays beside them.
    EXPECT_EQ(filesBelow(other->path()).size(), std::size(cases));
    // A second copy finds each file there and leaves it as it is.
    for (const auto& c : cases)
        EXPECT_EQ(copyResultName(copyFile(tmp.file(c.name), other->file(c.name))), "TargetExists");
}

// The child lowers its file-size limit so the copy fails part way, as on a full disk. The copy
// must then report TargetUnwritable and leave nothing behind. The limit exists only in the child,
// so the parent's copy afterwards succeeds.
TEST(FileWrappers, ACopyThatFillsItsDestinationLeavesNothingUnderTheName)
{
    TempDir source, target;
    const std::string bytes = noiseBytes(1024 * 1024 + 5);
    const std::string from = source.write("Report.pdf", bytes);
    const std::string to = target.file("Report.pdf");
    // The destination takes 200 KiB at most: what the child writes beyond fails (EFBIG), as
    // on a disk that fills half-way.
    const platform::ChildOutcome full = platform::runInChild([&] {
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 200 * 1024;
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("setrlimit failed");
        return copyResultName(copyFile(from, to));
    }, std::chrono::seconds(60));
    // The child must have returned its answer rather than ended another way, or the answer means
    // nothing.
    ASSERT_EQ(full.kind, platform::ChildOutcome::Finished);
    EXPECT_EQ(full.answer, "TargetUnwritable");
    EXPECT_FALSE(exists(to));
    // Compares the directory as a whole, so a leftover temporary file would show up here as well.
    EXPECT_TRUE(filesBelow(target.path()).empty());   // nor under a name of its own

    // With the limit lifted, the same copy works.
    EXPECT_EQ(copyResultName(copyFile(from, to)), "Copied");
    EXPECT_TRUE(holdsBytes(to, bytes));
}

// Each case maps one kind of failure to its result, and the snapshot taken before and after shows
// that no case created, changed or removed anything. A directory or a FIFO as the source is
// unreadable. A dangling link, a directory, or the source itself as the target counts as existing.
// A missing parent, a parent that is a file, or a name that is too long makes the target
// unwritable.
TEST(FileWrappers, CopyTellsWhyItMadeNoCopyAndTouchesNothing)
{
    TempDir tmp;
    const std::string from = tmp.write("src/a.txt", "new");
    tmp.write("out/existing.txt", "old");
    tmp.write("out/.keep", "");
    tmp.write("file", "not a folder");
    ASSERT_EQ(::symlink(tmp.file("nowhere").c_str(), tmp.file("out/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(tmp.file("src/pipe").c_str(), 0600), 0);
    const struct {
        std::string from;
        std::string to;
        const char* result;
    } cases[] = {
        {tmp.file("src/missing.txt"), tmp.file("out/x"), "SourceMissing"},
        {tmp.file("file/below"), tmp.file("out/x"), "SourceMissing"},
        {tmp.file("src"), tmp.file("out/x"), "SourceUnreadable"},
        {tmp.file("src/pipe"), tmp.file("out/x"), "SourceUnreadable"},
        {from, tmp.file("out/existing.txt"), "TargetExists"},
        {from, tmp.file("out/dangling"), "TargetExists"},
        {from, tmp.file("out"), "TargetExists"},
        {from, from, "TargetExists"},
        {from, tmp.file("missing/x"), "TargetUnwritable"},
        {from, tmp.file("file/x"), "TargetUnwritable"},
        {from, tmp.file("out/" + std::string(300, 'n')), "TargetUnwritable"},
    };
    const auto before = filesBelow(tmp.path());
    for (const auto& c : cases)
        EXPECT_EQ(copyResultName(copyFile(c.from, c.to)), c.result) << c.from << " to " << c.to;
    EXPECT_EQ(filesBelow(tmp.path()), before);
    struct stat link;
    // lstat examines the link itself, so this checks that it is still a symbolic link and was not
    // replaced or followed.
    ASSERT_EQ(::lstat(tmp.file("out/dangling").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_FALSE(exists(tmp.file("nowhere")));
}

// The copy takes the source's permission bits. The umask is fixed at 022, which clears none of
// 0750; an inherited 077 would have cut the result to 0700. The old mask is put back afterwards.
TEST(FileWrappers, TheCopyKeepsTheSourcesPermissions)
{
    TempDir tmp;
    const std::string from = tmp.write("script.sh", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(from.c_str(), 0750), 0);
    const mode_t mask = ::umask(022);
    EXPECT_EQ(copyResultName(copyFile(from, tmp.file("copy.sh"))), "Copied");
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(tmp.file("copy.sh").c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// After protectStandardStreams, descriptors that were closed are /dev/null, a write to a pipe
// with no reader fails with EPIPE instead of ending the process, and a program started then
// (the desktop's opener, say) finds SIGPIPE at its default, not ignored.
TEST(StandardStreams, ClosedOnesBecomeDevNullAndABrokenPipeOnlyFailsTheWrite)
{
    // Runs in a child, so closing standard descriptors and changing signal dispositions cannot
    // disturb the test runner.
    const platform::ChildOutcome outcome = platform::runInChild(
        [] {
            ::close(STDIN_FILENO);
            ::close(STDERR_FILENO);
            platform::protectStandardStreams();
            std::string answer;
            for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
                char target[256];
                const std::string link = "/proc/self/fd/" + std::to_string(fd);
                // readlink does not write a terminating null, so the string is built from exactly
                // n bytes; a descriptor that is still closed makes it fail and report "closed".
                const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
                answer += (n < 0 ? std::string("closed") : std::string(target, size_t(n))) + "\n";
            }
            int ends[2];
            if (::pipe(ends) != 0)
                return answer + "no pipe";
            ::close(ends[0]);
            const bool refused = ::write(ends[1], "x", 1) < 0 && errno == EPIPE;
            answer += refused ? "EPIPE\n" : "written\n";
            // The started program reads its own dispositions.
            if (FILE* child = ::popen("grep '^SigIgn:' /proc/self/status", "r")) {
                char line[128] = "";
                if (std::fgets(line, sizeof line, child))
                    answer += line;
                ::pclose(child);
            }
            return answer;
        },
        std::chrono::seconds(30));
    // The signal number explains a child that died, for example from SIGPIPE.
    ASSERT_EQ(outcome.kind, platform::ChildOutcome::Finished) << "signal " << outcome.signal;
    std::istringstream lines(outcome.answer);
    std::string stdinTarget, stderrTarget, write, ignored;
    std::getline(lines, stdinTarget);
    std::getline(lines, stderrTarget);
    std::getline(lines, write);
    std::getline(lines, ignored);
    EXPECT_EQ(stdinTarget, "/dev/null");
    EXPECT_EQ(stderrTarget, "/dev/null");
    EXPECT_EQ(write, "EPIPE");
    ASSERT_EQ(ignored.compare(0, 7, "SigIgn:"), 0) << outcome.answer;
    // SigIgn is a hexadecimal mask in which signal n is bit n - 1; SIGPIPE, 13 on Linux, is bit
    // 12.
    const unsigned long long mask = std::strtoull(ignored.c_str() + 7, nullptr, 16);
    EXPECT_EQ((mask >> (SIGPIPE - 1)) & 1, 0u) << ignored;
}

// renameToFreeName returns an errno value rather than throwing. It returns EEXIST when a file, a
// directory or even a dangling link holds the target name, 0 after moving the file, and ENOENT
// once the source is gone. Each of the three ways must behave the same.
TEST(FreeName, EveryWayRenamesOnlyWhenNothingStandsUnderTheName)
{
    const struct {
        platform::FreeNameWay way;
        const char* name;
    } ways[] = {
        {platform::FreeNameWay::Rename, "rename"},
        {platform::FreeNameWay::Link, "link"},
        {platform::FreeNameWay::Claim, "claim"},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        TempDir tmp;
        const std::string from = tmp.write("temporary", "bytes");
        tmp.write("taken", "old");
        tmp.write("folder/inside", "in");
        ASSERT_EQ(::symlink(tmp.file("nowhere").c_str(), tmp.file("dangling").c_str()), 0);
        for (const char* taken : {"taken", "folder", "dangling"})
            EXPECT_EQ(platform::renameToFreeName(from, tmp.file(taken), w.way), EEXIST) << taken;
        EXPECT_EQ(readFile(from), "bytes");
        EXPECT_EQ(readFile(tmp.file("taken")), "old");
        EXPECT_EQ(readFile(tmp.file("folder/inside")), "in");
        // A dangling link as the target must not be followed to create the file it points at.
        EXPECT_FALSE(exists(tmp.file("nowhere")));

        EXPECT_EQ(platform::renameToFreeName(from, tmp.file("free"), w.way), 0);
        EXPECT_EQ(readFile(tmp.file("free")), "bytes");
        EXPECT_FALSE(exists(from));
        // The source was already moved to "free", so this call fails and creates nothing.
        EXPECT_EQ(platform::renameToFreeName(from, tmp.file("other"), w.way), ENOENT);
        EXPECT_FALSE(exists(tmp.file("other")));
    }
}

// With TZ at UTC, local time equals UTC, so the expected strings can be fixed. Times before 1970
// work too, such as -1, one second before the epoch.
TEST(TimeStrings, FileTimesInLocalTime)
{
    TimeZone utc("UTC");
    TempDir tmp;
    const std::string file = tmp.write("Dated.txt", "x");
    struct Case {
        std::time_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {1454284799, "2016-01-31 23:59:59"},
        {1448928000, "2015-12-01 00:00:00"},
        {1457186829, "2016-03-05 14:07:09"},
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        fs::last_write_time(fs::path(file), c.seconds);
        // The file's modification time and the plain number must format to the same text.
        EXPECT_EQ(fileTimeString(utf8ToWide(file)), c.text);
        EXPECT_EQ(timeString(c.seconds), c.text);
    }

    // Unlike the copy wrapper, asking for the time of a missing file throws.
    EXPECT_THROW(fileTimeString(utf8ToWide(tmp.file("gone.txt"))), fs::filesystem_error);
}

TEST(TimeStrings, FollowTheLocalTimeZone)
{
    // In the POSIX form "CET-1" means UTC+1, and summer time runs from the last Sunday in March to
    // the last Sunday in October at 03:00. So 1454284799, which is 2016-01-31 23:59:59 in UTC,
    // reads an hour later.
    TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(timeString(1454284799), "2016-02-01 00:59:59");   // winter: UTC+1
    EXPECT_EQ(timeString(1467331200), "2016-07-01 02:00:00");   // summer: UTC+2
}

// Times whose year cannot be shown with four digits, including the largest and smallest time_t,
// give all zeros instead of a wrong or overflowing date. The two checks after the loop show the
// last second on each side of that range that still formats normally.
TEST(TimeStrings, UnrepresentableTimesGiveTheFixedString)
{
    TimeZone utc("UTC");
    const std::time_t extremes[] = {
        std::numeric_limits<std::time_t>::max(),
        std::numeric_limits<std::time_t>::min(),
        253402300800,    // 10000-01-01: five digits of year
        -62167219201,    // one second before year 0
    };
    for (const std::time_t t : extremes)
        EXPECT_EQ(timeString(t), "0000-00-00 00:00:00") << t;
    EXPECT_EQ(timeString(253402300799), "9999-12-31 23:59:59");
    EXPECT_EQ(timeString(-62167219200), "0000-01-01 00:00:00");
}

TEST(TimeStrings, NowHasTheStoredForm)
{
    // The fixed-width form sorts as text in time order, so comparing strings shows that the clock
    // is past 2020.
    const std::string now = nowString();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << now;
    EXPECT_GE(now, std::string("2020-01-01 00:00:00"));
}

TEST(Sizes, FormatTable)
{
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},               // a tie goes to the even digit
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {2147483648LL, "2.0 GB"},
        {1099511627775LL, "1024.0 GB"},
        {1099511627776LL, "1.0 TB"},
        {std::numeric_limits<int64_t>::max(), "8388608.0 TB"},
        {-1, "-1 Bytes"},
        {-2147483648LL, "-2147483648 Bytes"},
        {std::numeric_limits<int64_t>::min(), "0 Bytes"},   // low 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatSize(c.bytes), c.text) << c.bytes;
}

TEST(Sizes, ParseTable)
{
    struct Case {
        const char* text;
        int64_t bytes;
    };
    // The number is multiplied by 1024 for each unit step and the fraction is cut off: 1.2 KB is
    // 1228.8, giving 1228. A "%" suffix or a bare number gives the number itself. Anything not in
    // that form, or a result that fits no 64-bit count, gives 0.
    const Case cases[] = {
        {"123 Bytes", 123},
        {"-1 Bytes", -1},
        {"1.5 KB", 1536},
        {"1.2 KB", 1228},
        {"2.0 GB", 2147483648LL},
        {"1.0 TB", 1099511627776LL},
        {"9.9 GB", 10630043648LL},       // single precision shows
        {"1024.0 KB", 1048576},
        {"87%", 87},
        {"100%", 100},
        {"42", 42},
        {"1e1 KB", 10240},
        {"-1.5 KB", -1536},
        {".5 KB", 512},
        {"8388608.0 TB", 0},             // 2^63 is no 64-bit count
        {"-8388608.0 TB", std::numeric_limits<int64_t>::min()},
        // Not a size, a percentage or a number.
        {"", 0},
        {"abc", 0},
        {"Bytes", 0},
        {" Bytes", 0},
        {"KB", 0},
        {" KB", 0},
        {"x KB", 0},
        {"1,5 KB", 0},
        {"1.5  KB", 0},
        {"1e30 TB", 0},
        {"1e40 KB", 0},
        {"nan KB", 0},
        {"inf GB", 0},
        {"-inf GB", 0},
        {"0x10 KB", 0},
        {"1e KB", 0},
        {"%", 0},
        {"abc%", 0},
        {"99999999999%", 0},
        {"2147483648 Bytes", 0},
        {"12 Bytes trailing", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseSize(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Sizes, ParseReadsBackWhatFormatWrote)
{
    // The result table sorts by the parsed value: it must follow the byte counts.
    int64_t previous = std::numeric_limits<int64_t>::min();
    // The sequence 1, 10, 37, 118, … grows roughly threefold, reaching every unit up to 2^52.
    // Formatting loses up to one decimal: 1280 reads back as 1228, about 4% low. Hence the 5% plus
    // one byte allowance, and the check that the order of values survives the round trip.
    for (int64_t bytes = 1; bytes < (int64_t(1) << 52); bytes = bytes * 3 + 7) {
        const int64_t parsed = parseSize(formatSize(bytes));
        EXPECT_GE(parsed, previous) << bytes;
        EXPECT_NEAR(static_cast<double>(parsed), static_cast<double>(bytes),
                    static_cast<double>(bytes) * 0.05 + 1)
            << bytes;
        previous = parsed;
    }
}

TEST(Sizes, IgnoreACommaDecimalLocale)
{
    // Under a German locale printf writes a decimal comma, yet formatSize must still write '.' and
    // parseSize must still read only '.'. The test is skipped where the locale is not installed.
    CLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char check[16];
    // Proves that the locale change took effect, or the checks below would show nothing.
    std::snprintf(check, sizeof check, "%3.1f", 1.5);
    ASSERT_STREQ(check, "1,5");   // the locale is in force

    EXPECT_EQ(formatSize(1536), "1.5 KB");
    EXPECT_EQ(formatSize(10630043648LL), "9.9 GB");
    EXPECT_EQ(parseSize("1.5 KB"), 1536);
    EXPECT_EQ(parseSize("1,5 KB"), 0);
    EXPECT_EQ(parseSize(formatSize(2147483648LL)), 2147483648LL);
}

// Only an optional sign and decimal digits, with any number of leading zeros, are accepted, and
// the value must fit an int. Blanks, exponents, separators, hex and overflow give the fallback.
// Most cases use 0 as the fallback, so their 0 is that fallback; the last two show other values
// being returned.
TEST(Numbers, StringToIntIsStrict)
{
    struct Case {
        const char* text;
        int fallback;
        int value;
    };
    const Case cases[] = {
        {"+7", 0, 7},
        {"007", 0, 7},
        {"-0", 0, 0},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, INT_MIN},
        {"00000000000000000000042", 0, 42},
        {" 7", 0, 0},
        {"7 ", 0, 0},
        {"2147483648", 0, 0},
        {"-2147483649", 0, 0},
        {"99999999999999999999999", 0, 0},
        {"1e3", 0, 0},
        {"1,000", 0, 0},
        {"+", 0, 0},
        {"-", 0, 0},
        {"+-1", 0, 0},
        {"0x10", 0, 0},
        {"", 5, 5},
        {"abc", -3, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringToInt(c.text, c.fallback), c.value) << '"' << c.text << '"';
}

// INT_MIN has no positive counterpart in int, and it still prints all its digits; the last check
// reads a number back through stringToInt.
TEST(Numbers, IntToString)
{
    EXPECT_EQ(intToString(-5, ""), "-5");
    EXPECT_EQ(intToString(0, ""), "0");
    EXPECT_EQ(intToString(INT_MAX, ""), "2147483647");
    EXPECT_EQ(intToString(INT_MIN, ""), "-2147483648");
    EXPECT_EQ(stringToInt(intToString(123456, ""), 0), 123456);
}
