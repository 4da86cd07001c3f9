// The main window's index commands: create, update and manage indexes through their dialogs.
#include "GUI/mainwindow.h"

#include "GUI/createindexdialog.h"
#include "GUI/indexmanagerdialog.h"
#include "GUI/updateindexdialog.h"
#include "core/indexmanager.h"

void MainWindow::on_actionCreate_Index_triggered()
{
    CreateIndexDialog create;
    create.exec();
}

void MainWindow::on_actionUpdate_Index_triggered()
{
    UpdateIndexDialog update;
    update.presetName = CIndexManager::getInstance()->getCurrentIndexName();
    update.exec();
}

void MainWindow::on_actionIndex_Manager_triggered()
{
    IndexManagerDialog manager;
    manager.exec();
}
