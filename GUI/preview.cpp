// The preview: the current row's document with the query's terms in bold.
#include "GUI/mainwindow.h"

void MainWindow::previewItem() {}
void MainWindow::on_tableWidget_currentItemChanged(QTableWidgetItem*, QTableWidgetItem*)
{
    previewItem();
}
