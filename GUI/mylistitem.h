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
