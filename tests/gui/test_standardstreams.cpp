// The real program started as scripts and launchers start it: with its standard error on a pipe
// whose reader has gone (`quillorn 2>&1 | head`), or with descriptors 0-2 closed. Neither stops
// it or its update, and nothing meant for standard error lands in a file of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/indexcheck.h"
#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/realprogram.h"
#include "tests/support/testindex.h"

namespace {

// The line the walk writes to standard error for the file below whose name is not UTF-8.
const char kSkipLine[] = "Skipped a file name that is not valid UTF-8";

// A program folder of its own with an index "streams" that has not been updated yet, over a
// tree whose update writes a line to standard error half-way.
class StandardStreams : public ::testing::Test {
protected:
    static constexpr int kFiles = 40;

    void SetUp() override
    {
        copyProgramInto(app.path());
        for (int i = 0; i < kFiles; ++i)
            docs.write("note" + std::to_string(i) + ".txt", "quarterly figures, note " +
                                                                std::to_string(i) + "\n");
        docs.write("b/caf\xe9.txt", "a name in Latin-1");
        IndexRecord record;
        record.location = store.path();
        record.sourceDirs = {docs.path()};
        ASSERT_EQ(CIndexManager::getInstance()->createIndex("streams", record), CatalogueOk);
    }

    std::string indexDir() const { return store.path() + "streams/"; }

    GuiAppDir app;
    TempDir docs;
    TempDir store;
};

}  // namespace

TEST_F(StandardStreams, AReaderlessPipeNeitherStopsTheProgramNorItsUpdate)
{
    // Standard output and error on a pipe whose reader is gone: every write there fails.
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    const StreamSetup toPipe{StreamSetup::Descriptor, pipeEnds[1]};
    // Qt keeps quiet, so that the first line the program writes is the walk's, in the middle
    // of the update.
    TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    const ProgramRun run = runDriven(
        app.path(), {"update\tstreams", "search\tstreams\tquarterly"},
        {{"XDG_RUNTIME_DIR", runtime.path()}, {"QT_LOGGING_RULES", "default.warning=false"}},
        {{{}, toPipe, toPipe}});
    ::close(pipeEnds[1]);

    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.transcript();
    EXPECT_EQ(run.signal, 0) << run.transcript();
    EXPECT_EQ(run.exitCode, 0) << run.transcript();
    EXPECT_EQ(run.of("update"), (std::vector<DriverLine>{{"Indexing complete", std::to_string(kFiles)}}))
        << run.transcript();
    EXPECT_EQ(run.of("message"), std::vector<DriverLine>()) << run.transcript();
    EXPECT_EQ(documentCount(indexDir()), kFiles);
    EXPECT_FALSE(exists(indexDir() + "write.lock"));
    EXPECT_TRUE(IndexCheck::checkDirectory(indexDir()).intact());
    ASSERT_EQ(run.of("search").size(), 1u) << run.transcript();
    EXPECT_EQ(run.of("search")[0].at(1), std::to_string(kFiles));
}

TEST_F(StandardStreams, DescriptorsClosedAtStartAreDevNullAndNoFileTakesThem)
{
    const StreamSetup closed{StreamSetup::Closed, -1};
    const ProgramRun run =
        runDriven(app.path(), {"fds", "update\tstreams", "fds"}, {}, {{closed, closed, closed}});

    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.transcript();
    EXPECT_EQ(run.signal, 0) << run.transcript();
    EXPECT_EQ(run.exitCode, 0) << run.transcript();
    const std::vector<DriverLine> fds = run.of("fd");
    ASSERT_EQ(fds.size(), 6u) << run.transcript();
    for (const DriverLine& fd : fds)
        EXPECT_EQ(fd.at(1), "/dev/null") << "descriptor " << fd.at(0);
    EXPECT_EQ(run.of("update"), (std::vector<DriverLine>{{"Indexing complete", std::to_string(kFiles)}}))
        << run.transcript();

    // The index is whole, and neither it nor any of the program's files took in the line
    // meant for standard error.
    EXPECT_EQ(documentCount(indexDir()), kFiles);
    EXPECT_TRUE(IndexCheck::checkDirectory(indexDir()).intact());
    for (const std::string& dir : {app.path(), store.path()})
        for (const auto& file : filesBelow(dir))
            if (file.first != "quillorn") {   // the program, which holds the line's text
                EXPECT_EQ(file.second.find(kSkipLine), std::string::npos) << dir << file.first;
            }
    CIndexManager::resetForTesting();
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("streams").file_indexed, kFiles);
}
