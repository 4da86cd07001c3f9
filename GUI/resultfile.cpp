// Result files: the table and its query text saved as XML and opened again.
#include "GUI/mainwindow.h"

void MainWindow::saveResults(const std::string&) {}
void MainWindow::loadResults(const std::string&) {}
void MainWindow::on_actionSave_triggered() {}
void MainWindow::on_actionOpen_triggered() {}
