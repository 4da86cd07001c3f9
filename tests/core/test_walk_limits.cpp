// What the walk of an update leaves out, as the README and the help page say: file names that
// are not valid UTF-8 (told on the standard error stream) and paths longer than the system's
// limit of 4,096 bytes (told nowhere). The update completes and takes every other file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include <lucene++/LuceneHeaders.h>

#include "core/indexmanager.h"
#include "core/stdstr.h"
#include "tests/support/testdir.h"

namespace {

// A chain of folders below `root`, each named by 200 'd's, deep enough that the path of the
// last one is longer than PATH_MAX. Made and taken down by descriptors, as no path call
// reaches it. The folders from `fileAt` down each hold one file.
class DeepChain {
public:
    DeepChain(const std::string& root, int depth) : root_(root), depth_(depth)
    {
        int at = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < depth && at >= 0; ++level) {
            ::mkdirat(at, kName.c_str(), 0700);
            const int next = ::openat(at, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int file = ::openat(next, "note.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (file >= 0) {
                const std::string text = "deepword";
                made_ = ::write(file, text.data(), text.size()) == ssize_t(text.size());
                ::close(file);
            }
            ::close(at);
            at = next;
        }
        if (at >= 0)
            ::close(at);
    }
    ~DeepChain() { takeDown(root_, depth_); }
    bool made() const { return made_; }
    // The path of the note in the folder at `level` (1 is the first folder below the root).
    std::string notePath(int level) const
    {
        std::string path = root_;
        for (int i = 0; i < level; ++i)
            path += kName + "/";
        return path + "note.txt";
    }

private:
    static void takeDown(const std::string& root, int depth)
    {
        std::vector<int> fds = {::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (int level = 0; level < depth && fds.back() >= 0; ++level)
            fds.push_back(::openat(fds.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (size_t i = fds.size() - 1; i > 0; --i) {
            if (fds[i] >= 0) {
                ::unlinkat(fds[i], "note.txt", 0);
                ::close(fds[i]);
            }
            ::unlinkat(fds[i - 1], kName.c_str(), AT_REMOVEDIR);
        }
        if (fds[0] >= 0)
            ::close(fds[0]);
    }

    static inline const std::string kName = std::string(200, 'd');
    std::string root_;
    int depth_;
    bool made_ = false;
};

std::set<std::string> storedPaths(const std::string& dir)
{
    using namespace Lucene;
    IndexReaderPtr reader = IndexReader::open(FSDirectory::open(utf8ToWide(dir)), true);
    std::set<std::string> paths;
    for (int32_t i = 0; i < reader->maxDoc(); ++i)
        if (!reader->isDeleted(i))
            paths.insert(wideToUtf8(reader->document(i)->get(L"path")));
    reader->close();
    return paths;
}

} // namespace

TEST(WalkLimits, NamesThatAreNotUtf8AndPathsBeyondTheSystemsLimitAreLeftOut)
{
    TempDir app, sources, store;
    AppDirScope scope(app.path());
    const std::string plain = sources.write("plain.txt", "plainword");
    sources.write("caf\xe9.txt", "latin word");
    const int depth = 25;   // 25 * 201 bytes: far beyond PATH_MAX
    const DeepChain chain(sources.path(), depth);
    ASSERT_TRUE(chain.made());

    std::set<std::string> reachable = {plain};
    std::set<std::string> tooLong;
    for (int level = 1; level <= depth; ++level)
        (chain.notePath(level).size() < PATH_MAX ? reachable : tooLong)
            .insert(chain.notePath(level));
    ASSERT_FALSE(tooLong.empty());

    CIndexManager catalogue;
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {sources.path()};
    ASSERT_EQ(CatalogueOk, catalogue.createIndex("limits", record));
    std::vector<UpdateItem> events;
    ::testing::internal::CaptureStderr();
    catalogue.updateIndex("limits", [&](const UpdateItem& item) { events.push_back(item); });
    const std::string errors = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(events.empty());
    EXPECT_EQ(UpdateComplete, events.back().updateType);
    EXPECT_EQ(storedPaths(store.path() + "limits"), reachable);
    const std::string folder = sources.path().substr(0, sources.path().size() - 1);
    EXPECT_EQ(errors, "Skipped a file name that is not valid UTF-8 in " + folder + "\n");
}
