// The one module that knows the operating system: executable path, code pages, sleeping,
// local time and child processes. Nothing else in the program calls the system for these.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace platform {

// Whether path names are compared without regard to ASCII letter case (a Windows build).
// On Linux this is false: paths keep their case and '\' is an ordinary character.
constexpr bool kCaseInsensitivePaths = false;

// Full path of the running executable in the narrow file-name encoding; "" on failure.
std::string executablePath();

// Code pages. Each returns false when the input is not valid in the source encoding.
bool decodeUtf8(const std::string& bytes, std::wstring& out);
void decodeLegacyCodePage(const std::string& bytes, std::wstring& out);   // Windows-1252
wchar_t legacyCodePageCharacter(unsigned char byte);                     // one byte of it
// Bytes in the encoding `name` (as iconv names it) to wide text; false, with `out` untouched,
// when the system knows no such encoding. A byte the encoding lacks becomes its legacy
// code-page character, as does a character cut at the end, unless `truncated` (the bytes
// are the start of a longer text): that character is then dropped.
bool decodeCodePage(const std::string& name, const char* bytes, size_t length, bool truncated,
                    std::wstring& out);
std::string encodeFileName(const std::wstring& text);                    // UTF-8 here
// Wide text to UTF-8; a wide character that is no Unicode scalar value becomes U+FFFD.
std::string encodeUtf8(const std::wstring& text);

// Makes boost::filesystem convert wide paths as UTF-8 whatever the process locale (LANG=C
// included). Runs once; also runs during static initialisation of this module. Call it
// before building a boost path from wide text in code that may run that early.
void ensureUtf8PathConversion();

void sleepMilliseconds(unsigned ms);

// When the entries of a directory last changed (a name added, removed or renamed), in
// nanoseconds since 1970 (links followed); -1 when it cannot be examined.
int64_t entriesChangedAt(const std::string& dir);
// The time that the file system stamps a change made now with: its clock at the resolution
// it uses, so a change made after this call never carries an earlier time.
int64_t fileClockNow();

// Thread-safe local time; false when the time cannot be represented.
bool localTime(std::time_t seconds, std::tm& out);

// How a child process run by runInChild ended.
struct ChildOutcome {
    enum Kind {
        NotStarted,   // the system gave no process
        Finished,     // the body returned; `answer` is what it returned
        TimedOut,     // killed at the time limit
        Abnormal      // ended by a signal (`signal`) or without finishing its answer
    };
    Kind kind = NotStarted;
    int signal = 0;
    std::string answer;
};

// Runs `body` in a child process that is a copy of this one, with its standard output and
// error sent to /dev/null, so that a crash or hang inside it ends only the child; waits at most
// `limit` and kills it then. Meant for a library call that may crash on hostile data: the child
// shares nothing with the caller but the answer (at most 64 KiB are kept).
ChildOutcome runInChild(const std::function<std::string()>& body, std::chrono::milliseconds limit);

} // namespace platform
