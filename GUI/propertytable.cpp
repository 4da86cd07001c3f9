// The property table shared by the update dialog and the index manager.
#include "GUI/propertytable.h"

#include <QTableWidgetItem>

#include "GUI/qmytablewidget.h"
#include "core/fileutil.h"

namespace {

QString utf8(const std::string& text)
{
    // fromStdString reads the bytes as UTF-8, which is how the record's strings are taken here.
    return QString::fromStdString(text);
}

}  // namespace

std::vector<std::pair<QString, QString>> propertyRows(const IndexRecord& record)
{
    // Eight rows in display order, label then value; the two sizes go through formatSize and the
    // count is a plain decimal.
    return {
        {"location", utf8(record.location)},
        {"Document count", QString::number(record.file_indexed)},
        {"Index size", utf8(formatSize(record.index_size))},
        {"Data indexed", utf8(formatSize(record.data_indexed))},
        {"Created", utf8(record.created)},
        {"Last updated", utf8(record.updated)},
        {"Include Filter", utf8(record.include)},
        {"Exclude Filter", utf8(record.exclude)},
    };
}

void setUpPropertyTable(QMyTableWidget* table)
{
    table->columnRatios = {3, 7};
}

void fillPropertyTable(QMyTableWidget* table, const IndexRecord& record)
{
    // Emptying the table first makes a second record replace the rows rather than add to them.
    table->setRowCount(0);
    for (const auto& row : propertyRows(record)) {
        // Each row is appended at the end, so the table keeps propertyRows' order; the table takes
        // ownership of the new items.
        const int at = table->rowCount();
        table->insertRow(at);
        table->setItem(at, 0, new QTableWidgetItem(row.first));
        table->setItem(at, 1, new QTableWidgetItem(row.second));
    }
}
