// Copies the listed files, one after another, into the directory the user names, and tells
// which of them it could not copy.
#include "GUI/copyfiledialog.h"

#include <algorithm>

#include <QMessageBox>

#include "GUI/filechooser.h"
#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "ui_copyfiledialog.h"

// Every reason except Copied has its own words. Copied is not a failure, so it leaves the switch
// and falls through to the empty string below, as would any value the switch does not list.
QString copyReasonText(CopyResult reason)
{
    switch (reason) {
    case CopyResult::Copied:
        break;
    case CopyResult::TargetExists:
        return QStringLiteral("already there");
    case CopyResult::SourceMissing:
        return QStringLiteral("missing");
    case CopyResult::SourceUnreadable:
        return QStringLiteral("not readable");
    case CopyResult::TargetUnwritable:
        return QStringLiteral("cannot be written");
    }
    return QString();
}

QString copyFailureText(const std::vector<CopyFailure>& failures)
{
    // No failures gives no text at all, so the caller only needs to test for emptiness before
    // showing a box.
    if (failures.empty())
        return QString();
    QStringList lines;
    // The heading is singular only when exactly one file failed.
    lines << (failures.size() == 1 ? QStringLiteral("This file was not copied:")
                                   : QStringLiteral("These files were not copied:"));
    const int count = int(failures.size());
    // Only the first kMaxListedCopyFailures entries get a line of their own. For 25 failures,
    // listed is 20 and the last line reads "and 5 more"; for 3, all three are listed and no such
    // line is added.
    const int listed = std::min(count, kMaxListedCopyFailures);
    for (int i = 0; i < listed; ++i)
        lines << QStringLiteral("%1 (%2)").arg(failures[size_t(i)].path,
                                              copyReasonText(failures[size_t(i)].reason));
    if (listed < count)
        lines << QStringLiteral("and %1 more").arg(count - listed);
    return lines.join('\n');
}

CopyFileDialog::CopyFileDialog(QWidget* parent) : QDialog(parent), ui(new Ui_CopyFileDialog)
{
    ui->setupUi(this);
    // The bar stays hidden until OK starts copying, then it counts files.
    ui->progressBar->hide();
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    ui->lineEdit->setFocus();
}

CopyFileDialog::~CopyFileDialog()
{
    delete ui;
}

void CopyFileDialog::setFiles(const QStringList& files)
{
    sourceFiles = files;
    ui->listWidget->addItems(files);
    // The count comes from the list passed here. Calling this a second time replaces sourceFiles
    // but adds the new names below the ones already in the list widget.
    ui->labelFiles->setText(tr("Copy %1 files").arg(files.size()));
}

void CopyFileDialog::on_pushButtonBrowse_clicked()
{
    // A cancelled chooser returns an empty string, which clears the field; OK then refuses it as
    // empty.
    ui->lineEdit->setText(fileChooser().existingDirectory(nullptr, QString(), QString()));
}

void CopyFileDialog::on_pushButtonOK_clicked()
{
    if (ui->lineEdit->text().isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("Copy to can not be empty!"), QMessageBox::Ok);
        return;
    }
    std::string target = ui->lineEdit->text().toUtf8().toStdString();
    normalizePath(target);
    bool valid = false;
    try {
        // isDirectory can throw, so valid is false unless it returns true.
        valid = isDirectory(target);
    } catch (const std::exception&) {
        // A directory the file system will not describe is no place to copy to.
    }
    if (!valid) {
        QMessageBox::warning(this, tr("Warning"), tr("Location is invalid!"), QMessageBox::Ok);
        return;
    }

    // The trailing slash lets target + fileNameOf(source) name a file inside the directory, e.g.
    // "/tmp/out" and "a.txt" give "/tmp/out/a.txt". The empty check keeps back() from being called
    // on an empty string.
    if (target.empty() || target.back() != '/')
        target += '/';
    // The bar's maximum is the number of files, and each file advances it by one whether it was
    // copied or not.
    ui->progressBar->setMaximum(sourceFiles.size());
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    int count = 0;
    std::vector<CopyFailure> failures;
    for (const QString& file : sourceFiles) {
        ++count;
        const std::string source = file.toUtf8().toStdString();
        // copyFile never overwrites; a file it could not copy is told once all were tried.
        const CopyResult result = copyFile(source, target + fileNameOf(source));
        if (result != CopyResult::Copied)
            failures.push_back({file, result});
        ui->progressBar->setValue(count);
    }
    if (!failures.empty())
        showWarning(this, copyFailureText(failures));
    // The dialog is accepted even when some files failed; the warning has already been shown
    // before this.
    accept();
}

void CopyFileDialog::on_pushButtonCancel_clicked()
{
    close();
}
