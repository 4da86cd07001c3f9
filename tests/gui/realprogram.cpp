// Starting the real program with the driver loaded and its standard streams as a test sets them.
#include "tests/gui/realprogram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/indexcheck.h"
#include "tests/support/testdir.h"

// Empty lines are skipped. Example: the line {"click","OK"} read with kind "click" gives {"OK"}.
std::vector<DriverLine> ProgramRun::of(const std::string& kind) const
{
    std::vector<DriverLine> found;
    for (const DriverLine& line : lines)
        if (!line.empty() && line.front() == kind)
            found.emplace_back(line.begin() + 1, line.end());
    return found;
}

std::string ProgramRun::transcript() const
{
    // The header reads, for example, "exit 0, signal 0". Each field is then followed by " | ".
    std::string text = "exit " + std::to_string(exitCode) + ", signal " + std::to_string(signal) +
                       (timedOut ? ", timed out" : "") + "\n";
    for (const DriverLine& line : lines) {
        for (const std::string& field : line)
            text += field + " | ";
        text += "\n";
    }
    return text;
}

void copyProgramInto(const std::string& appDir)
{
    // The program looks for the helper of its index check beside itself.
    ASSERT_EQ(QProcess::execute("cp", {QUILLORN_BUILD_DIR "/quillorn",
                                       QUILLORN_BUILD_DIR "/" + QString(IndexCheck::kHelperProgram),
                                       QString::fromStdString(appDir)}),
              0);
}

// The driver's variables are set first and the test's changes after, so a change can override or
// remove any of them.
ProgramRun runDriven(const std::string& appDir, const QStringList& steps,
                     const std::map<std::string, std::string>& changes,
                     const std::array<StreamSetup, 3>& streams, int timeoutMs)
{
    ProgramRun run;
    const std::string out = appDir + "driver-out.txt";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLORN_DRIVER_OUT", QString::fromStdString(out));
    env.insert("QUILLORN_DRIVER_STEPS", steps.join('\n'));
    env.insert("LD_PRELOAD", QUILLORN_DRIVER);
    // Under the sanitizers the driver is loaded ahead of their runtime, which they allow only
    // when told; leaks are not what these runs look for.
    env.insert("ASAN_OPTIONS",
               env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0:detect_leaks=0");
    for (const auto& change : changes) {
        const QString name = QString::fromStdString(change.first);
        if (change.second.empty())
            env.remove(name);
        else
            env.insert(name, QString::fromStdString(change.second));
    }
    // The strings are kept in `entries` because envp points into them and must stay valid through
    // posix_spawn.
    std::vector<std::string> entries;
    for (const QString& entry : env.toStringList())
        entries.push_back(entry.toStdString());
    std::vector<char*> envp;
    for (std::string& e : entries)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Inherit adds no action. Closed closes the descriptor in the child, and Descriptor puts the
    // test's descriptor at 0, 1 or 2.
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[size_t(fd)].kind == StreamSetup::Closed)
            posix_spawn_file_actions_addclose(&actions, fd);
        else if (streams[size_t(fd)].kind == StreamSetup::Descriptor)
            posix_spawn_file_actions_adddup2(&actions, streams[size_t(fd)].fd, fd);
    }
    std::string program = appDir + "quillorn";
    char* argv[] = {&program[0], nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number. On failure `started` stays false and exitCode stays -1.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // Polls every 20 ms without blocking and retries on EINTR. Any other error returns with
    // `started` set but no status.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return run;
        // On timeout the child is killed and reaped, so its status then reports SIGKILL in
        // `signal`.
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    // The driver's file is read after the program has ended. Empty lines are dropped, and each
    // line is split at tabs into fields.
    for (const QString& line : QString::fromStdString(readBytes(out)).split('\n', Qt::SkipEmptyParts)) {
        DriverLine fields;
        for (const QString& field : line.split('\t'))
            fields.push_back(field.toStdString());
        run.lines.push_back(fields);
    }
    return run;
}
