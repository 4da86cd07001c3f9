// The index manager: lists every index of the catalogue with its properties and directories,
// and creates, updates, renames and deletes indexes.
#pragma once

#include <QDialog>

class QListWidgetItem;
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

private:
    // The entry that Delete, Update and Rename act on and whose record is shown: the current
    // entry of the list when it is highlighted, else null. The current entry alone is not
    // enough: the list makes its first entry current, without highlighting it, when it takes
    // the focus with none.
    QListWidgetItem* highlightedItem() const;
};
