// The checked index directory: outputs that write with the system's calls and turn every
// refused write, seek, fsync or close into the library's IOException.
#include "core/indexdirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <lucene++/BufferedIndexOutput.h>

#include "core/platform.h"
#include "core/stdstr.h"

using namespace Lucene;

struct WriteFailures::State {
    std::mutex mutex;
    std::string first;
    std::atomic<bool> any{false};   // read without the lock, at every entry of a walk
};

WriteFailures::WriteFailures() : state_(std::make_shared<State>()) {}

void WriteFailures::note(const std::string& reason) const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->any) {
        state_->first = reason;
        state_->any = true;
    }
}

bool WriteFailures::any() const
{
    return state_->any.load();
}

std::string WriteFailures::first() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->first;
}

std::string systemReason(int error)
{
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : "error " + std::to_string(error);
}

namespace {

std::atomic<uint64_t> gOperations(0);
std::atomic<uint64_t> gFailAt(0);
std::atomic<int> gFailError(0);

// Counts one writing system call; true, with the error to give, when the test seam wants it
// to fail.
bool injectedFailure(int& error)
{
    const uint64_t n = ++gOperations;
    const uint64_t failAt = gFailAt.load();
    if (failAt == 0 || n != failAt)
        return false;
    error = gFailError.load();
    return true;
}

int checkedOpen(const std::string& path, int flags)
{
    int error = 0;
    if (injectedFailure(error)) {
        errno = error;
        return -1;
    }
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// 0, or the error of the close. The descriptor is let go of either way.
int checkedClose(int fd)
{
    int error = 0;
    const bool injected = injectedFailure(error);
    // A close interrupted by a signal has let go of the descriptor on Linux: never again.
    if (::close(fd) != 0 && errno != EINTR && !injected)
        error = errno;
    return error;
}

[[noreturn]] void throwFailure(const WriteFailures& failures, const std::string& file, int error)
{
    const std::string reason = systemReason(error);
    failures.note(reason);
    boost::throw_exception(IOException(utf8ToWide(file + ": " + reason)));
}

// One index file being written. Once one of its calls has failed the file is not written
// further: what stands in it is unknown, and only closing it is left.
class CheckedIndexOutput : public BufferedIndexOutput {
public:
    CheckedIndexOutput(int fd, const std::string& path, const std::string& name,
                       const WriteFailures& failures)
        : fd_(fd), path_(path), name_(name), failures_(failures)
    {
    }

    ~CheckedIndexOutput() override
    {
        if (fd_ >= 0)
            letGo();   // abandoned after an error: nothing more to say
    }

    LUCENE_CLASS(CheckedIndexOutput);

    using BufferedIndexOutput::flushBuffer;

    void flushBuffer(const uint8_t* b, int32_t offset, int32_t length) override
    {
        ensureWritable();
        int error = 0;
        if (!injectedFailure(error))
            error = platform::writeWhole(fd_, b + offset, length > 0 ? size_t(length) : 0);
        if (error != 0)
            fail(error);
    }

    void seek(int64_t pos) override
    {
        BufferedIndexOutput::seek(pos);   // writes out what is buffered first
        int error = 0;
        if (injectedFailure(error))
            fail(error);
        if (::lseek(fd_, off_t(pos), SEEK_SET) < 0)
            fail(errno);
    }

    int64_t length() override
    {
        ensureWritable();
        struct stat st;
        if (::fstat(fd_, &st) != 0)
            fail(errno);
        return int64_t(st.st_size);
    }

    void close() override
    {
        if (fd_ < 0)
            return;
        if (!failed_) {
            try {
                BufferedIndexOutput::close();   // writes out what is buffered
            } catch (...) {
                letGo();
                throw;
            }
        }
        const int error = letGo();
        if (error != 0 && !failed_)
            fail(error);
    }

private:
    void ensureWritable()
    {
        if (failed_ || fd_ < 0)
            boost::throw_exception(IOException(utf8ToWide(name_ + ": an earlier write failed")));
    }

    [[noreturn]] void fail(int error)
    {
        failed_ = true;
        throwFailure(failures_, name_, error);
    }

    int letGo()
    {
        const int error = checkedClose(fd_);
        fd_ = -1;
        // The library lets a failed write of segments.gen pass, since it only helps to find
        // the newest commit; but a cut one makes every later opening of the index read it
        // again and again for a while before it gives up. Without it the listing serves.
        if ((failed_ || error != 0) && name_ == "segments.gen")
            ::unlink(path_.c_str());
        return error;
    }

    int fd_;
    const std::string path_;
    const std::string name_;
    WriteFailures failures_;
    bool failed_ = false;
};

} // namespace

CheckedFSDirectory::CheckedFSDirectory(const String& path) : SimpleFSDirectory(path) {}

CheckedFSDirectory::~CheckedFSDirectory() {}

IndexOutputPtr CheckedFSDirectory::createOutput(const String& name)
{
    initOutput(name);   // makes the directory when needed and takes out an older file
    const std::string file = wideToUtf8(name);
    const std::string path = pathOf(file);
    const int fd = checkedOpen(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        throwFailure(failures_, file, errno);
    return newLucene<CheckedIndexOutput>(fd, path, file, failures_);
}

void CheckedFSDirectory::sync(const String& name)
{
    ensureOpen();
    const std::string file = wideToUtf8(name);
    int error = 0;
    const int fd = checkedOpen(pathOf(file), O_RDONLY);
    if (fd < 0) {
        error = errno;
    } else {
        if (!injectedFailure(error) && ::fsync(fd) != 0)
            error = errno;
        const int closeError = checkedClose(fd);
        if (error == 0)
            error = closeError;
    }
    if (error == 0)
        return;
    // The library answers a failed sync of its commit file by deleting that file and then,
    // taking the commit for made all the same, the commit before it: no index would be left.
    // That failure is only kept, so that the caller ends as failed with the commit in place,
    // written whole though perhaps not yet on the disk itself.
    if (file.compare(0, 8, "segments") == 0) {
        failures_.note(systemReason(error));
        return;
    }
    throwFailure(failures_, file, error);
}

std::string CheckedFSDirectory::pathOf(const std::string& file) const
{
    return wideToUtf8(directory) + '/' + file;
}

void CheckedFSDirectory::failOperationForTesting(uint64_t n, int error)
{
    gFailError = error;
    gOperations = 0;
    gFailAt = n;
}

uint64_t CheckedFSDirectory::operationsForTesting()
{
    return gOperations.load();
}

CheckedFSDirectoryPtr openIndexDirectory(const std::string& path)
{
    return newLucene<CheckedFSDirectory>(utf8ToWide(path));
}
