// One program folder, one running copy: a second start beside a running copy warns and ends
// with the folder's files as they were; a copy that was killed never blocks the next start; a
// folder that cannot hold the lock file still starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "GUI/startup.h"
#include "core/fileutil.h"
#include "core/platform.h"
#include "tests/gui/harness.h"

namespace {

const char* const kChildVariable = "QUILLORN_SECOND_START_APPDIR";
const QString kBuild = QUILLORN_BUILD_DIR;

// The process that holds the folder's lock file, or 0 when no lock file names one.
qint64 lockHolder(const std::string& app)
{
    QLockFile probe(QString::fromStdString(app) + "quillorn.lock");
    qint64 pid = 0;
    QString host, name;
    return probe.getLockInfo(&pid, &host, &name) ? pid : 0;
}

// Starts the real program of the folder, offscreen; true once it holds the folder's lock.
bool startHolding(QProcess& program, const std::string& app)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QString::fromStdString(app) + "quillorn", QStringList());
    if (!program.waitForStarted(30000))
        return false;
    return waitUntil([&] {
        return program.state() != QProcess::Running || lockHolder(app) == program.processId();
    }, 120000) && program.state() == QProcess::Running;
}

// The program's own files of the folder with their bytes, and every name at its top.
std::map<std::string, std::string> ownFiles(const std::string& app)
{
    std::map<std::string, std::string> files = filesBelow(app + "history");
    for (const char* name : {"index.xml", "settings.xml", "history.xml", "quillorn.lock"})
        files[name] = readBytes(app + name);
    for (const auto& entry : std::filesystem::directory_iterator(app))
        files["name: " + entry.path().filename().string()];
    return files;
}

}  // namespace

// Runs only as the child of the test below: the program's start in a folder where it already
// runs. Should it start all the same, its event loop runs on and the parent's time limit ends it.
TEST(ProgramLock, ChildStartsBesideARunningCopy)
{
    const char* app = std::getenv(kChildVariable);
    if (app == nullptr)
        GTEST_SKIP() << "runs only as the child of the second start's test";
    AppDirScope scope(app);
    ModalSeen warning;
    answerNextModal("OK", &warning);
    EXPECT_EQ(runProgram(*qApp), 1);
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(warning.className, "QMessageBox");
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "Quillorn is already running from this folder:\n" + QString(app));
    for (const QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), "MainWindow");
}

TEST(ProgramLock, ASecondStartWarnsAndEndsAndAKilledCopyNeverBlocks)
{
    if (std::getenv(kChildVariable) != nullptr)
        GTEST_SKIP() << "the child runs only its own test";
    // The program keeps its files beside itself: run a copy of it with files of its own.
    TempDir dir;
    const std::string& app = dir.path();
    ASSERT_EQ(QProcess::execute("cp", {"-r", kBuild + "/quillorn", kBuild + "/quillorn-indexcheck",
                                       kBuild + "/data", kBuild + "/help", QString::fromStdString(app)}),
              0);
    dir.write("index.xml",
              "<?xml version=\"1.0\" ?>\n<index_list Description=\"index list\">\n    <index>\n"
              "        <name>X</name>\n        <location>/nowhere/</location>\n    </index>\n"
              "</index_list>\n");
    dir.write("settings.xml", "<?xml version=\"1.0\" ?>\n<OPTION Description=\"settings\">\n"
                              "    <Max_File>7</Max_File>\n</OPTION>\n");
    dir.write("history.xml",
              "<?xml version=\"1.0\" ?>\n<search_history Description=\"search history\">\n"
              "    <currentID>1</currentID>\n    <history>\n        <search>alpha</search>\n"
              "        <id>ID1</id>\n    </history>\n</search_history>\n");
    dir.write("history/ID1.xml", "<?xml version=\"1.0\" ?>\n<search><Text>alpha</Text></search>\n");

    QProcess first;
    ASSERT_TRUE(startHolding(first, app)) << "the first copy never took the folder's lock";
    // A copy that has run for an hour holds the folder all the same.
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    const struct timeval anHourAgo[2] = {{hourAgo, 0}, {hourAgo, 0}};
    ASSERT_EQ(::utimes((app + "quillorn.lock").c_str(), anHourAgo), 0);
    const auto before = ownFiles(app);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, QString::fromStdString(app));
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(platform::executablePath()),
                 {"--gtest_filter=ProgramLock.ChildStartsBesideARunningCopy"});
    if (!second.waitForFinished(60000)) {
        second.kill();
        second.waitForFinished();
        FAIL() << "the second start did not end";
    }
    const QString out = QString::fromUtf8(second.readAll());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_EQ(ownFiles(app), before);
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed, the first copy leaves its lock file behind; the next start takes it over.
    const qint64 killed = first.processId();
    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));
    ASSERT_TRUE(exists(app + "quillorn.lock"));
    EXPECT_EQ(lockHolder(app), killed);
    QProcess third;
    EXPECT_TRUE(startHolding(third, app)) << "the next start did not run";
    third.terminate();
    third.waitForFinished(30000);
    // Its files are still those the user had.
    EXPECT_EQ(readBytes(app + "index.xml"), before.at("index.xml"));
    EXPECT_EQ(readBytes(app + "history.xml"), before.at("history.xml"));
}

TEST(ProgramLock, TheLockIsTheFoldersAndAFolderThatCannotHoldItStillStarts)
{
    TempDir dir;
    const std::string app = dir.file("read-only/");
    dir.write("read-only/index.xml", "");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(app.c_str(), 0555), 0);
    AppDirScope scope(app);
    EXPECT_EQ(programLockPath(), QString::fromStdString(app) + "quillorn.lock");

    // A child, so that it can give up the rights of root, which writes where others cannot.
    // A Warning would wait for an answer there: the time limit ends such a child.
    const platform::ChildOutcome outcome = platform::runInChild([] {
        if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)
            return std::string("could not give up root");
        QLockFile lock(programLockPath());
        const bool runs = lockProgramFolder(lock);
        return std::string(runs ? "runs" : "ends") + (lock.isLocked() ? " locked" : " unlocked");
    }, std::chrono::seconds(30));
    ::chmod(app.c_str(), 0755);
    ASSERT_EQ(outcome.kind, platform::ChildOutcome::Finished);
    EXPECT_EQ(outcome.answer, "runs unlocked");
    EXPECT_FALSE(exists(app + "quillorn.lock"));

    // Where it can be made, the lock is held while it lives and the file goes with it.
    {
        QLockFile lock(programLockPath());
        EXPECT_TRUE(lockProgramFolder(lock));
        EXPECT_TRUE(lock.isLocked());
        EXPECT_TRUE(exists(app + "quillorn.lock"));
    }
    EXPECT_FALSE(exists(app + "quillorn.lock"));
}
