// Paths in their normalised form, the executable's directory, thin file-system wrappers over
// UTF-8 path strings, time strings, size strings and decimal conversions.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>

// Normalises in place: no trailing '/' except for "/", one trailing '/' when the path names an
// existing directory (links followed). Where the file system ignores letter case (not on
// Linux) '\' also becomes '/' and ASCII letters are lower-cased. Never fails.
void normalizePath(std::string& path);

// The executable's directory, normalised, ending in '/'. Safe during static initialisation.
std::string getAppDir();

// Test seam: while set (non-empty), getAppDir returns this directory (normalised, with '/').
// An empty string returns to the real executable's directory.
void setAppDirForTesting(const std::string& dir);

// The text after the last '/' (the whole path when it has none or only a leading one).
std::string fileNameOf(const std::string& path);

// The path spelt one way, by its text alone: repeated '/' made one, "." taken out, ".." taking
// out the name before it (or nothing at the root), no trailing '/' except for "/". Links are
// not resolved. A relative path stays relative ("." when nothing is left); "" stays "".
std::string lexicalPath(const std::string& path);

// What copyFile did.
enum class CopyResult {
    Copied,
    TargetExists,       // something stands under the target's name: it is left untouched
    SourceMissing,      // no file under the source's name
    SourceUnreadable,   // not a regular file (a directory, a pipe, a device), or not readable
    TargetUnwritable    // the target could not be created or written
};

// File-system wrappers over UTF-8 path strings (each read up to its first NUL). Errors reach
// the caller as boost::filesystem::filesystem_error, except copyFile, which never throws,
// never overwrites an existing target and says why a copy was not made. copyFile copies to
// any file system, and a copy that fails leaves nothing under the target's name. Names keep
// their letter case on Linux.
bool isDirectory(std::string path);
void createDirectoryIfMissing(std::string path);
CopyResult copyFile(std::string from, std::string to);
void removeFile(std::string path);
void removeTree(std::string path);
void renamePath(std::string from, std::string to);

// What went wrong, in words a user can read: for an error of the file system (a
// boost::filesystem or std::filesystem error, any system_error) the system's reason alone
// ("File exists", "Permission denied"), without the library's function name or the paths it
// names; for any other error its own text.
std::string fileErrorText(const std::exception& error);

// "YYYY-MM-DD hh:mm:ss" in local time. fileTimeString raises filesystem_error when the file's
// time cannot be read; a time the C library cannot represent gives "0000-00-00 00:00:00".
std::string fileTimeString(std::wstring path);
std::string nowString();
std::string timeString(std::time_t seconds);

// "%d Bytes", "%3.1f KB" ... "%3.1f TB", in the C locale whatever the user's locale.
std::string formatSize(int64_t bytes);
// Inverse of formatSize, also "87%" and plain numbers; 0 for anything else. Never throws.
int64_t parseSize(const std::string& text);
// The same reading, saying whether the text is one of those forms (value 0 when it is not).
bool readSize(const std::string& text, int64_t& value);

// Strict 32-bit decimal conversions.
int stringToInt(const std::string& text, int fallback);
std::string intToString(int value, const std::string& fallback);
