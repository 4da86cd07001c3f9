// The dialog that copies the files of the selected result rows into a directory.
#pragma once

#include <QDialog>
#include <QStringList>

class Ui_CopyFileDialog;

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
