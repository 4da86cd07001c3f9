// A table cell that orders by the number its text stands for (a size, a percentage, a count).
#pragma once

#include <QObject>
#include <QTableWidgetItem>

class myListItem : public QObject, public QTableWidgetItem {
    Q_OBJECT

public:
    myListItem();
    explicit myListItem(const QString& text);
    ~myListItem() override;

    bool operator<(const QTableWidgetItem& other) const override;
};

// The order of two such cell texts: by the size, percentage or count each stands for; a text
// that is none of these comes before every number, and two such texts order by their bytes.
bool numericCellLess(const QString& left, const QString& right);
