// The copy dialog: its form, its warnings, and copies that never overwrite and keep names.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "GUI/copyfiledialog.h"
#include "core/fileutil.h"
#include "tests/gui/harness.h"
#include "ui_copyfiledialog.h"

namespace {

QStringList listed(const CopyFileDialog& dialog)
{
    QStringList rows;
    for (int i = 0; i < dialog.ui->listWidget->count(); ++i)
        rows << dialog.ui->listWidget->item(i)->text();
    return rows;
}

QString q(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str());
}

// Runs the dialog, types `target` into "Copy to", presses OK and returns what exec gave;
// `duringOk` sees the dialog right after OK returned.
int runWithTarget(CopyFileDialog& dialog, const QString& target,
                  const std::function<void(CopyFileDialog&)>& duringOk = {})
{
    onNextModal([&](QWidget*) {
        setWidgetText(&dialog, "lineEdit", target);
        clickButton(&dialog, "pushButtonOK");
        if (duringOk)
            duringOk(dialog);
        if (dialog.isVisible())
            clickButton(&dialog, "pushButtonCancel");
    });
    const int result = dialog.exec();
    EXPECT_TRUE(allModalsAnswered());
    return result;
}

}  // namespace

TEST(CopyFileDialog, FixedFormWithItsTextsAndHiddenProgress)
{
    CopyFileDialog dialog;
    EXPECT_EQ(dialog.objectName(), "CopyFileDialog");
    EXPECT_EQ(dialog.windowTitle(), "Copy File");
    EXPECT_EQ(dialog.size(), QSize(546, 378));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    EXPECT_TRUE(dialog.windowIcon().isNull());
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

TEST(CopyFileDialog, CopiesThreeFilesKeepingCapitalsAndLettersIntoATargetWithoutSeparator)
{
    TempDir dir;
    const QStringList sources = {q(dir.write("src/Report.TXT", "one")),
                                 q(dir.write("src/Ünïcödé Notes.txt", "two")),
                                 q(dir.write("src/sub dir/plain.txt", "three"))};
    dir.write("Target Ω/.keep", "");
    CopyFileDialog dialog;
    dialog.setFiles(sources);
    EXPECT_EQ(dialog.ui->labelFiles->text(), "Copy 3 files");
    EXPECT_EQ(listed(dialog), sources);
    EXPECT_EQ(dialog.sourceFiles, sources);

    int maximum = -1;
    int value = -1;
    bool progressShown = false;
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
    EXPECT_FALSE(exists(dir.file("Target Ω/report.txt")));
}

TEST(CopyFileDialog, NameClashesAndMissingSourcesAreSkippedSilently)
{
    TempDir dir;
    const QStringList sources = {q(dir.write("a/same.txt", "first")),
                                 q(dir.write("b/same.txt", "second")),
                                 q(dir.file("gone/missing.txt")),
                                 q(dir.write("c/kept.txt", "new")),
                                 q(dir.write("d/last.txt", "last"))};
    dir.write("out/kept.txt", "old");
    CopyFileDialog dialog;
    dialog.setFiles(sources);
    ModalWatch watch;
    int value = -1;
    EXPECT_EQ(runWithTarget(dialog, q(dir.file("out/")),
                            [&](CopyFileDialog& d) { value = d.ui->progressBar->value(); }),
              QDialog::Accepted);
    EXPECT_TRUE(watch.seen.isEmpty());
    EXPECT_EQ(value, 5);
    EXPECT_EQ(readBytes(dir.file("out/same.txt")), "first");
    EXPECT_EQ(readBytes(dir.file("out/kept.txt")), "old");
    EXPECT_FALSE(exists(dir.file("out/missing.txt")));
    EXPECT_EQ(readBytes(dir.file("out/last.txt")), "last");
}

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
    EXPECT_FALSE(exists(dir.file("a.txt.copy")));
}
