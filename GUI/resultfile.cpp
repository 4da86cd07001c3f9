// Result files: the table and its query text saved as XML and opened again.
#include "GUI/resultfile.h"

#include <QCoreApplication>
#include <QTableWidgetItem>

#include <tinyxml.h>

#include "GUI/filechooser.h"
#include "GUI/indexwarnings.h"
#include "GUI/mainwindow.h"
#include "GUI/mylistitem.h"
#include "GUI/search.h"
#include "core/xmlfile.h"
#include "ui_mainwindow.h"

namespace {

// The row elements in column order, with where each cell lives in a ResultRow.
const struct {
    const char* element;
    // A pointer to a member lets writing, reading, saving and loading share one column order.
    // Table column c is always kColumns[c].
    std::string ResultRow::*cell;
} kColumns[] = {
    {"Name", &ResultRow::name},         {"Score", &ResultRow::score},
    {"Location", &ResultRow::location}, {"Date", &ResultRow::date},
    {"Size", &ResultRow::size},         {"Index", &ResultRow::index},
    {"Fragment", &ResultRow::fragment},
};
// This must equal the number of entries in kColumns, since saveResults and loadResults index
// kColumns by table column up to it.
constexpr int kColumnCount = 7;

void appendTextElement(TiXmlElement& parent, const char* name, const std::string& value)
{
    // Linked children belong to their TinyXML parent, so every element created here is freed with
    // the document.
    TiXmlElement* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(value));
    parent.LinkEndChild(element);
}

std::string childText(const TiXmlElement& parent, const char* name)
{
    // A missing child and a child with no text both give an empty string, so a lost cell reads
    // back as "".
    const TiXmlElement* child = parent.FirstChildElement(name);
    const char* text = child ? child->GetText() : nullptr;
    return text ? std::string(text) : std::string();
}

QString cellText(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    // A cell that was never set has no item and reads as empty text.
    return item ? item->text() : QString();
}

} // namespace

QString resultFileNotSavedText(const QString& fileName)
{
    return QCoreApplication::translate("MainWindow", "The file %1 could not be saved!").arg(fileName);
}

bool writeResultFile(const std::string& fileName, const std::string& queryText,
                     const std::vector<ResultRow>& rows)
{
    TiXmlDocument doc;
    // The layout is a declaration, the root "search_result", one "search" holding "Text", then one
    // "result" per row with seven children.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = new TiXmlElement("search_result");
    root->SetAttribute("Description", "search Result");
    doc.LinkEndChild(root);
    TiXmlElement* search = new TiXmlElement("search");
    appendTextElement(*search, "Text", queryText);
    root->LinkEndChild(search);
    for (const ResultRow& row : rows) {
        TiXmlElement* result = new TiXmlElement("result");
        for (const auto& column : kColumns)
            appendTextElement(*result, column.element, row.*column.cell);
        root->LinkEndChild(result);
    }
    return saveXmlWithBackup(doc, fileName.c_str());
}

ResultFile readResultFile(const std::string& fileName)
{
    ResultFile file;
    TiXmlDocument doc;
    // An unreadable or malformed file returns with loaded false and no rows.
    if (!loadXmlWithBackup(doc, fileName.c_str(), TIXML_ENCODING_UTF8))
        return file;
    const TiXmlElement* root = doc.FirstChildElement("search_result");
    if (!root)
        return file;
    // The file counts as loaded once the root exists, even with no query and no rows.
    file.loaded = true;
    if (const TiXmlElement* search = root->FirstChildElement("search"))
        if (const TiXmlElement* text = search->FirstChildElement("Text"))
            if (const char* query = text->GetText()) {
                file.hasQueryText = true;
                file.queryText = query;
            }
    // Each "result" element becomes one row, in document order; other elements are skipped.
    for (const TiXmlElement* result = root->FirstChildElement("result"); result;
         result = result->NextSiblingElement("result")) {
        ResultRow row;
        for (const auto& column : kColumns)
            row.*column.cell = childText(*result, column.element);
        file.rows.push_back(row);
    }
    return file;
}

bool MainWindow::saveResults(const std::string& fileName)
{
    const QTableWidget& table = *ui->tableWidget;
    // Rows opened from a file without a query text are saved with that empty text.
    if (currentQueryText.empty() && table.rowCount() == 0)
        return true;
    // One ResultRow per table row, each cell copied by its column index into the matching member.
    std::vector<ResultRow> rows(size_t(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < kColumnCount; ++c)
            rows[size_t(r)].*kColumns[c].cell = cellText(table, r, c).toStdString();
    return writeResultFile(fileName, currentQueryText, rows);
}

bool MainWindow::loadResults(const std::string& fileName)
{
    const ResultFile file = readResultFile(fileName);
    if (!file.loaded) {
        // What the user had stays: a file that is no result list replaces nothing.
        showWarning(this, tr("The file %1 could not be opened as a result file!")
                              .arg(QString::fromStdString(fileName)));
        return false;
    }
    // The table is emptied only after a successful read, so a failed open keeps the old rows.
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    ui->textBrowser->clear();
    // Without a query text, currentQueryText and currentQuery keep their earlier values.
    if (file.hasQueryText) {
        currentQueryText = file.queryText;
        if (file.queryText.empty())
            return true;
        // A text the parser rejects keeps its rows; the preview then has no query to bold.
        std::string error;
        // The parse error is dropped; on failure currentQuery becomes null and the rows still
        // load.
        currentQuery = parseQueryText(file.queryText, error);
    }
    for (const ResultRow& row : file.rows) {
        // Each file row is appended after the rows already inserted.
        const int r = ui->tableWidget->rowCount();
        ui->tableWidget->insertRow(r);
        for (int c = 0; c < kColumnCount; ++c) {
            const QString text = QString::fromStdString(row.*kColumns[c].cell);
            // Score and Size order by the number they stand for.
            QTableWidgetItem* item =
                (c == 1 || c == 4) ? new myListItem(text) : new QTableWidgetItem(text);
            ui->tableWidget->setItem(r, c, item);
        }
    }
    return true;
}

void MainWindow::on_actionSave_triggered()
{
    const QString name = fileChooser().saveFileName(nullptr, QString(), QString(), QString());
    // An empty name means the chooser was cancelled, and nothing is written.
    if (!name.isEmpty() && !saveResults(name.toStdString()))
        showWarning(this, resultFileNotSavedText(name));
}

void MainWindow::on_actionOpen_triggered()
{
    const QString name = fileChooser().openFileName(nullptr, QString(), QString(), QString());
    // loadResults shows its own warning, so its result is not checked here.
    if (!name.isEmpty())
        loadResults(name.toStdString());
}
