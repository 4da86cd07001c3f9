// Numeric ordering of size, percentage and count cells.
#include "GUI/mylistitem.h"

#include "core/fileutil.h"

myListItem::myListItem() : QObject(nullptr), QTableWidgetItem() {}

myListItem::myListItem(const QString& text) : QObject(nullptr), QTableWidgetItem(text) {}

myListItem::~myListItem() = default;

bool myListItem::operator<(const QTableWidgetItem& other) const
{
    const int64_t mine = parseSize(text().toUtf8().toStdString());
    const int64_t theirs = parseSize(other.text().toUtf8().toStdString());
    return mine < theirs;
}
