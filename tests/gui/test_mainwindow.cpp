// The main window: its form and commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QTableWidget>

#include "GUI/mainwindow.h"
#include "tests/gui/harness.h"
#include "ui_mainwindow.h"

TEST(MainWindow, BuildsItsFormWithTitleAndTable)
{
    GuiAppDir appDir;
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "Quillorn");
    ASSERT_NE(window.findChild<QTableWidget*>("tableWidget"), nullptr);
    EXPECT_EQ(window.ui->tableWidget->columnCount(), 7);
    EXPECT_NE(window.findChild<QAction*>("actionAbout"), nullptr);
}
