// The one module that knows the operating system (Linux here): the executable's path, the
// code pages, sleeping, local time, child processes and the encoding boost::filesystem uses
// for wide paths.
#include "core/platform.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <codecvt>
#include <cstdio>
#include <ctime>
#include <locale>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

std::string executablePath()
{
    // /proc/self/exe has no length limit of its own; grow the buffer until the link fits.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool decodeUtf8(const std::string& bytes, std::wstring& out)
{
    // Strict decoding: overlong forms, surrogates, values above U+10FFFF and cut sequences
    // make the whole text invalid, as the caller then decodes it in the legacy code page.
    out.clear();
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        size_t extra;
        char32_t cp;
        char32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1; cp = lead & 0x1F; minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2; cp = lead & 0x0F; minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3; cp = lead & 0x07; minimum = 0x10000;
        } else {
            out.clear();
            return false;
        }
        if (n - i <= extra) {
            out.clear();
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80) {
                out.clear();
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return true;
}

wchar_t legacyCodePageCharacter(unsigned char byte)
{
    // Windows-1252: Latin-1 but for 0x80..0x9F. The five bytes the code page leaves
    // undefined map to the C1 control of the same value, as Windows itself does.
    static const char16_t k80to9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    return byte >= 0x80 && byte <= 0x9F ? static_cast<wchar_t>(k80to9F[byte - 0x80])
                                        : static_cast<wchar_t>(byte);
}

void decodeLegacyCodePage(const std::string& bytes, std::wstring& out)
{
    out.clear();
    out.reserve(bytes.size());
    for (const char ch : bytes)
        out.push_back(legacyCodePageCharacter(static_cast<unsigned char>(ch)));
}

bool decodeCodePage(const std::string& name, const char* bytes, size_t length, bool truncated,
                    std::wstring& out)
{
    static_assert(sizeof(wchar_t) == 4, "iconv's WCHAR_T is taken for UTF-32 here");
    iconv_t converter = iconv_open("WCHAR_T", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::wstring text;
    // One character per byte fits every encoding but a few that give two characters for
    // one byte; the buffer grows for those.
    text.resize(length + 16);
    size_t written = 0;
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    bool flushed = false;
    while (!flushed) {
        char* to = reinterpret_cast<char*>(&text[written]);
        size_t room = (text.size() - written) * sizeof(wchar_t);
        const size_t roomBefore = room;
        // With the input done, one last call writes what a stateful encoding still holds.
        const bool flushing = inLeft == 0;
        const size_t result = flushing ? iconv(converter, nullptr, nullptr, &to, &room)
                                       : iconv(converter, &in, &inLeft, &to, &room);
        written += (roomBefore - room) / sizeof(wchar_t);
        if (result != static_cast<size_t>(-1)) {
            flushed = flushing;
            continue;
        }
        if (errno == E2BIG) {
            text.resize(text.size() + text.size() / 2 + 16);
        } else if (errno == EINVAL && truncated) {
            inLeft = 0;   // a character cut at the end of what was read
        } else if (inLeft == 0) {
            break;        // the last call failed: what it held is lost
        } else {
            // EILSEQ, or EINVAL: a byte of no character, or a character cut at the end.
            if (written == text.size())
                text.resize(text.size() + 16);
            text[written++] = legacyCodePageCharacter(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    text.resize(written);
    out.swap(text);
    return true;
}

std::string encodeUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string encodeFileName(const std::wstring& text)
{
    // Linux file names are UTF-8 bytes.
    return encodeUtf8(text);
}

void ensureUtf8PathConversion()
{
    // boost::filesystem converts wide paths through its own locale, which by default follows
    // the environment (and fails outright under LANG=C for non-ASCII names). The file system
    // holds UTF-8, so the conversion is fixed to UTF-8 once, before the first path is made.
    static const bool imbued = [] {
        boost::filesystem::path::imbue(
            std::locale(std::locale::classic(), new std::codecvt_utf8<wchar_t>));
        return true;
    }();
    (void)imbued;
}

namespace {

void onBrokenPipe(int) {}

} // namespace

void protectStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open gives the lowest free descriptor, which is fd: those below it are open by now.
        ::open("/dev/null", O_RDWR);
    }
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

void sleepMilliseconds(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void keepFreedMemoryForReuse()
{
    // Where glibc's own adaptation ends up: blocks up to its largest threshold come from the
    // heap, and the heap keeps twice that free before it shrinks.
    const int kLargestHeapBlock = 32 * 1024 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    ::mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapBlock);
}

int64_t entriesChangedAt(const std::string& dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
        return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t fileClockNow()
{
    // File times come from the kernel's coarse clock, which moves in ticks of a few ms.
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return 0;
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool localTime(std::time_t seconds, std::tm& out)
{
    return ::localtime_r(&seconds, &out) != nullptr;
}

namespace {
// Static objects elsewhere (the indexer's extractor) may use paths during static
// initialisation; this sets the conversion up at the latest when this module initialises.
const bool kPathConversionReady = (ensureUtf8PathConversion(), true);
} // namespace

int writeWhole(int fd, const void* bytes, size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;   // a file that takes no byte would keep the loop going for ever
        at += n;
        size -= size_t(n);
    }
    return 0;
}

namespace {

// Reads what a child writes into `fd` until it closes its end, then reaps it; kills it when
// `limit` has passed since `start` by then. Closes `fd`.
ChildOutcome awaitChild(pid_t pid, int fd, std::chrono::steady_clock::time_point start,
                        std::chrono::milliseconds limit)
{
    ChildOutcome outcome;
    const auto deadline = start + limit;
    auto left = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
            .count();
    };
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        const int64_t ms = left();
        if (ms <= 0) {
            timedOut = true;
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<int64_t>(ms, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;   // the child closed its end: it finished or died
        if (outcome.answer.size() < 65536)
            outcome.answer.append(buffer, size_t(n));
    }
    ::close(fd);
    // A child ends right after its output closes, but one that closed it and went on is
    // still held to the limit.
    int status = 0;
    auto pause = std::chrono::microseconds(200);
    while (!timedOut) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            break;   // reaped already (SIGCHLD ignored): its answer tells how it ended
        const int64_t ms = left();
        if (ms <= 0)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::min<std::chrono::microseconds>(
                pause, std::chrono::milliseconds(ms)));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(50));
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.kind = ChildOutcome::TimedOut;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.kind = ChildOutcome::Finished;
    } else {
        outcome.kind = ChildOutcome::Abnormal;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return outcome;
}

} // namespace

ChildOutcome runInChild(const std::function<std::string()>& body, std::chrono::milliseconds limit)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return ChildOutcome();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return ChildOutcome();
    }
    if (pid == 0) {
        // The child only answers through the pipe; _exit leaves the parent's state alone.
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        const std::string answer = body();
        writeWhole(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    return awaitChild(pid, fds[0], start, limit);
}

ChildOutcome runProgram(const std::vector<std::string>& command, std::chrono::milliseconds limit)
{
    if (command.empty())
        return ChildOutcome();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return ChildOutcome();
    // The write end becomes the child's standard output below; one that took the number of a
    // standard stream left closed would be closed or moved by the other actions first.
    if (fds[1] <= STDERR_FILENO) {
        const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fds[1]);
        if (moved < 0) {
            ::close(fds[0]);
            return ChildOutcome();
        }
        fds[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // No other descriptor reaches the child: the full-text library opens its files without
    // O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // The call reports a program that cannot be run as its error, not as a child's exit.
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        return ChildOutcome();
    }
    return awaitChild(pid, fds[0], start, limit);
}

// ---- Copying a file to a name that nothing holds ----------------------------------------------

namespace {

// Bytes read and written at a time. Reading and writing always, rather than trying the
// kernel's copy_file_range first (which another file system refuses), keeps one way: with the
// sync below the two take the same time (bench_copy); without it, the kernel's copy of a
// cached file is about a tenth faster, and smaller chunks lose more.
constexpr size_t kCopyChunk = 256 * 1024;

// Closes a descriptor when it goes out of scope, unless it was closed on purpose before.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // The result of close, which a written file must be checked by: 0 or the error number.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// An error number that says the file system does not know an operation (rather than that the
// operation failed), so that another way may be tried.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// Creates a new file for writing in the folder of `beside` under a temporary name of its own,
// which goes to `name`. -1, with errno set, when none can be made. The name holds the process
// and a counter, so two copies never meet; it is short, so it fits wherever `beside` fits.
int createTemporaryBeside(const std::string& beside, mode_t mode, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    const auto slash = beside.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string()
                                                       : beside.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char own[64];
        std::snprintf(own, sizeof own, ".quillorn-copy-%ld-%u", static_cast<long>(::getpid()),
                      counter++);
        name = dir + own;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;   // a name left by an earlier process of the same number: the next one
    }
    errno = EEXIST;
    return -1;
}

// Every byte of `in` to `out`, from where both stand.
CopyError copyBytes(int in, int out)
{
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {CopyError::Source, errno};
        if (n == 0)
            return {};
        if (const int error = writeWhole(out, buffer.data(), size_t(n)))
            return {CopyError::Target, error};
    }
}

} // namespace

CopyError copyToNewFile(const std::string& from, const std::string& to)
{
    // Only a regular file is opened: opening a pipe waits for a writer, a device may act on it.
    struct stat source;
    if (::stat(from.c_str(), &source) != 0)
        return {CopyError::Source, errno};
    if (!S_ISREG(source.st_mode))
        return {CopyError::Source, EINVAL};
    // Without waiting, should a pipe have taken the name since.
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0)
        return {CopyError::Source, errno};
    if (::fstat(in.get(), &source) != 0)
        return {CopyError::Source, errno};
    if (!S_ISREG(source.st_mode))
        return {CopyError::Source, EINVAL};
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);

    struct stat existing;
    if (::lstat(to.c_str(), &existing) == 0)
        return {CopyError::Target, EEXIST};

    std::string temporary;
    Descriptor out(createTemporaryBeside(to, source.st_mode & 0777, temporary));
    if (out.get() < 0)
        return {CopyError::Target, errno};
    CopyError error = copyBytes(in.get(), out.get());
    // A full disk or a failing device may show only when the data is flushed: sync and close
    // are checked like every write. A file system that cannot sync has nothing to flush.
    if (error.side == CopyError::None && ::fsync(out.get()) != 0 && !unsupported(errno))
        error = {CopyError::Target, errno};
    const int closed = out.close();
    if (error.side == CopyError::None && closed != 0)
        error = {CopyError::Target, closed};
    if (error.side == CopyError::None) {
        if (const int placed = renameToFreeName(temporary, to))
            error = {CopyError::Target, placed};
    }
    if (error.side != CopyError::None)
        ::unlink(temporary.c_str());
    return error;
}

int renameToFreeName(const std::string& from, const std::string& to, FreeNameWay first)
{
    if (first == FreeNameWay::Rename) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (!unsupported(errno))
            return errno;
    }
    if (first != FreeNameWay::Claim) {
        // link never replaces; FAT and some network file systems know no second names.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        if (!unsupported(errno))
            return errno;
    }
    // The claim fails when anything stands under the name; the rename then replaces only the
    // claim. Should the process end between the two, an empty file keeps the name.
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno;
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    const int error = errno;
    ::unlink(to.c_str());
    return error;
}

} // namespace platform
