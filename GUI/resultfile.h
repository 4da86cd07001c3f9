// Result files: a query text and the rows of the result table as XML ("search_result").
#pragma once

#include <string>
#include <vector>

#include <QString>

// One row of the result table, the seven cell texts in column order (UTF-8).
struct ResultRow {
    std::string name, score, location, date, size, index, fragment;
};

// What a result file holds.
struct ResultFile {
    bool loaded = false;         // false: missing, unreadable, malformed or no "search_result"
    bool hasQueryText = false;   // "search"/"Text" present with a text node
    std::string queryText;
    std::vector<ResultRow> rows;
};

// The Warning's text for a result file that could not be written.
QString resultFileNotSavedText(const QString& fileName);

// Writes the file with the backup-protected save; false when it could not be written.
bool writeResultFile(const std::string& fileName, const std::string& queryText,
                     const std::vector<ResultRow>& rows);

// Reads the file. A "result" element lacking a child, or a child without text, gives an empty
// cell; the children may stand in any order. Never throws.
ResultFile readResultFile(const std::string& fileName);
