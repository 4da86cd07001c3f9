// The dialog that copies the files of the selected result rows into a directory.
#pragma once

#include <vector>

#include <QDialog>
#include <QStringList>

#include "core/fileutil.h"

class Ui_CopyFileDialog;

// One file that was not copied, and why.
struct CopyFailure {
    QString path;
    CopyResult reason;
};

// At most this many files are named in the warning: a longer list would not fit on a screen.
constexpr int kMaxListedCopyFailures = 20;

// The few words that say why a file was not copied ("already there", "missing", ...).
QString copyReasonText(CopyResult reason);
// The text of the "Warning" box after a copy: one line per file not copied, path and reason,
// the first kMaxListedCopyFailures of them, then "and N more". Empty when every file was
// copied.
QString copyFailureText(const std::vector<CopyFailure>& failures);

class CopyFileDialog : public QDialog {
    Q_OBJECT

public:
    explicit CopyFileDialog(QWidget* parent = nullptr);
    ~CopyFileDialog() override;

    // The paths to copy (UTF-8, as the result table shows them), listed in the dialog.
    void setFiles(const QStringList& files);

    Ui_CopyFileDialog* ui;
    QStringList sourceFiles;

private slots:
    void on_pushButtonBrowse_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
};
