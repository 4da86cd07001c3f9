// Start-up as a user meets it: the real program under Xvfb, from a copy of its build
// directory, and scripts/run without a display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "tests/support/testdir.h"

namespace {

const QString kBuild = QUILLORN_BUILD_DIR;
const QString kSource = QUILLORN_SOURCE_DIR;

// Starts an X server of its own, then the program; waits until a window titled "Quillorn" is
// mapped (polling the server), checks the program still runs, then ends it. Prints MAPPED and the
// program's exit status. The server picks a display number no other server holds (-displayfd),
// so tests and other X servers on the machine never meet, and it writes that number once it
// accepts connections. -noreset: by default the server resets when its last client leaves, and
// one xwininfo poll ending while the program was still connecting dropped the program's
// connection ("could not connect to display") a few times in a hundred.
const char* kUnderXvfb = R"(
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$3" 2>"$4" & xvfb=$!
trap 'kill -TERM "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 1 300); do
  grep -q '^[0-9]' "$3" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
display=$(head -n 1 "$3")
[ -n "$display" ] || { echo "NO SERVER"; exit 1; }
export DISPLAY=":$display"
"$1" 2>"$2" & pid=$!
for _ in $(seq 1 600); do
  if xwininfo -name Quillorn 2>/dev/null | grep -q 'Map State: IsViewable'; then
    echo MAPPED
    xwininfo -name Quillorn | grep -E 'Width|Height'
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && echo RUNNING
kill -TERM "$pid" 2>/dev/null
wait "$pid"
echo "STATUS $?"
)";

// The test's environment without any display, so nothing reaches a desktop by chance.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    return env;
}

}  // namespace

TEST(StartUp, TheProgramMapsItsWindowUnderXvfbAndStaysUp)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "Xvfb or xwininfo missing (scripts/setup installs them)";

    // The program keeps its files beside itself: run a copy, so the build directory stays as it is.
    TempDir dir;
    const QString app = QString::fromStdString(dir.path());
    ASSERT_EQ(QProcess::execute("cp", {"-r", kBuild + "/quillorn", kBuild + "/quillorn-indexcheck",
                                       kBuild + "/data", kBuild + "/help", app}),
              0);
    QProcess run;
    run.setProcessEnvironment(withoutDisplay());
    run.start("bash", {"-c", kUnderXvfb, "bash", app + "quillorn", app + "stderr.txt",
                       app + "display.txt", app + "xvfb.txt"});
    ASSERT_TRUE(run.waitForFinished(120000)) << "the X server or the program did not finish";
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    ASSERT_FALSE(out.contains("NO SERVER")) << "Xvfb did not start: " << readBytes(dir.file("xvfb.txt"));
    const std::string errors = readBytes(dir.file("stderr.txt"));
    EXPECT_TRUE(out.contains("MAPPED")) << out.toStdString() << errors;
    EXPECT_TRUE(out.contains("Width: 763")) << out.toStdString();
    EXPECT_TRUE(out.contains("RUNNING")) << out.toStdString() << errors;
    EXPECT_TRUE(out.contains("STATUS 143")) << out.toStdString();  // ended by our SIGTERM
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("could not connect to display"), std::string::npos) << errors;
    // Its own files went beside the copy; the build directory's were not touched.
    EXPECT_TRUE(exists(dir.file("data/magic.mgc")));
}

TEST(StartUp, ScriptsRunWithoutADisplaySaysWhatIsNeededInOneLine)
{
    QProcess run;
    run.setProcessEnvironment(withoutDisplay());
    run.start(kSource + "/scripts/run", QStringList());
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 1);
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("desktop session")) << err.toStdString();
    EXPECT_TRUE(err.contains("xvfb-run scripts/run")) << err.toStdString();
    EXPECT_FALSE(err.contains("platform plugin")) << err.toStdString();
    EXPECT_TRUE(run.readAllStandardOutput().isEmpty());
}
