// The search: one query over the ticked indexes, ranked rows with highlighted fragments.
#include "GUI/mainwindow.h"

void MainWindow::on_action_Search_triggered() {}
void MainWindow::on_actionSearch_history_triggered() {}
void MainWindow::runSearch(const std::list<std::string>&, const std::string&) {}
