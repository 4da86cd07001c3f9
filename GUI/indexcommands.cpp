// The main window's index commands: create, update and manage indexes through their dialogs.
#include "GUI/mainwindow.h"

void MainWindow::on_actionCreate_Index_triggered() {}
void MainWindow::on_actionUpdate_Index_triggered() {}
void MainWindow::on_actionIndex_Manager_triggered() {}
