// A process killed in the middle of an update's walk: the catalogue file stays whole, the
// full-text index opens at its last commit, and the next update brings it up to date.
#include "core/indexmanager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <lucene++/CheckIndex.h>
#include <lucene++/LuceneHeaders.h>
#include <tinyxml.h>

#include "core/fileutil.h"
#include "core/platform.h"
#include "core/stdstr.h"
#include "tests/support/testdir.h"
#include "tests/support/testindex.h"

extern char** environ;

namespace {

const char* const kChildVariable = "QUILLORN_KILLED_UPDATE_APPDIR";
const char* const kIndexName = "durable";
const char* const kWalkingMarker = "child-is-walking";

// Text of about 35 KB with many distinct words, so that the writer has flushed segments of
// its own (not yet committed) by the time the child is killed.
std::string bulkText(int seed)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "w" + std::to_string(seed) + "x" + std::to_string(i) + ' ';
    return text;
}

size_t fileCount(const std::string& dir)
{
    size_t count = 0;
    for (boost::filesystem::directory_iterator it(dir), end; it != end; ++it)
        ++count;
    return count;
}

} // namespace

// Runs only as the child of KilledUpdateLeavesAUsableIndex: updates until it is killed.
TEST(UpdateDurability, ChildUpdatesUntilKilled)
{
    const char* appDir = std::getenv(kChildVariable);
    if (appDir == nullptr)
        GTEST_SKIP() << "runs only as the child of KilledUpdateLeavesAUsableIndex";
    AppDirScope scope(appDir);
    CIndexManager manager;
    int found = 0;
    manager.updateIndex(kIndexName, [&](const UpdateItem& item) {
        if (item.updateType == UpdateFile && ++found == 100)
            std::ofstream(std::string(appDir) + kWalkingMarker) << "walking";
    });
    // Reaching this point means the parent did not kill in time; it reports the failure.
}

TEST(UpdateDurability, KilledUpdateLeavesAUsableIndex)
{
    if (std::getenv(kChildVariable) != nullptr)
        GTEST_SKIP() << "the child runs only its own test";
    TempDir app, sources, store;
    AppDirScope scope(app.path());
    CIndexManager manager;
    const std::string indexDir = store.path() + kIndexName;

    for (int i = 0; i < 20; ++i)
        sources.write("first/f" + std::to_string(i) + ".txt", "committed text " + std::to_string(i));
    IndexRecord record;
    record.location = store.path();
    record.sourceDirs = {sources.path()};
    ASSERT_EQ(CatalogueOk, manager.createIndex(kIndexName, record));
    manager.updateIndex(kIndexName, [](const UpdateItem&) {});
    ASSERT_EQ(20, documentCount(indexDir));
    const size_t committedFiles = fileCount(indexDir);

    const int added = 160;
    for (int i = 0; i < added; ++i)
        sources.write("second/d" + std::to_string(i % 7) + "/g" + std::to_string(i) + ".txt",
                      bulkText(i));

    // The child is this test program itself, running only the child test.
    const std::string exe = platform::executablePath();
    const std::string filter = "--gtest_filter=UpdateDurability.ChildUpdatesUntilKilled";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + app.path());
    std::vector<char*> envp, argv = {const_cast<char*>(exe.c_str()),
                                     const_cast<char*>(filter.c_str()), nullptr};
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(0, ::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()));

    const std::string marker = app.path() + kWalkingMarker;
    bool walking = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!walking && std::chrono::steady_clock::now() < deadline) {
        walking = boost::filesystem::exists(marker);
        if (!walking && ::waitpid(child, &status, WNOHANG) == child) {
            child = 0;   // ended on its own
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (child != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(walking) << "the child never reached the middle of its walk";
    ASSERT_TRUE(WIFSIGNALED(status));

    // "index.xml" loads whole and still holds the index.
    TiXmlDocument catalogue;
    ASSERT_TRUE(catalogue.LoadFile((app.path() + "index.xml").c_str()));
    CIndexManager reloaded;
    EXPECT_EQ(std::vector<std::string>{kIndexName}, reloaded.getIndexNames());
    EXPECT_EQ(20, reloaded.getIndexRecord(kIndexName).file_indexed);

    // The child had written segments of its own that no commit names.
    EXPECT_GT(fileCount(indexDir), committedFiles);
    // The full-text index is clean and at its last commit.
    Lucene::CheckIndexPtr check =
        Lucene::newLucene<Lucene::CheckIndex>(Lucene::FSDirectory::open(utf8ToWide(indexDir)));
    EXPECT_TRUE(check->checkIndex()->clean);
    EXPECT_EQ(20, documentCount(indexDir));

    // The next update brings it up to date.
    std::vector<UpdateItem> events;
    ::testing::internal::CaptureStderr();
    reloaded.updateIndex(kIndexName, [&](const UpdateItem& item) { events.push_back(item); });
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("", errors);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(UpdateComplete, events.back().updateType);
    EXPECT_EQ(20 + added, documentCount(indexDir));
    EXPECT_EQ(20 + added, reloaded.getIndexRecord(kIndexName).file_indexed);
}
