// The search and history dialog: query editing, index choice, the history table and the file
// list of the current history entry.
#include "GUI/searchdialog.h"

#include <QCheckBox>
#include <QHeaderView>

#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "GUI/mylistitem.h"
#include "GUI/resultfile.h"
#include "core/history.h"
#include "core/indexmanager.h"
#include "ui_searchdialog.h"

// The Warning that warnIfHistoryNotSaved shows after Delete or Delete All when the history's save
// failed.
QString historyNotSavedText()
{
    return QStringLiteral("The search history could not be saved!");
}

// The tab argument only chooses the page in front and where the focus starts; any value other than
// 0 or 1 leaves the form's own page and focus.
SearchDialog::SearchDialog(QWidget* parent, int tab)
    : QDialog(parent), openHistoryEntry(false), ui(new Ui_SearchDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    ui->tableWidget->columnRatios = {1, 5, 1, 3};
    ui->tableWidgetFile->columnRatios = {3, 1, 6};

    // One row per history entry, in the history's order; the ID in column 0 is what
    // selectedHistoryId reads back and what Delete matches against the history's entries.
    for (const HistoryRecord& entry : CHistory::getInstance()->getEntries()) {
        const int row = ui->tableWidget->rowCount();
        ui->tableWidget->insertRow(row);
        ui->tableWidget->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(entry.id)));
        ui->tableWidget->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(entry.search)));
        ui->tableWidget->setItem(row, 2, new myListItem(QString::fromStdString(entry.files)));
        ui->tableWidget->setItem(row, 3, new QTableWidgetItem(QString::fromStdString(entry.date)));
    }

    // Tab goes from the list through its check boxes, in list order, before the operators.
    QWidget* before = ui->listWidget;
    // One check box per index name, each placed next in the Tab order, so selectedIndexes later
    // reads the ticks in the catalogue's order.
    for (const std::string& name : CIndexManager::getInstance()->getIndexNames()) {
        auto* item = new QListWidgetItem(ui->listWidget);
        auto* box = new QCheckBox(QString::fromStdString(name));
        ui->listWidget->setItemWidget(item, box);
        setTabOrder(before, box);
        before = box;
    }

    // A header click sorts by that column in whatever order the header's sort indicator shows.
    connect(ui->tableWidget->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SearchDialog::slot_sortByColumnTableWidget);
    connect(ui->tableWidgetFile->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SearchDialog::slot_sortByColumnTableWidgetFile);

    // A query is one line: Return in it searches. Return on a history row opens that search.
    runOnEnter(ui->textEdit, [this] { ui->pushButtonSearch->click(); });
    runOnEnter(ui->tableWidget, [this] { ui->pushButtonOpen->click(); });

    if (tab == 0) {
        ui->tabWidget->setCurrentWidget(ui->tab);
        ui->textEdit->setFocus();
    } else if (tab == 1) {
        ui->tabWidget->setCurrentWidget(ui->tab_2);
        ui->tableWidget->setFocus();
    }
}

SearchDialog::~SearchDialog()
{
    delete ui;
}

QString SearchDialog::queryText() const
{
    return ui->textEdit->toPlainText();
}

// A row whose item widget is not a check box yields null from qobject_cast and is skipped.
std::list<std::string> SearchDialog::selectedIndexes() const
{
    std::list<std::string> names;
    for (int row = 0; row < ui->listWidget->count(); ++row) {
        auto* box = qobject_cast<QCheckBox*>(ui->listWidget->itemWidget(ui->listWidget->item(row)));
        if (box && box->isChecked())
            names.push_back(box->text().toStdString());
    }
    return names;
}

// The selection model gives one index per selected cell, so a fully selected row gives four
// indexes with the same row. Rows 2 and 5 both selected returns -1 at the first index of the
// second row; an empty selection never enters the loop and returns -1.
int SearchDialog::highlightedHistoryRow() const
{
    int row = -1;
    for (const QModelIndex& index : ui->tableWidget->selectionModel()->selectedIndexes()) {
        if (row >= 0 && index.row() != row)
            return -1;
        row = index.row();
    }
    return row;
}

QString SearchDialog::selectedHistoryId() const
{
    const int row = highlightedHistoryRow();
    if (row < 0)
        return QString();
    const QTableWidgetItem* item = ui->tableWidget->item(row, 0);
    return item ? item->text() : QString();
}

void SearchDialog::warnIfHistoryNotSaved()
{
    if (!CHistory::getInstance()->isSaved())
        showWarning(this, historyNotSavedText());
}

void SearchDialog::on_pushButtonDelete_clicked()
{
    const int row = highlightedHistoryRow();
    if (row < 0)
        return;
    // The ID is read before removeRow, because the row's items and the selection that
    // selectedHistoryId needs are gone afterwards.
    const std::string id = selectedHistoryId().toStdString();
    ui->tableWidget->removeRow(row);
    // No row is highlighted afterwards, so the next Delete or Open waits for the user's choice,
    // and the file list shows none.
    ui->tableWidget->clearSelection();
    ui->tableWidget->setCurrentItem(nullptr);
    on_tableWidget_itemSelectionChanged();
    CHistory* history = CHistory::getInstance();
    // The entry is found by its ID rather than by the table row, since a sorted table no longer
    // follows the history's order; only the first matching entry is removed, and no match removes
    // nothing and warns of nothing.
    const auto entries = history->getEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) {
            history->removeEntry(int(i));
            warnIfHistoryNotSaved();
            break;
        }
}

void SearchDialog::on_pushButtonDeleteAll_clicked()
{
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    on_tableWidget_itemSelectionChanged();
    CHistory* history = CHistory::getInstance();
    // The table is emptied even when the history is already empty; only then are the save and its
    // Warning skipped.
    if (history->getEntries().empty())
        return;
    history->removeAll();
    warnIfHistoryNotSaved();
}

void SearchDialog::on_pushButtonOpen_clicked()
{
    // Open needs exactly one highlighted row; the caller reads openHistoryEntry and
    // selectedHistoryId once the dialog is accepted.
    if (highlightedHistoryRow() < 0)
        return;
    openHistoryEntry = true;
    accept();
}

void SearchDialog::on_tableWidget_itemSelectionChanged()
{
    // The file list is cleared first, so no selection, several selected rows or an identifier that
    // names no file all leave it empty.
    ui->tableWidgetFile->clearContents();
    ui->tableWidgetFile->setRowCount(0);
    if (highlightedHistoryRow() < 0)
        return;
    // Only an identifier of the form the history gives ("ID" and digits) names a file, so a
    // hand-edited history cannot reach outside its folder.
    const std::string path = CHistory::resultFilePath(selectedHistoryId().toStdString());
    if (path.empty())
        return;
    const ResultFile file = readResultFile(path);
    // Sorting while rows are added would move them under the loop.
    const bool sorting = ui->tableWidgetFile->isSortingEnabled();
    ui->tableWidgetFile->setSortingEnabled(false);
    for (const ResultRow& result : file.rows) {
        const int row = ui->tableWidgetFile->rowCount();
        ui->tableWidgetFile->insertRow(row);
        ui->tableWidgetFile->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(result.name)));
        ui->tableWidgetFile->setItem(row, 1, new myListItem(QString::fromStdString(result.score)));
        ui->tableWidgetFile->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(result.location)));
    }
    ui->tableWidgetFile->setSortingEnabled(sorting);
}

void SearchDialog::on_pushButtonAnd_clicked()
{
    // The operator is inserted at the cursor with a blank on each side, so it stays a separate
    // word next to the terms around it.
    ui->textEdit->insertPlainText(QStringLiteral(" AND "));
}

void SearchDialog::on_pushButtonOr_clicked()
{
    ui->textEdit->insertPlainText(QStringLiteral(" OR "));
}

void SearchDialog::on_pushButtonNot_clicked()
{
    ui->textEdit->insertPlainText(QStringLiteral(" NOT "));
}

void SearchDialog::setAllTicks(bool ticked)
{
    // A row whose item widget is not a check box is left alone.
    for (int row = 0; row < ui->listWidget->count(); ++row)
        if (auto* box = qobject_cast<QCheckBox*>(ui->listWidget->itemWidget(ui->listWidget->item(row))))
            box->setChecked(ticked);
}

void SearchDialog::on_pushButtonSelectnone_clicked()
{
    setAllTicks(false);
}

void SearchDialog::on_pushButtonSelectall_clicked()
{
    setAllTicks(true);
}

void SearchDialog::slot_sortByColumnTableWidget(int column)
{
    ui->tableWidget->sortByColumn(column, ui->tableWidget->horizontalHeader()->sortIndicatorOrder());
}

void SearchDialog::slot_sortByColumnTableWidgetFile(int column)
{
    ui->tableWidgetFile->sortByColumn(column,
                                      ui->tableWidgetFile->horizontalHeader()->sortIndicatorOrder());
}

void SearchDialog::on_pushButtonSearch_clicked()
{
    // Search accepts with openHistoryEntry still false, which tells the caller to run the query
    // rather than open a past search.
    accept();
}

void SearchDialog::on_pushButtonClose_clicked()
{
    // The close button on each page ends the dialog without accepting it, so openHistoryEntry
    // stays false.
    close();
}

void SearchDialog::on_pushButtonClose_2_clicked()
{
    close();
}
