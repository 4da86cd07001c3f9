// The property table of the index dialogs: one index record in eight rows of a two-column
// table ("property", "value").
#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "core/indexmanager.h"

class QMyTableWidget;

// The eight (property, value) rows that show the record, in table order.
std::vector<std::pair<QString, QString>> propertyRows(const IndexRecord& record);

// Column widths of the table: 3 and 7 tenths.
void setUpPropertyTable(QMyTableWidget* table);
// Empties the table of all rows, then appends the rows of the record.
void fillPropertyTable(QMyTableWidget* table, const IndexRecord& record);
