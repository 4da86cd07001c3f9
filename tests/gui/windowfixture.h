// A main window shown offscreen over a program directory of its own, with result rows filled
// in as the search lays them out, and the mouse gestures a user makes on its table.
#pragma once

#include <memory>

#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "GUI/mainwindow.h"
#include "GUI/mylistitem.h"
#include "tests/gui/harness.h"
#include "ui_mainwindow.h"

struct TableRow {
    QString name, score, location, date, size, index, fragment;
};

class ShownMainWindow {
public:
    ShownMainWindow() : window(std::make_unique<MainWindow>())
    {
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QTableWidget* table() const { return window->ui->tableWidget; }

    // Appends rows with the cell classes of the search: Score and Size order by number.
    void addRows(const QList<TableRow>& rows)
    {
        for (const TableRow& r : rows) {
            const int row = table()->rowCount();
            table()->insertRow(row);
            table()->setItem(row, 0, new QTableWidgetItem(r.name));
            table()->setItem(row, 1, new myListItem(r.score));
            table()->setItem(row, 2, new QTableWidgetItem(r.location));
            table()->setItem(row, 3, new QTableWidgetItem(r.date));
            table()->setItem(row, 4, new myListItem(r.size));
            table()->setItem(row, 5, new QTableWidgetItem(r.index));
            table()->setItem(row, 6, new QTableWidgetItem(r.fragment));
        }
    }
    // One text per row of a column, top to bottom.
    QStringList column(int c) const
    {
        QStringList texts;
        for (int row = 0; row < table()->rowCount(); ++row)
            texts << (table()->item(row, c) ? table()->item(row, c)->text() : QString());
        return texts;
    }
    void clickHeader(int section) const
    {
        QHeaderView* header = table()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    QPoint cellCentre(int row, int col) const
    {
        return table()->visualRect(table()->model()->index(row, col)).center();
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, cellCentre(row, 0));
    }

    GuiAppDir appDir;
    std::unique_ptr<MainWindow> window;
};
