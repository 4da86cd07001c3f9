// The main window: its form, the table's column widths and sorting, and the commands that are
// neither the search, the result files, the preview nor the index dialogs.
#include "GUI/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QResizeEvent>
#include <QUrl>

#include "GUI/aboutdialog.h"
#include "GUI/copyfiledialog.h"
#include "GUI/desktopopener.h"
#include "GUI/htmldelegate.h"
#include "GUI/keyboard.h"
#include "ui_mainwindow.h"

namespace {

const int kLocationColumn = 2;

// The Location texts of the selected rows: range by range as the table reports its selection,
// top to bottom within a range. Each path also goes to the debug output.
QStringList selectedLocations(const QTableWidget& table)
{
    QStringList paths;
    for (const QTableWidgetSelectionRange& range : table.selectedRanges()) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
            const QTableWidgetItem* cell = table.item(row, kLocationColumn);
            const QString path = cell ? cell->text() : QString();
            qDebug() << path;
            paths << path;
        }
    }
    return paths;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    showFocusFromTheStart(this);
    connect(ui->tableWidget->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MainWindow::slot_sortByColumn);
    // The delegate lives as long as the window: the window owns it.
    ui->tableWidget->setItemDelegate(new HtmlDelegate(this));
    // Enter on a row opens its file, as a double-click does.
    runOnEnter(ui->tableWidget,
               [this] { on_tableWidget_itemDoubleClicked(ui->tableWidget->currentItem()); });
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The window's width, not the table's: the columns together are a little wider.
    const int width = event->size().width() / 7;
    for (int column = 0; column < 7; ++column)
        ui->tableWidget->setColumnWidth(column, width);
}

void MainWindow::slot_sortByColumn(int column)
{
    // The header flipped its indicator before the click arrived: sort in that order.
    ui->tableWidget->sortByColumn(column, ui->tableWidget->horizontalHeader()->sortIndicatorOrder());
}

void MainWindow::on_tableWidget_itemDoubleClicked(QTableWidgetItem*)
{
    const QTableWidgetItem* cell =
        ui->tableWidget->item(ui->tableWidget->currentRow(), kLocationColumn);
    if (!cell)
        return;
    openWithDesktop(this, QUrl::fromLocalFile(cell->text()), tr("The file"));
}

void MainWindow::on_actionCopy_SelectedText_triggered()
{
    ui->textBrowser->copy();
}

void MainWindow::on_actionSelect_All_Text_triggered()
{
    ui->textBrowser->selectAll();
    ui->textBrowser->setFocus();
}

void MainWindow::on_actionSelect_All_File_triggered()
{
    ui->tableWidget->selectAll();
}

void MainWindow::on_actionClear_All_Selection_triggered()
{
    ui->tableWidget->clearSelection();
}

void MainWindow::on_actionFind_triggered()
{
    bool accepted = false;
    const QString text = QInputDialog::getText(
        nullptr, QStringLiteral(u"Input\u3000Dialog"),
        QStringLiteral(u"Please\u3000input\u3000your\u3000comment"), QLineEdit::Normal,
        QStringLiteral(u"your\u3000comment"), &accepted);
    if (!accepted)
        return;
    ui->textBrowser->find(text);
    ui->textBrowser->setFocus();
}

void MainWindow::on_actionCopy_filename_triggered()
{
    QString text;
    for (const QString& path : selectedLocations(*ui->tableWidget))
        text += path + QStringLiteral("\r\n");
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void MainWindow::on_actionCopy_Filename_triggered()
{
    const QStringList paths = selectedLocations(*ui->tableWidget);
    if (paths.isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("No File selected"), QMessageBox::Ok);
        return;
    }
    CopyFileDialog dialog;
    dialog.setFiles(paths);
    dialog.exec();
}

void MainWindow::on_actionHelp_topic_triggered()
{
    openWithDesktop(this, helpPageUrl(), tr("The help page"));
}

void MainWindow::on_actionAbout_triggered()
{
    AboutDialog dialog;
    dialog.exec();
}

void MainWindow::on_actionExit_triggered()
{
    QCoreApplication::quit();
}
