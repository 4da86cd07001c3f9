// Temporary directories for tests, and the application-directory seam bound to a scope.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

// A fresh, unique directory under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    // The same under another existing directory.
    explicit TempDir(const std::string& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory, ending in '/'.
    const std::string& path() const { return path_; }
    // path() + name.
    std::string file(const std::string& name) const { return path_ + name; }
    // Writes bytes to path() + name, creating parent directories; returns the full path.
    std::string write(const std::string& name, const std::string& bytes) const;
    // Writes bytes to any path, replacing the file and creating parent directories.
    static void writeFile(const std::string& path, const std::string& bytes);

private:
    std::string path_;
};

// The whole contents of a file ("" when it cannot be read).
std::string readBytes(const std::string& path);
// A fresh directory on another file system than TempDir's: under /dev/shm, a tmpfs on most
// machines. Null, with the reason in `why`, where there is none.
std::unique_ptr<TempDir> tempDirOnAnotherFileSystem(std::string& why);
// Whether the file holds exactly `bytes`; else says how it differs (sizes, first differing
// offset) without printing the bytes themselves.
::testing::AssertionResult holdsBytes(const std::string& path, const std::string& bytes);
// Whether anything (a file, directory, link, even a dangling one) stands under the path.
bool exists(const std::string& path);
// Every regular file below a directory (links not followed) with its bytes, by its path
// relative to the directory: a picture of the disk to compare before and after.
std::map<std::string, std::string> filesBelow(const std::string& dir);
// A golden file of tests/data/golden/.
std::string golden(const std::string& name);

// While alive, getAppDir() returns dir; afterwards the real executable's directory again.
class AppDirScope {
public:
    explicit AppDirScope(const std::string& dir);
    ~AppDirScope();
    AppDirScope(const AppDirScope&) = delete;
    AppDirScope& operator=(const AppDirScope&) = delete;
};
