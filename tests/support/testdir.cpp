// Temporary test directories and the application-directory scope.
#include "testdir.h"

#include "core/fileutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <stdexcept>
#include <vector>

namespace stdfs = std::filesystem;

// The default constructor delegates, so every TempDir goes through the same mkdtemp path under a
// parent directory.
TempDir::TempDir() : TempDir("/tmp")
{
}

TempDir::TempDir(const std::string& parent)
{
    // mkdtemp needs the pattern to end in exactly six X's, which it replaces with unique
    // characters while creating the directory.
    std::string pattern = parent + "/quillorn-test-XXXXXX";
    // mkdtemp rewrites its argument in place, so the pattern is copied into a writable buffer with
    // its own terminating NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary directory");
    // The trailing '/' lets path() + name and write() join a file name with no separator of their
    // own.
    path_ = std::string(buffer.data()) + "/";
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind without a report.
    std::error_code ec;
    stdfs::remove_all(stdfs::path(path_), ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    writeFile(path_ + name, bytes);
    return path_ + name;
}

void TempDir::writeFile(const std::string& path, const std::string& bytes)
{
    const stdfs::path full = stdfs::path(path);
    // A bare file name has no parent path, so nothing is created for it.
    if (full.has_parent_path())
        stdfs::create_directories(full.parent_path());
    // binary keeps the bytes unchanged, and trunc makes a shorter write replace a longer earlier
    // file entirely.
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through the write, so this one check covers both
    // an open failure and a write failure.
    if (!out)
        throw std::runtime_error("cannot write " + full.string());
}

AppDirScope::AppDirScope(const std::string& dir)
{
    setAppDirForTesting(dir);
}

AppDirScope::~AppDirScope()
{
    // Clearing to "" ends the override; scopes do not nest, since an inner scope's end clears the
    // outer one's directory too.
    setAppDirForTesting("");
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // When the file cannot be opened nothing is inserted, and the result is "".
    out << in.rdbuf();
    return out.str();
}

std::unique_ptr<TempDir> tempDirOnAnotherFileSystem(std::string& why)
{
    const char* const other = "/dev/shm";
    struct stat here, there;
    // Both stats must succeed and /dev/shm must be a directory before the device numbers are
    // compared.
    if (::stat("/tmp", &here) != 0 || ::stat(other, &there) != 0 || !S_ISDIR(there.st_mode)) {
        why = std::string(other) + " is missing";
        return nullptr;
    }
    // Equal device numbers mean the same file system, so a directory there would not be on another
    // one.
    if (here.st_dev == there.st_dev) {
        why = std::string(other) + " is on the same file system as /tmp";
        return nullptr;
    }
    try {
        // The TempDir constructor throws when mkdtemp fails, for instance on an unwritable
        // /dev/shm; that failure becomes a null result with its reason.
        return std::make_unique<TempDir>(other);
    } catch (const std::exception& e) {
        why = e.what() + std::string(" under ") + other;
        return nullptr;
    }
}

::testing::AssertionResult holdsBytes(const std::string& path, const std::string& bytes)
{
    if (!exists(path))
        return ::testing::AssertionFailure() << "nothing under " << path;
    const std::string held = readBytes(path);
    if (held == bytes)
        return ::testing::AssertionSuccess();
    // at ends at the first differing offset: "abcd" against "abxd" gives 2; when one is a prefix
    // of the other it is the shorter size.
    size_t at = 0;
    while (at < held.size() && at < bytes.size() && held[at] == bytes[at])
        ++at;
    return ::testing::AssertionFailure() << path << " holds " << held.size() << " bytes, not "
                                         << bytes.size() << "; they differ from offset " << at;
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> filesBelow(const std::string& dir)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    // The error_code forms stop the walk at the first error instead of throwing, keeping what was
    // collected so far.
    for (stdfs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        // is_regular_file follows links, so the is_symlink test is what leaves out links to
        // regular files; the key is the path with dir's length cut off, so dir is expected to end
        // in '/'.
        if (it->is_regular_file(statError) && !it->is_symlink(statError))
            files[it->path().string().substr(dir.size())] = readBytes(it->path().string());
    }
    return files;
}

std::string golden(const std::string& name)
{
    // The path starts from QUILLORN_SOURCE_DIR, not the working directory; a missing golden file
    // reads as "".
    return readBytes(std::string(QUILLORN_SOURCE_DIR) + "/tests/data/golden/" + name);
}
