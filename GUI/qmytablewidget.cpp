// Column widths by ratio, set again on every resize of the table.
#include "GUI/qmytablewidget.h"

#include <QResizeEvent>

QMyTableWidget::QMyTableWidget(QWidget* parent) : QTableWidget(parent) {}

QMyTableWidget::~QMyTableWidget() = default;

int ratioColumnWidth(int tableWidth, int ratio)
{
    return tableWidth * ratio / 10;
}

void QMyTableWidget::resizeEvent(QResizeEvent* event)
{
    QTableWidget::resizeEvent(event);
    // The viewport's resize events arrive here too, with the inner size: the ratios share the
    // table's outer width, which is already the new one.
    const int w = width();
    for (std::size_t i = 0; i < columnRatios.size(); ++i)
        setColumnWidth(static_cast<int>(i), ratioColumnWidth(w, columnRatios[i]));
}
