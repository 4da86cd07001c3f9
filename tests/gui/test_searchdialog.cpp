// The search and history dialog, driven by object name, over a real history and catalogue.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "GUI/mainwindow.h"
#include "GUI/qmytablewidget.h"
#include "GUI/resultfile.h"
#include "GUI/searchdialog.h"
#include "core/fileutil.h"
#include "core/history.h"
#include "core/indexmanager.h"
#include "core/xmlfile.h"
#include "tests/gui/indexfixture.h"
#include "ui_mainwindow.h"
#include "ui_searchdialog.h"

namespace {

// Fixture for driving the dialog through its widgets. The history entries and result files it
// writes all live under app, and the history and index singletons are read from there.
class SearchDialogTest : public ::testing::Test {
protected:
    // Root folder for history.xml and the history/ result folder. Paths below are built as
    // app.path() plus a relative name with no separator in between, so the path must already end
    // in one.
    GuiAppDir app;

    // Adds a history entry with its result file of rows (name, score) and returns its id.
    std::string addEntry(const std::string& search, const std::string& files, const std::string& date,
                         const std::vector<std::pair<std::string, std::string>>& rows = {})
    {
        // The id is left empty. The history's addEntry assigns it through the reference, and the
        // tests below expect ID1, ID2 and so on in the order entries are added. That is why
        // record.id is read only after the call.
        HistoryRecord record{search, files, date, ""};
        CHistory::getInstance()->addEntry(record);
        std::vector<ResultRow> results;
        for (const auto& r : rows)
            results.push_back({r.first, r.second, "/x/" + r.first, date, "1 Bytes", "idx", ""});
        createDirectoryIfMissing(app.path() + "history");
        // A result file is written even when rows is empty, so every entry made here has a file at
        // the path resultFileExists checks.
        writeResultFile(app.path() + "history/" + record.id + ".xml", search, results);
        return record.id;
    }

    // Reads the column by visual row from top to bottom, so after a header sort it gives the
    // sorted order. A row with no item in that column yields "".
    static std::vector<std::string> column(const QTableWidget* table, int c)
    {
        std::vector<std::string> texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts.push_back(table->item(r, c) ? table->item(r, c)->text().toStdString() : "");
        return texts;
    }

    // A real mouse click on the middle of column 1, so selection follows Qt's own click rules. A
    // Ctrl click toggles the row. It needs the table shown and laid out, which is why the tests
    // that use it call show() and wait for exposure first.
    static void clickRow(QTableWidget* table, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                          table->visualRect(table->model()->index(row, 1)).center());
    }

    // Ids in the history's own stored order. The dialog's sorting does not change this order.
    static std::vector<std::string> historyIds()
    {
        std::vector<std::string> ids;
        for (const HistoryRecord& entry : CHistory::getInstance()->getEntries())
            ids.push_back(entry.id);
        return ids;
    }

    bool resultFileExists(const std::string& id) const
    {
        return exists(app.path() + "history/" + id + ".xml");
    }

    // Clicks the middle of a header section, which triggers the table's header sort. A second
    // click on the same section reverses the order.
    static void clickHeader(QTableWidget* table, int section)
    {
        QHeaderView* header = table->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    }
};

} // namespace

TEST_F(SearchDialogTest, EmptyHistoryAndCatalogue)
{
    // The second argument picks the starting page. 0 opens on the request page (ui->tab) and 1
    // opens on the history page (ui->tab_2, see the byte-for-byte test).
    SearchDialog dialog(nullptr, 0);
    EXPECT_EQ("Search", dialog.windowTitle());
    EXPECT_EQ("Search Resuest", dialog.ui->tabWidget->tabText(0));
    EXPECT_EQ("Search History", dialog.ui->tabWidget->tabText(1));
    EXPECT_EQ(dialog.ui->tab, dialog.ui->tabWidget->currentWidget());
    EXPECT_EQ(0, dialog.ui->tableWidget->rowCount());
    EXPECT_EQ(0, dialog.ui->tableWidgetFile->rowCount());
    EXPECT_EQ(0, dialog.ui->listWidget->count());
    EXPECT_EQ((std::vector<int>{1, 5, 1, 3}), dialog.ui->tableWidget->columnRatios);
    EXPECT_EQ((std::vector<int>{3, 1, 6}), dialog.ui->tableWidgetFile->columnRatios);

    // Open with no entry highlighted does nothing: the dialog stays until it is closed.
    onNextModal([](QWidget* w) {
        clickButton(w, "pushButtonOpen");
        EXPECT_TRUE(w->isVisible());
        clickButton(w, "pushButtonClose_2");
    });
    // Leaving through a close button rejects, and openHistoryEntry stays false, so the caller
    // opens nothing.
    EXPECT_EQ(QDialog::Rejected, dialog.exec());
    EXPECT_FALSE(dialog.openHistoryEntry);
    EXPECT_EQ("", dialog.selectedHistoryId());

    // Search accepts even with an empty query and no index ticked. Whether to act on that is left
    // to the caller; the main window ignores an empty query, as the last test shows.
    SearchDialog search(nullptr, 0);
    onNextModal([](QWidget* w) { clickButton(w, "pushButtonSearch"); });
    EXPECT_EQ(QDialog::Accepted, search.exec());
    EXPECT_FALSE(search.openHistoryEntry);
    EXPECT_TRUE(search.selectedIndexes().empty());

    // Both close buttons reject, checked here with the dialog starting on the history page.
    for (const char* close : {"pushButtonClose", "pushButtonClose_2"}) {
        SearchDialog closing(nullptr, 1);
        onNextModal([close](QWidget* w) { clickButton(w, close); });
        EXPECT_EQ(QDialog::Rejected, closing.exec()) << close;
    }
}

TEST_F(SearchDialogTest, OperatorsGoInAtTheCursor)
{
    SearchDialog dialog(nullptr, 0);
    QPlainTextEdit* edit = dialog.ui->textEdit;
    edit->insertPlainText("cat");
    // AND goes in at the cursor with a space on each side, giving "cat AND dog" once "dog" is
    // typed after it.
    clickButton(&dialog, "pushButtonAnd");
    edit->insertPlainText("dog");
    EXPECT_EQ("cat AND dog", dialog.queryText());
    // NOT over the selected "dog" replaces it.
    QTextCursor cursor = edit->textCursor();
    // Extends the selection three characters to the left, over "dog".
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 3);
    edit->setTextCursor(cursor);
    clickButton(&dialog, "pushButtonNot");
    // The selection is replaced by " NOT ", so AND's trailing space and NOT's leading space leave
    // two spaces between them.
    EXPECT_EQ("cat AND  NOT ", dialog.queryText());
    clickButton(&dialog, "pushButtonOr");
    // With nothing selected, OR is simply inserted at the cursor after NOT.
    EXPECT_EQ("cat AND  NOT  OR ", dialog.queryText());
}

TEST_F(SearchDialogTest, TicksAndNamesByteForByte)
{
    // Two of the names hold non-ASCII bytes. The test checks that they come back from the dialog
    // unchanged.
    const std::vector<std::string> names = {"Mail", "b\xc3\xbc" "cher", "\xe6\x97\xa5\xe6\x9c\xac"};
    for (const std::string& name : names)
        CIndexManager::getInstance()->setIndexRecord(name, IndexRecord());
    SearchDialog dialog(nullptr, 1);
    EXPECT_EQ(dialog.ui->tab_2, dialog.ui->tabWidget->currentWidget());
    // The index list is on the request page, so the test switches there from the history page it
    // started on.
    dialog.ui->tabWidget->setCurrentWidget(dialog.ui->tab);
    ASSERT_EQ(3, dialog.ui->listWidget->count());
    EXPECT_TRUE(dialog.selectedIndexes().empty());
    clickButton(&dialog, "pushButtonSelectall");
    const std::list<std::string> all = dialog.selectedIndexes();
    // Select all returns every name in the manager's own order.
    EXPECT_EQ(CIndexManager::getInstance()->getIndexNames(), std::vector<std::string>(all.begin(), all.end()));
    clickButton(&dialog, "pushButtonSelectnone");
    EXPECT_TRUE(dialog.selectedIndexes().empty());
    // Each list item hosts a QCheckBox as its widget. Ticking that box alone is what selects the
    // name.
    auto* box = qobject_cast<QCheckBox*>(
        dialog.ui->listWidget->itemWidget(dialog.ui->listWidget->item(2)));
    ASSERT_TRUE(box);
    box->setChecked(true);
    EXPECT_EQ(std::list<std::string>{"\xe6\x97\xa5\xe6\x9c\xac"}, dialog.selectedIndexes());
}

TEST_F(SearchDialogTest, DeleteAfterSortingRemovesTheChosenEntryAndItsFile)
{
    // The ids follow the order of adding, not the date: ID1 is 2020, ID2 is 2022 and ID3 (middle)
    // is 2021.
    const std::string oldest = addEntry("one", "1", "2020-01-01 00:00:00", {{"a", "100%"}});
    addEntry("two", "2", "2022-01-01 00:00:00", {{"b", "100%"}});
    const std::string middle = addEntry("three", "3", "2021-01-01 00:00:00", {{"c", "100%"}});
    SearchDialog dialog(nullptr, 1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QMyTableWidget* table = dialog.ui->tableWidget;
    // Unsorted, the table lists the most recently added entry first.
    EXPECT_EQ((std::vector<std::string>{"ID3", "ID2", "ID1"}), column(table, 0));
    clickHeader(table, 3);
    // Sorting by the date column ascending gives 2020 (ID1), 2021 (ID3) and 2022 (ID2).
    EXPECT_EQ((std::vector<std::string>{oldest, middle, "ID2"}), column(table, 0));
    table->setCurrentCell(0, 1);
    EXPECT_EQ(QString::fromStdString(oldest), dialog.selectedHistoryId());
    EXPECT_EQ((std::vector<std::string>{"a"}), column(dialog.ui->tableWidgetFile, 0));
    // Delete has to act on the id in the highlighted sorted row, ID1, not on whatever was at row 0
    // before sorting.
    clickButton(&dialog, "pushButtonDelete");

    EXPECT_EQ(2, table->rowCount());
    const auto entries = CHistory::getInstance()->getEntries();
    ASSERT_EQ(2u, entries.size());
    // After the delete, the history keeps its own order, ID3 then ID2.
    EXPECT_EQ("ID3", entries[0].id);
    EXPECT_EQ("ID2", entries[1].id);
    EXPECT_FALSE(exists(app.path() + "history/" + oldest + ".xml"));
    EXPECT_TRUE(exists(app.path() + "history/ID2.xml"));

    clickButton(&dialog, "pushButtonDeleteAll");
    EXPECT_EQ(0, table->rowCount());
    EXPECT_TRUE(CHistory::getInstance()->getEntries().empty());
    // Delete All removes every entry's result file along with the entries.
    EXPECT_FALSE(exists(app.path() + "history/ID2.xml"));
}

// What the history page acts on is what it shows highlighted: Delete and Open take the one
// highlighted row, the file list shows its files, and after a Delete no row is highlighted.
TEST_F(SearchDialogTest, DeleteAndOpenActOnTheHighlightedRowAndTheFileListFollowsIt)
{
    // The four entries get ids ID1 to ID4, so the unsorted table reads ID4, ID3, ID2, ID1 and row
    // 1 is ID3.
    addEntry("one", "1", "2020-01-01 00:00:00", {{"a1", "100%"}});
    addEntry("two", "2", "2021-01-01 00:00:00", {{"b1", "100%"}, {"b2", "50%"}});
    addEntry("three", "1", "2022-01-01 00:00:00", {{"c1", "100%"}});
    addEntry("four", "1", "2023-01-01 00:00:00", {{"d1", "100%"}});
    SearchDialog dialog(nullptr, 1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QMyTableWidget* table = dialog.ui->tableWidget;
    QMyTableWidget* files = dialog.ui->tableWidgetFile;
    using Ids = std::vector<std::string>;

    clickRow(table, 1);
    EXPECT_EQ("ID3", dialog.selectedHistoryId());
    EXPECT_EQ(Ids{"c1"}, column(files, 0));
    clickButton(&dialog, "pushButtonDelete");
    EXPECT_EQ((Ids{"ID4", "ID2", "ID1"}), column(table, 0));
    EXPECT_EQ((Ids{"ID4", "ID2", "ID1"}), historyIds());
    EXPECT_FALSE(resultFileExists("ID3"));
    // After a delete no row is highlighted, so a following Delete or Open has nothing to act on.
    EXPECT_TRUE(table->selectedItems().isEmpty());
    EXPECT_EQ("", dialog.selectedHistoryId());
    EXPECT_EQ(0, files->rowCount());

    // With nothing highlighted, a second Delete and Open do nothing.
    clickButton(&dialog, "pushButtonDelete");
    clickButton(&dialog, "pushButtonOpen");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.openHistoryEntry);
    EXPECT_EQ((Ids{"ID4", "ID2", "ID1"}), historyIds());
    for (const char* id : {"ID4", "ID2", "ID1"})
        EXPECT_TRUE(resultFileExists(id)) << id;

    // A row made current but no longer highlighted (Ctrl+click), or two rows highlighted at
    // once, is no choice of one entry: nothing is shown or acted on.
    clickRow(table, 0);
    EXPECT_EQ(Ids{"d1"}, column(files, 0));
    // A Ctrl click on the highlighted row unselects it but leaves it current. Being current alone
    // shows no files.
    clickRow(table, 0, Qt::ControlModifier);
    EXPECT_EQ(0, table->currentRow());
    EXPECT_EQ(0, files->rowCount());
    clickButton(&dialog, "pushButtonDelete");
    clickRow(table, 0);
    // Row 0 (ID4) and row 2 (ID1) end up highlighted together, which counts as no single choice.
    clickRow(table, 2, Qt::ControlModifier);
    EXPECT_EQ(2, table->selectionModel()->selectedRows().size());
    EXPECT_EQ(0, files->rowCount());
    clickButton(&dialog, "pushButtonDelete");
    clickButton(&dialog, "pushButtonOpen");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ((Ids{"ID4", "ID2", "ID1"}), historyIds());

    // The highlighted row is the one Open names.
    clickRow(table, 1);
    // Row 1 is now ID2, the entry written with two result rows.
    EXPECT_EQ((Ids{"b1", "b2"}), column(files, 0));
    clickButton(&dialog, "pushButtonOpen");
    // Open accepts, which hides the shown dialog and sets its result, just as it would end exec().
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    EXPECT_TRUE(dialog.openHistoryEntry);
    EXPECT_EQ("ID2", dialog.selectedHistoryId());

    // Delete All leaves no file list behind.
    SearchDialog again(nullptr, 1);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    clickRow(again.ui->tableWidget, 2);
    EXPECT_EQ(Ids{"a1"}, column(again.ui->tableWidgetFile, 0));
    clickButton(&again, "pushButtonDeleteAll");
    EXPECT_EQ(0, again.ui->tableWidget->rowCount());
    EXPECT_EQ(0, again.ui->tableWidgetFile->rowCount());
    EXPECT_TRUE(historyIds().empty());
    for (const char* id : {"ID4", "ID2", "ID1"})
        EXPECT_FALSE(resultFileExists(id)) << id;
}

// A deletion that cannot be written to "history.xml" says so, once, also for Delete All.
TEST_F(SearchDialogTest, DeletionsThatCannotBeSavedWarnOnce)
{
    for (const char* q : {"one", "two", "three"})
        addEntry(q, "1", "2024-01-01 00:00:00", {{"x", "100%"}});
    // Snapshot of the saved history before any deletion, compared byte for byte at the end.
    const std::string before = readBytes(app.path() + "history.xml");
    // Writing a file inside history.xml plus the temp suffix turns that name into a folder. A save
    // that first writes to that temporary name therefore cannot complete.
    app.dir().write(std::string("history.xml") + kXmlTempSuffix + "/.keep", "");   // in the way
    SearchDialog dialog(nullptr, 1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // Collects the title and text of each modal box shown while it lives.
    ModalWatch watch;
    clickRow(dialog.ui->tableWidget, 0);
    clickButton(&dialog, "pushButtonDelete");
    ASSERT_EQ(1, watch.seen.size());
    EXPECT_EQ("Warning", watch.seen[0].title);
    EXPECT_EQ("The search history could not be saved!", watch.seen[0].text);
    // The row still leaves the table even though the save failed.
    EXPECT_EQ(2, dialog.ui->tableWidget->rowCount());

    clickButton(&dialog, "pushButtonDeleteAll");
    // Delete All of the two remaining rows adds exactly one more warning, not one per entry.
    ASSERT_EQ(2, watch.seen.size());
    EXPECT_EQ("The search history could not be saved!", watch.seen[1].text);
    EXPECT_EQ(before, readBytes(app.path() + "history.xml"));

    // Once the way is clear, a deletion is saved without a word.
    removeTree(app.path() + "history.xml" + kXmlTempSuffix);
    addEntry("four", "1", "2024-01-01 00:00:00");
    SearchDialog next(nullptr, 1);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    clickRow(next.ui->tableWidget, 0);
    clickButton(&next, "pushButtonDelete");
    // No new warning was recorded, so the count of messages is still the two from before.
    EXPECT_EQ(2, watch.seen.size());
    // Resetting makes the history read history.xml again. An empty list here shows the last
    // deletion really reached the file.
    CHistory::resetForTesting();
    EXPECT_TRUE(CHistory::getInstance()->getEntries().empty());
}

TEST_F(SearchDialogTest, SortOrdersOfFilesIdsAndScores)
{
    // The files value is i, except that entry 9 gets "10" and entry 10 gets "9". Only ID10 gets
    // result rows, with scores 10%, 9% and 100%.
    for (int i = 1; i <= 10; ++i)
        addEntry("q" + std::to_string(i), std::to_string(i == 10 ? 9 : i == 9 ? 10 : i), "2024-01-01 00:00:00",
                 i == 10 ? std::vector<std::pair<std::string, std::string>>{{"x", "10%"}, {"y", "9%"}, {"z", "100%"}}
                         : std::vector<std::pair<std::string, std::string>>{});
    SearchDialog dialog(nullptr, 1);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QMyTableWidget* table = dialog.ui->tableWidget;

    clickHeader(table, 2);   // Files, by number
    // Files sort as numbers. A text sort would put "10" right after "1", not last.
    EXPECT_EQ("1", column(table, 2)[0]);
    EXPECT_EQ("9", column(table, 2)[8]);
    EXPECT_EQ("10", column(table, 2)[9]);
    clickHeader(table, 2);   // again: descending
    EXPECT_EQ("10", column(table, 2)[0]);

    clickHeader(table, 0);   // ID, by text
    const auto ids = column(table, 0);
    // Ids sort as text, so ID10 comes second and ID9 comes last.
    EXPECT_EQ("ID1", ids[0]);
    EXPECT_EQ("ID10", ids[1]);
    EXPECT_EQ("ID9", ids[9]);

    // Row 1 of the id sort is ID10.
    table->setCurrentCell(1, 0);   // ID10 with its three rows
    QMyTableWidget* files = dialog.ui->tableWidgetFile;
    ASSERT_EQ(3, files->rowCount());
    clickHeader(files, 1);
    // Scores sort by number, 9% < 10% < 100%, and the names move with their rows.
    EXPECT_EQ((std::vector<std::string>{"9%", "10%", "100%"}), column(files, 1));
    EXPECT_EQ((std::vector<std::string>{"y", "x", "z"}), column(files, 0));
}

TEST_F(SearchDialogTest, FileListOfOddResultFiles)
{
    const std::string id = addEntry("q", "1", "2024-01-01 00:00:00");
    // Replaces the result file with one result that has an empty Name, no score and Location "/l".
    app.dir().write("history/" + id + ".xml",
                    "<search_result><search><Text>q</Text></search><result><Name/><Location>/l</Location>"
                    "</result></search_result>");
    const std::string broken = addEntry("r", "1", "2024-01-01 00:00:00");
    // A truncated result file.
    app.dir().write("history/" + broken + ".xml", "<search_result><result>");
    SearchDialog dialog(nullptr, 1);
    QMyTableWidget* table = dialog.ui->tableWidget;
    // Row 1 is the first entry added, since the newest comes first. The missing score shows as an
    // empty cell, and the location still lands in column 2.
    table->setCurrentCell(1, 0);
    ASSERT_EQ(1, dialog.ui->tableWidgetFile->rowCount());
    EXPECT_EQ((std::vector<std::string>{""}), column(dialog.ui->tableWidgetFile, 1));
    EXPECT_EQ((std::vector<std::string>{"/l"}), column(dialog.ui->tableWidgetFile, 2));
    table->setCurrentCell(0, 0);
    // The truncated file yields an empty file list rather than partial rows.
    EXPECT_EQ(0, dialog.ui->tableWidgetFile->rowCount());
}

TEST_F(SearchDialogTest, HostileHistoryIdsReachNoFile)
{
    // Result-like files outside the history folder, and a history naming them.
    const std::string planted =
        "<search_result><search><Text>x</Text></search><result><Name>planted</Name></result></search_result>";
    app.dir().write("evil.xml", planted);
    // This path leads back to the same evil.xml at the root.
    app.dir().write("history/ID1/../../evil.xml", planted);
    // A history whose ids climb out of the history folder with "..".
    app.dir().write("history.xml",
                    "<?xml version=\"1.0\" ?><search_history Description=\"search history\">"
                    "<currentID>2</currentID>"
                    "<history><search>a</search><files>1</files><date>d</date><id>../evil</id></history>"
                    "<history><search>b</search><files>1</files><date>d</date><id>ID1/../../evil</id></history>"
                    "</search_history>");
    // Makes the history reload the hand-written history.xml.
    CHistory::resetForTesting();

    SearchDialog dialog(nullptr, 1);
    ASSERT_EQ(2, dialog.ui->tableWidget->rowCount());
    for (int r = 0; r < 2; ++r) {
        dialog.ui->tableWidget->setCurrentCell(r, 0);
        // Neither id is turned into a file to read: no file list appears.
        EXPECT_EQ(0, dialog.ui->tableWidgetFile->rowCount()) << r;
    }
    clickButton(&dialog, "pushButtonDelete");
    clickButton(&dialog, "pushButtonDeleteAll");
    // Delete and Delete All with these ids leave the outside file in place.
    EXPECT_TRUE(exists(app.path() + "evil.xml"));

    // Open in the main window with such an id opens nothing.
    app.dir().write("history.xml",
                    "<?xml version=\"1.0\" ?><search_history Description=\"search history\">"
                    "<currentID>2</currentID>"
                    "<history><search>a</search><files>1</files><date>d</date><id>../evil</id></history>"
                    "</search_history>");
    CHistory::resetForTesting();
    MainWindow window;
    // Two placeholder rows act as a marker. If Open loaded any result, the table would change.
    window.ui->tableWidget->setRowCount(2);
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<SearchDialog*>(w);
        ASSERT_TRUE(d);
        d->ui->tableWidget->setCurrentCell(0, 0);
        clickButton(w, "pushButtonOpen");
    });
    window.findChild<QAction*>("actionSearch_history")->trigger();
    // Every registered modal callback was used, so the history dialog really opened.
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(2, window.ui->tableWidget->rowCount());
}

TEST_F(SearchDialogTest, ActionsSearchAndReopenThroughTheDialog)
{
    IndexFixture fixture;
    // Only b.txt contains "dog", so that search has exactly one hit.
    fixture.makeIndex("docs", {{"a.txt", "cat"}, {"b.txt", "cat dog"}});
    MainWindow window;

    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<SearchDialog*>(w);
        ASSERT_TRUE(d);
        // The Search action opens the dialog on the request page.
        EXPECT_EQ(d->ui->tab, d->ui->tabWidget->currentWidget());
        clickButton(w, "pushButtonSelectall");
        setWidgetText(w, "textEdit", "dog");
        clickButton(w, "pushButtonSearch");
    });
    window.findChild<QAction*>("action_Search")->trigger();
    ASSERT_EQ(1u, tableTexts(window).size());
    EXPECT_EQ("b.txt", tableTexts(window)[0][0]);

    // An empty query from the history page does nothing.
    onNextModal([](QWidget* w) { clickButton(w, "pushButtonSearch"); });
    window.findChild<QAction*>("actionSearch_history")->trigger();
    EXPECT_EQ(1u, tableTexts(window).size());
    // The first search stored exactly one history entry, and the empty query added none.
    EXPECT_EQ(1u, CHistory::getInstance()->getEntries().size());

    // Reopening the entry from the history page.
    window.ui->tableWidget->setRowCount(0);
    window.currentQueryText.clear();
    onNextModal([](QWidget* w) {
        auto* d = qobject_cast<SearchDialog*>(w);
        ASSERT_TRUE(d);
        // The history action opens the dialog on the history page.
        EXPECT_EQ(d->ui->tab_2, d->ui->tabWidget->currentWidget());
        d->ui->tableWidget->setCurrentCell(0, 0);
        EXPECT_EQ(1, d->ui->tableWidgetFile->rowCount());
        clickButton(w, "pushButtonOpen");
    });
    window.findChild<QAction*>("actionSearch_history")->trigger();
    ASSERT_EQ(1u, tableTexts(window).size());
    EXPECT_EQ("b.txt", tableTexts(window)[0][0]);
    // Reopening restores the query text along with the results.
    EXPECT_EQ("dog", window.currentQueryText);

    // Closing changes nothing.
    onNextModal([](QWidget* w) { clickButton(w, "pushButtonClose"); });
    window.findChild<QAction*>("action_Search")->trigger();
    EXPECT_EQ(1u, tableTexts(window).size());
    // The Close press was the last registered callback, and it was used.
    EXPECT_TRUE(allModalsAnswered());
}
