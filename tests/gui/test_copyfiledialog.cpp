// The copy dialog: its form, its warnings, copies that never overwrite and keep names, and the
// list of files it could not copy.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <sys/stat.h>

#include "GUI/copyfiledialog.h"
#include "core/fileutil.h"
#include "tests/gui/harness.h"
#include "ui_copyfiledialog.h"

namespace {

// Collects the list rows in display order, so they can be compared with the list of sources.
QStringList listed(const CopyFileDialog& dialog)
{
    QStringList rows;
    for (int i = 0; i < dialog.ui->listWidget->count(); ++i)
        rows << dialog.ui->listWidget->item(i)->text();
    return rows;
}

// TempDir paths are UTF-8 std::strings, and names such as "Target Ω" must reach the dialog
// unchanged.
QString q(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str());
}

// Runs the dialog, types `target` into "Copy to", presses OK and returns what exec gave;
// `duringOk` sees the dialog right after OK returned. With `warning` the copy must end in one
// message box, which it describes; without, it must show none.
int runWithTarget(CopyFileDialog& dialog, const QString& target,
                  const std::function<void(CopyFileDialog&)>& duringOk = {},
                  ModalSeen* warning = nullptr)
{
    // Any box that appears without a queued answer lands in unexpected.seen, which the test
    // requires to stay empty.
    ModalWatch unexpected;
    // The callback runs once exec has shown the dialog, so every step inside it happens within
    // exec's event loop.
    onNextModal([&](QWidget*) {
        setWidgetText(&dialog, "lineEdit", target);
        if (warning)
            answerNextModal("OK", warning);
        clickButton(&dialog, "pushButtonOK");
        if (duringOk)
            duringOk(dialog);
        // If OK left the dialog open, Cancel ends exec so the test cannot hang, and the result is
        // then Rejected.
        if (dialog.isVisible())
            clickButton(&dialog, "pushButtonCancel");
    });
    const int result = dialog.exec();
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_TRUE(unexpected.seen.isEmpty()) << unexpected.seen.first().text.toStdString();
    return result;
}

}  // namespace

TEST(CopyFileDialog, FixedFormWithItsTextsAndHiddenProgress)
{
    CopyFileDialog dialog;
    EXPECT_EQ(dialog.objectName(), "CopyFileDialog");
    EXPECT_EQ(dialog.windowTitle(), "Copy File");
    EXPECT_EQ(dialog.size(), QSize(546, 378));
    // Minimum equal to maximum means the form has a fixed size; unlike the other dialogs, it has
    // no window icon.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    EXPECT_TRUE(dialog.windowIcon().isNull());
    // "TextLabel" is the placeholder until setFiles replaces it with a count.
    EXPECT_EQ(dialog.ui->labelFiles->text(), "TextLabel");
    EXPECT_EQ(dialog.ui->labelFiles->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.ui->label_2->text(), "Copy to:");
    EXPECT_TRUE(dialog.ui->lineEdit->text().isEmpty());
    EXPECT_TRUE(dialog.ui->pushButtonBrowse->text().isEmpty());
    EXPECT_FALSE(dialog.ui->pushButtonBrowse->icon().isNull());
    EXPECT_EQ(dialog.ui->pushButtonOK->text(), "OK");
    EXPECT_EQ(dialog.ui->pushButtonCancel->text(), "Cancel");
    EXPECT_EQ(dialog.ui->progressBar->value(), 0);
    EXPECT_TRUE(dialog.ui->progressBar->isHidden());
    EXPECT_EQ(dialog.ui->listWidget->geometry(), QRect(10, 40, 441, 231));
    EXPECT_EQ(dialog.ui->progressBar->geometry(), QRect(10, 340, 441, 23));
}

// The typed target has no trailing separator, so the dialog must add one before each file name.
// Copies land flat by file name only: "src/sub dir/plain.txt" becomes "Target Ω/plain.txt".
TEST(CopyFileDialog, CopiesThreeFilesKeepingCapitalsAndLettersIntoATargetWithoutSeparator)
{
    TempDir dir;
    const QStringList sources = {q(dir.write("src/Report.TXT", "one")),
                                 q(dir.write("src/Ünïcödé Notes.txt", "two")),
                                 q(dir.write("src/sub dir/plain.txt", "three"))};
    // Writing ".keep" creates the target folder, so the copy goes into an existing directory.
    dir.write("Target Ω/.keep", "");
    CopyFileDialog dialog;
    dialog.setFiles(sources);
    // The label counts the sources: three files give "Copy 3 files".
    EXPECT_EQ(dialog.ui->labelFiles->text(), "Copy 3 files");
    EXPECT_EQ(listed(dialog), sources);
    EXPECT_EQ(dialog.sourceFiles, sources);

    int maximum = -1;
    int value = -1;
    bool progressShown = false;
    // The progress bar is read right after OK: its maximum is the number of sources and its value
    // the number handled, so 3 and 3 here.
    const int result = runWithTarget(dialog, q(dir.file("Target Ω")), [&](CopyFileDialog& d) {
        maximum = d.ui->progressBar->maximum();
        value = d.ui->progressBar->value();
        progressShown = !d.ui->progressBar->isHidden();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(readBytes(dir.file("Target Ω/Report.TXT")), "one");
    EXPECT_EQ(readBytes(dir.file("Target Ω/Ünïcödé Notes.txt")), "two");
    EXPECT_EQ(readBytes(dir.file("Target Ω/plain.txt")), "three");
    // No lower-cased copy exists, which shows the name keeps its capitals.
    EXPECT_FALSE(exists(dir.file("Target Ω/report.txt")));
}

// Without a second file system the test is skipped. The sources include a binary PDF and an empty
// file, which must both arrive whole.
TEST(CopyFileDialog, CopiesToAnotherFileSystemWholeAndASecondCopyFindsThemThere)
{
    std::string why;
    const std::unique_ptr<TempDir> other = tempDirOnAnotherFileSystem(why);
    if (!other)
        GTEST_SKIP() << "no second file system: " << why;
    TempDir dir;
    const std::string pdf =
        readBytes(std::string(QUILLORN_SOURCE_DIR) + "/tests/data/extract/twopage.pdf");
    ASSERT_FALSE(pdf.empty());
    const QStringList sources = {q(dir.write("src/Two Pages.pdf", pdf)),
                                 q(dir.write("src/notes.txt", "some notes")),
                                 q(dir.write("src/empty.txt", ""))};
    {
        CopyFileDialog dialog;
        dialog.setFiles(sources);
        EXPECT_EQ(runWithTarget(dialog, q(other->path())), QDialog::Accepted);
    }
    EXPECT_TRUE(holdsBytes(other->file("Two Pages.pdf"), pdf));
    EXPECT_TRUE(holdsBytes(other->file("notes.txt"), "some notes"));
    EXPECT_TRUE(holdsBytes(other->file("empty.txt"), ""));
    // filesBelow finds exactly three files, so the copy left nothing else in the target.
    EXPECT_EQ(filesBelow(other->path()).size(), 3u);

    CopyFileDialog again;
    again.setFiles(sources);
    ModalSeen warning;
    EXPECT_EQ(runWithTarget(again, q(other->path()), {}, &warning), QDialog::Accepted);
    // A second copy of the same sources lists each one as "already there", in source order, and
    // leaves the first copy's bytes in place.
    EXPECT_EQ(warning.text, "These files were not copied:\n" + sources[0] + " (already there)\n" +
                                sources[1] + " (already there)\n" + sources[2] +
                                " (already there)");
    EXPECT_TRUE(holdsBytes(other->file("Two Pages.pdf"), pdf));
}

// Seven sources cover copied files, a name clash within the batch, a missing file, an existing
// target file, a folder, a named pipe and a final good file. The progress bar at 7 shows every
// file was tried despite the failures.
TEST(CopyFileDialog, EveryFileIsTriedAndTheOnesNotCopiedAreListedWithWhy)
{
    TempDir dir;
    const std::string pipe = dir.file("src/pipe");
    dir.write("src/.keep", "");
    // mkfifo creates a named pipe, which is no regular file; the dialog must list it as not
    // readable.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    dir.write("folder/inner.txt", "x");
    const QStringList sources = {q(dir.write("a/same.txt", "first")),
                                 q(dir.write("b/same.txt", "second")),
                                 q(dir.file("gone/missing.txt")),
                                 q(dir.write("c/kept.txt", "new")),
                                 q(dir.file("folder")),
                                 q(pipe),
                                 q(dir.write("d/last.txt", "last"))};
    dir.write("out/kept.txt", "old");
    CopyFileDialog dialog;
    dialog.setFiles(sources);
    ModalSeen warning;
    int value = -1;
    // This target ends in a separator, unlike the earlier test, and the copies still land inside
    // it.
    const int result = runWithTarget(dialog, q(dir.file("out/")), [&](CopyFileDialog& d) {
        value = d.ui->progressBar->value();
    }, &warning);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(warning.className, "QMessageBox");
    EXPECT_EQ(warning.title, "Warning");
    // The second same.txt clashes with the first one just copied; kept.txt clashes with the old
    // file. The folder and the pipe both count as not readable.
    EXPECT_EQ(warning.text, "These files were not copied:\n" + sources[1] + " (already there)\n" +
                                sources[2] + " (missing)\n" + sources[3] + " (already there)\n" +
                                sources[4] + " (not readable)\n" + sources[5] + " (not readable)");
    // The first of the two same.txt files wins, and the old kept.txt is not overwritten.
    EXPECT_EQ(readBytes(dir.file("out/same.txt")), "first");
    EXPECT_EQ(readBytes(dir.file("out/kept.txt")), "old");
    EXPECT_FALSE(exists(dir.file("out/missing.txt")));
    EXPECT_FALSE(exists(dir.file("out/folder")));
    EXPECT_FALSE(exists(dir.file("out/pipe")));
    EXPECT_EQ(readBytes(dir.file("out/last.txt")), "last");
}

TEST(CopyFileDialog, ATargetFolderThatGoesAwayMidwayLeavesTheRestNotWritten)
{
    TempDir dir;
    QStringList sources;
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        sources << q(dir.write(std::string("src/") + name, name));
    dir.write("out/.keep", "");
    CopyFileDialog dialog;
    dialog.setFiles(sources);
    // After the first copy the folder is gone and a file stands in its place, as when a
    // removable disk is pulled and something else takes its mount point's name.
    QObject::connect(dialog.ui->progressBar, &QProgressBar::valueChanged, [&](int value) {
        if (value != 1)
            return;
        EXPECT_EQ(readBytes(dir.file("out/one.txt")), "one.txt");
        removeTree(dir.file("out"));
        TempDir::writeFile(dir.file("out"), "not a folder");
    });
    ModalSeen warning;
    EXPECT_EQ(runWithTarget(dialog, q(dir.file("out")), {}, &warning), QDialog::Accepted);
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "These files were not copied:\n" + sources[1] +
                                " (cannot be written)\n" + sources[2] + " (cannot be written)");
    // The file that took the folder's name keeps its bytes: the later copies neither wrote into it
    // nor replaced it.
    EXPECT_EQ(readBytes(dir.file("out")), "not a folder");
}

// Up to 20 failures each get a line after the heading; more than 20 show the first 20 and then
// "and N more". For example, 45 failures give 1 + 20 + 1 = 22 lines, ending "and 25 more".
TEST(CopyFailureText, OneLinePerFileUpToTwentyThenHowManyMore)
{
    auto failures = [](int count) {
        std::vector<CopyFailure> list;
        for (int i = 0; i < count; ++i)
            list.push_back({QString("/d/f%1").arg(i), CopyResult::SourceMissing});
        return list;
    };
    auto lines = [](const QString& text) { return text.split('\n'); };
    // An empty list yields empty text, and a single failure takes the singular heading.
    EXPECT_EQ(copyFailureText({}), "");
    // The text is plain: "<b>" in a name stays as typed.
    EXPECT_EQ(copyFailureText({{"/d/a <b>.txt", CopyResult::TargetUnwritable}}),
              "This file was not copied:\n/d/a <b>.txt (cannot be written)");

    const struct {
        int failures;
        int lines;          // heading included
        const char* last;
    } cases[] = {
        {2, 3, "/d/f1 (missing)"},
        {20, 21, "/d/f19 (missing)"},
        {21, 22, "and 1 more"},
        {45, 22, "and 25 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        const QStringList shown = lines(copyFailureText(failures(c.failures)));
        EXPECT_EQ(shown.size(), c.lines);
        EXPECT_EQ(shown.first(), "These files were not copied:");
        EXPECT_EQ(shown.last(), c.last);
    }
    EXPECT_EQ(lines(copyFailureText(failures(45)))[20], "/d/f19 (missing)");

    const struct {
        CopyResult reason;
        const char* text;
    } reasons[] = {
        {CopyResult::TargetExists, "already there"},
        {CopyResult::SourceMissing, "missing"},
        {CopyResult::SourceUnreadable, "not readable"},
        {CopyResult::TargetUnwritable, "cannot be written"},
    };
    for (const auto& r : reasons)
        EXPECT_EQ(copyReasonText(r.reason), r.text);
}

// Each case uses a fresh dialog. The cases are an empty field, a path that does not exist, a
// regular file, and the existing folder upper-cased, which differs on a case-sensitive file
// system.
TEST(CopyFileDialog, WarnsOnAnEmptyOrInvalidTargetAndStaysOpen)
{
    TempDir dir;
    const std::string file = dir.write("a.txt", "x");
    const struct {
        QString target;
        const char* message;
    } cases[] = {
        {"", "Copy to can not be empty!"},
        {q(dir.file("no such dir")), "Location is invalid!"},
        {q(file), "Location is invalid!"},  // a file is no directory
        {q(dir.path()).toUpper(), "Location is invalid!"},  // letter case counts on Linux
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        CopyFileDialog dialog;
        dialog.setFiles({q(file)});
        ModalSeen warning;
        bool open = false;
        QString kept;
        bool progressHidden = false;
        onNextModal([&](QWidget*) {
            setWidgetText(&dialog, "lineEdit", c.target);
            answerNextModal("OK", &warning);
            clickButton(&dialog, "pushButtonOK");
            // These are read while exec still runs: the dialog stays open, the field keeps what
            // was typed, and the progress bar stays hidden.
            open = dialog.isVisible();
            kept = dialog.ui->lineEdit->text();
            progressHidden = dialog.ui->progressBar->isHidden();
            clickButton(&dialog, "pushButtonCancel");
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(warning.className, "QMessageBox");
        EXPECT_EQ(warning.title, "Warning");
        EXPECT_EQ(warning.text, c.message);
        EXPECT_TRUE(open);
        EXPECT_EQ(kept, c.target);
        EXPECT_TRUE(progressHidden);
    }
}

// The chooser answers directory requests from directoryAnswers in order, and with none left it
// counts as cancelled. A cancel clears the field rather than keeping the earlier path.
TEST(CopyFileDialog, BrowseFillsTheFieldAndACancelledChooserEmptiesIt)
{
    TempDir dir;
    ScopedFileChooser chooser;
    chooser.directoryAnswers << q(dir.path());
    CopyFileDialog dialog;
    dialog.setFiles({q(dir.write("a.txt", "x"))});
    clickButton(&dialog, "pushButtonBrowse");
    EXPECT_EQ(dialog.ui->lineEdit->text(), q(dir.path()));
    clickButton(&dialog, "pushButtonBrowse");  // no answer left: cancelled
    EXPECT_EQ(dialog.ui->lineEdit->text(), "");
    EXPECT_EQ(chooser.directoryCalls, 2);

    ModalSeen warning;
    onNextModal([&](QWidget*) {
        answerNextModal("OK", &warning);
        clickButton(&dialog, "pushButtonOK");
        clickButton(&dialog, "pushButtonCancel");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(warning.text, "Copy to can not be empty!");
    // After the empty-field warning nothing was copied, so no file appears beside the source.
    EXPECT_FALSE(exists(dir.file("a.txt.copy")));
}
