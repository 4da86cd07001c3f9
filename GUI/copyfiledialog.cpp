// Copies the listed files, one after another, into the directory the user names.
#include "GUI/copyfiledialog.h"

#include <QMessageBox>

#include "GUI/filechooser.h"
#include "core/fileutil.h"
#include "ui_copyfiledialog.h"

CopyFileDialog::CopyFileDialog(QWidget* parent) : QDialog(parent), ui(new Ui_CopyFileDialog)
{
    ui->setupUi(this);
    ui->progressBar->hide();
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

CopyFileDialog::~CopyFileDialog()
{
    delete ui;
}

void CopyFileDialog::setFiles(const QStringList& files)
{
    sourceFiles = files;
    ui->listWidget->addItems(files);
    ui->labelFiles->setText(tr("Copy %1 files").arg(files.size()));
}

void CopyFileDialog::on_pushButtonBrowse_clicked()
{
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
        valid = isDirectory(target);
    } catch (const std::exception&) {
        // A directory the file system will not describe is no place to copy to.
    }
    if (!valid) {
        QMessageBox::warning(this, tr("Warning"), tr("Location is invalid!"), QMessageBox::Ok);
        return;
    }

    if (target.empty() || target.back() != '/')
        target += '/';
    ui->progressBar->setMaximum(sourceFiles.size());
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    int count = 0;
    for (const QString& file : sourceFiles) {
        ++count;
        const std::string source = file.toUtf8().toStdString();
        // copyFile never overwrites and passes every failure over.
        copyFile(source, target + fileNameOf(source));
        ui->progressBar->setValue(count);
    }
    accept();
}

void CopyFileDialog::on_pushButtonCancel_clicked()
{
    close();
}
