// A table widget whose columns share its width by fixed ratios.
#pragma once

#include <vector>

#include <QTableWidget>

class QMyTableWidget : public QTableWidget {
public:
    explicit QMyTableWidget(QWidget* parent = nullptr);
    ~QMyTableWidget() override;

    // Width of column 0, 1, ... in tenths of the table's outer width; set by the owner.
    std::vector<int> columnRatios;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The width of a column with `ratio` tenths of a table `tableWidth` pixels wide.
int ratioColumnWidth(int tableWidth, int ratio);
