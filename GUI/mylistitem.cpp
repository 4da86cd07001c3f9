// Numeric ordering of size, percentage and count cells.
#include "GUI/mylistitem.h"

#include "core/fileutil.h"

myListItem::myListItem() : QObject(nullptr), QTableWidgetItem() {}

myListItem::myListItem(const QString& text) : QObject(nullptr), QTableWidgetItem(text) {}

myListItem::~myListItem() = default;

bool numericCellLess(const QString& left, const QString& right)
{
    const std::string a = left.toUtf8().toStdString();
    const std::string b = right.toUtf8().toStdString();
    int64_t mine = 0;
    int64_t theirs = 0;
    const bool mineReads = readSize(a, mine);
    const bool theirsRead = readSize(b, theirs);
    // A text that is no number (an empty cell, a result file edited by hand) orders before
    // every number and among such texts by its bytes, so the order stays strict and weak.
    if (mineReads != theirsRead)
        return !mineReads;
    if (!mineReads)
        return a < b;
    return mine < theirs;
}

bool myListItem::operator<(const QTableWidgetItem& other) const
{
    return numericCellLess(text(), other.text());
}
