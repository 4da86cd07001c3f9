// The main window: its form, the table's column widths and sorting, and the commands that are
// neither the search, the result files, the preview nor the index dialogs.
#include "GUI/mainwindow.h"

#include <QHeaderView>
#include <QResizeEvent>

#include "GUI/htmldelegate.h"
#include "ui_mainwindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    connect(ui->tableWidget->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MainWindow::slot_sortByColumn);
    // The delegate lives as long as the window: the window owns it.
    ui->tableWidget->setItemDelegate(new HtmlDelegate(this));
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const int width = event->size().width() / 7;
    for (int column = 0; column < 7; ++column)
        ui->tableWidget->setColumnWidth(column, width);
}

void MainWindow::slot_sortByColumn(int column)
{
    ui->tableWidget->sortByColumn(column, ui->tableWidget->horizontalHeader()->sortIndicatorOrder());
}

void MainWindow::on_actionExit_triggered() {}
void MainWindow::on_actionCopy_SelectedText_triggered() {}
void MainWindow::on_actionCopy_Filename_triggered() {}
void MainWindow::on_actionCopy_filename_triggered() {}
void MainWindow::on_actionSelect_All_File_triggered() {}
void MainWindow::on_actionSelect_All_Text_triggered() {}
void MainWindow::on_actionClear_All_Selection_triggered() {}
void MainWindow::on_actionFind_triggered() {}
void MainWindow::on_actionHelp_topic_triggered() {}
void MainWindow::on_actionAbout_triggered() {}
void MainWindow::on_tableWidget_itemDoubleClicked(QTableWidgetItem*) {}
