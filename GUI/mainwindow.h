// The main window: result table, preview, and every command of the program's menus and toolbar.
#pragma once

#include <list>
#include <string>

#include <QMainWindow>

#include <lucene++/LuceneHeaders.h>

#include "core/textextractor.h"

class QTableWidgetItem;
class QResizeEvent;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the query over the named indexes and fills the table (search.cpp).
    void runSearch(const std::list<std::string>& indexNames, const std::string& queryText);
    // Writes the table and the current query text as a result file (resultfile.cpp). With no
    // query text and no rows there is nothing to save: nothing is written. False when the file
    // could not be written.
    bool saveResults(const std::string& fileName);
    // Refills the table from a result file and takes its query as the current one. A file that
    // is missing, unreadable or no result file gets a "Warning" box and changes nothing (false).
    bool loadResults(const std::string& fileName);
    // Shows the current row's document with the query terms in bold (preview.cpp).
    void previewItem();

    Ui_MainWindow* ui;
    Lucene::QueryPtr currentQuery;
    std::string currentQueryText;
    TextExtractor previewExtractor;

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionExit_triggered();
    void on_actionCopy_SelectedText_triggered();
    void on_actionCopy_Filename_triggered();
    void on_actionCopy_filename_triggered();
    void on_actionSelect_All_File_triggered();
    void on_actionSelect_All_Text_triggered();
    void on_actionClear_All_Selection_triggered();
    void on_actionFind_triggered();
    void on_action_Search_triggered();
    void on_actionSearch_history_triggered();
    void on_actionCreate_Index_triggered();
    void on_actionUpdate_Index_triggered();
    void on_actionIndex_Manager_triggered();
    void on_actionHelp_topic_triggered();
    void on_actionAbout_triggered();
    void on_tableWidget_itemDoubleClicked(QTableWidgetItem* item);
    void on_tableWidget_currentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
    void slot_sortByColumn(int column);
};
