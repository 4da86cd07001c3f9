// The index manager: lists every index of the catalogue with its properties and directories,
// and creates, updates, renames and deletes indexes.
#pragma once

#include <QDialog>

class Ui_IndexManagerDialog;

class IndexManagerDialog : public QDialog {
    Q_OBJECT

public:
    explicit IndexManagerDialog(QWidget* parent = nullptr);
    ~IndexManagerDialog() override;

    // Reads the catalogue's names into the list and selects the first.
    void refreshIndexList();

    Ui_IndexManagerDialog* ui;

private slots:
    void on_listWidget_itemSelectionChanged();
    void on_pushButtonDelete_clicked();
    void on_pushButtonCreate_clicked();
    void on_pushButtonUpdate_clicked();
    void on_pushButtonRename_clicked();
    void on_pushButtonClose_clicked();
};
