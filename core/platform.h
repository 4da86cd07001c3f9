// The one module that knows the operating system: executable path, code pages, sleeping,
// local time and child processes. Nothing else in the program calls the system for these.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// Makes the standard streams safe for whatever started the program. Each of descriptors 0, 1
// and 2 that is closed is opened on /dev/null, so that no file the process opens later (an
// index file, a program file, the display's connection) can become one of them and take in
// the diagnostics meant for standard error. And a write to a pipe whose reader has gone fails
// with EPIPE rather than ending the process: SIGPIPE gets a handler that does nothing, not
// SIG_IGN, because a caught signal goes back to its default in every program the process
// starts, and an ignored one would stay ignored there. Meant to run before anything opens a
// file; a descriptor that /dev/null cannot be opened onto stays as it was.
void protectStandardStreams();

void sleepMilliseconds(unsigned ms);

// Sets the C library's allocator up for a short-lived process that allocates and frees large
// buffers again and again (the full-text library's check of an index): memory that is freed
// is kept for the next allocation rather than handed back to the system and faulted in again.
// A process that runs for long gets there by itself, as its allocator adapts to large frees;
// a fresh one would pay for each document anew, several times the work of the check itself.
void keepFreedMemoryForReuse();

// Writes all of `size` bytes to the descriptor, again after a short or interrupted write; 0, or
// the system's error number of the write that failed.
int writeWhole(int fd, const void* bytes, size_t size);

// When the entries of a directory last changed (a name added, removed or renamed), in
// nanoseconds since 1970 (links followed); -1 when it cannot be examined.
int64_t entriesChangedAt(const std::string& dir);
// The time that the file system stamps a change made now with: its clock at the resolution
// it uses, so a change made after this call never carries an earlier time.
int64_t fileClockNow();

// Thread-safe local time; false when the time cannot be represented.
bool localTime(std::time_t seconds, std::tm& out);

// How a child process run by runInChild or runProgram ended.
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

// Runs the program `command[0]` with the arguments after it in a fresh process, which takes
// nothing of this one but its environment: no thread's state (a lock that another thread
// holds), no descriptor but standard input from /dev/null, standard output into a pipe that
// this call reads (at most 64 KiB are kept as `answer`) and standard error to /dev/null, and
// every signal at its default action, none blocked. Waits at most `limit` and kills it then.
// Finished only when it exits with status 0; NotStarted when there is no command, or the
// system gives no process or cannot run the program.
ChildOutcome runProgram(const std::vector<std::string>& command, std::chrono::milliseconds limit);

// ---- Copying a file to a name that nothing holds ----------------------------------------------

// Why copyToNewFile made no copy: which side failed, with the system's error number.
struct CopyError {
    enum Side {
        None,     // copied
        Source,   // `code` ENOENT or ENOTDIR: nothing under the name; EINVAL: not a regular file
        Target    // `code` EEXIST: something stands under the name
    };
    Side side = None;
    int code = 0;
};

// Copies the regular file `from` (links followed) to the new name `to` by reading and writing,
// which works between any two file systems. The bytes go to a file of a temporary name in the
// folder of `to`, which is written whole, synced and closed, each step checked, before it takes
// the name `to` without replacing anything. So a copy that fails leaves nothing under `to`,
// and whatever stands under `to` is never touched. The new file has the permission bits of
// `from` (less the umask).
CopyError copyToNewFile(const std::string& from, const std::string& to);

// The ways renameToFreeName gives a file its new name, tried in this order from the first one
// asked for, each when the file system knows none of those before it.
enum class FreeNameWay {
    Rename,   // a rename that refuses to replace (renameat2 with RENAME_NOREPLACE)
    Link,     // a second name (link), then the old one taken away
    Claim     // the name claimed by creating an empty file there, then a rename over the claim
};

// Renames the file `from` to `to` within one file system when nothing (not even a dangling
// link) stands under `to`. Returns 0, or the system's error number: EEXIST when something
// stands there, and both names are then left as they were. `first` is for tests.
int renameToFreeName(const std::string& from, const std::string& to,
                     FreeNameWay first = FreeNameWay::Rename);

} // namespace platform
