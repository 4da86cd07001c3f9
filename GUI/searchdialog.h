// The search and history dialog: the query and the indexes to search on one page, the past
// searches with their stored result lists on the other.
#pragma once

#include <list>
#include <string>

#include <QDialog>
#include <QString>

class Ui_SearchDialog;

// The Warning when "history.xml" could not be written after a deletion.
QString historyNotSavedText();

class SearchDialog : public QDialog {
    Q_OBJECT

public:
    // tab 0 puts the search page in front, 1 the history page.
    SearchDialog(QWidget* parent, int tab);
    ~SearchDialog() override;

    // The whole text of the query editor.
    QString queryText() const;
    // The names (UTF-8) of the ticked indexes, in the catalogue's order.
    std::list<std::string> selectedIndexes() const;
    // The "ID" text of the highlighted row of the history table; empty when no row, or more
    // than one, is highlighted.
    QString selectedHistoryId() const;

    // True when the dialog was closed with Open.
    bool openHistoryEntry;

    Ui_SearchDialog* ui;

private slots:
    void on_pushButtonDelete_clicked();
    void on_pushButtonDeleteAll_clicked();
    void on_pushButtonOpen_clicked();
    void on_tableWidget_itemSelectionChanged();
    void on_pushButtonAnd_clicked();
    void on_pushButtonOr_clicked();
    void on_pushButtonNot_clicked();
    void on_pushButtonSelectnone_clicked();
    void on_pushButtonSelectall_clicked();
    void slot_sortByColumnTableWidget(int column);
    void slot_sortByColumnTableWidgetFile(int column);
    void on_pushButtonSearch_clicked();
    void on_pushButtonClose_clicked();
    void on_pushButtonClose_2_clicked();

private:
    void setAllTicks(bool ticked);
    // The one highlighted (selected) row of the history table, which Open and Delete act on
    // and whose files the file list shows; -1 when none, or several, are highlighted. The
    // current row alone is not enough: after a row is removed, the next becomes current
    // without being highlighted.
    int highlightedHistoryRow() const;
    // Warns once when the history's last save did not write "history.xml".
    void warnIfHistoryNotSaved();
};
