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

// The result table's column that holds the highlighter's fragment.
const int kFragmentColumn = 6;

// The rich text a cell is drawn from: its text escaped, so file names and fragments show as
// written, with only the highlighter's own <B> and </B> turned back into bold in a fragment.
QString cellMarkup(const QString& text, bool fragment);
