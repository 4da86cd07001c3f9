// Draws table cells as rich text, so that highlighted fragments show their terms in bold.
#pragma once

#include <QStyledItemDelegate>

class HtmlDelegate : public QStyledItemDelegate {
public:
    explicit HtmlDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    ~HtmlDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
