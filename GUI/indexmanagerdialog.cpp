// The index manager.
#include "GUI/indexmanagerdialog.h"

#include <QListWidgetItem>
#include <QSignalBlocker>

#include "GUI/createindexdialog.h"
#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "GUI/propertytable.h"
#include "GUI/renameindexdialog.h"
#include "GUI/updateindexdialog.h"
#include "core/indexmanager.h"
#include "ui_indexmanagerdialog.h"

IndexManagerDialog::IndexManagerDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_IndexManagerDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    setUpPropertyTable(ui->tableWidget);
    refreshIndexList();
}

IndexManagerDialog::~IndexManagerDialog()
{
    delete ui;
}

void IndexManagerDialog::refreshIndexList()
{
    // While the list is emptied its old current item is still reported, so the selection
    // slot would show the record of a name that may be gone; it runs once the list is whole.
    {
        const QSignalBlocker blocker(ui->listWidget);
        ui->listWidget->clear();
        for (const std::string& name : CIndexManager::getInstance()->getIndexNames())
            ui->listWidget->addItem(QString::fromStdString(name));
        if (ui->listWidget->count() > 0)
            ui->listWidget->setCurrentRow(0);
    }
    on_listWidget_itemSelectionChanged();
}

QListWidgetItem* IndexManagerDialog::highlightedItem() const
{
    QListWidgetItem* current = ui->listWidget->currentItem();
    return current && current->isSelected() ? current : nullptr;
}

void IndexManagerDialog::on_listWidget_itemSelectionChanged()
{
    ui->tableWidget->setRowCount(0);
    ui->listWidgetDir->clear();
    QListWidgetItem* current = highlightedItem();
    if (!current)
        return;
    const IndexRecord record =
        CIndexManager::getInstance()->getIndexRecord(current->text().toStdString());
    fillPropertyTable(ui->tableWidget, record);
    for (const std::string& dir : record.sourceDirs)
        ui->listWidgetDir->addItem(QString::fromStdString(dir));
}

void IndexManagerDialog::on_pushButtonDelete_clicked()
{
    QListWidgetItem* current = highlightedItem();
    if (!current)
        return;
    const std::string name = current->text().toStdString();
    const CatalogueResult result =
        guardedCatalogueCall([&] { return CIndexManager::getInstance()->deleteIndex(name); });
    warnAboutResult(this, IndexAction::Delete, result);
    refreshIndexList();
    // Nothing stays highlighted, so a second press of Delete, or of Enter, deletes no other
    // index before the user picks one; the focus goes to the list, where the arrows pick it.
    {
        const QSignalBlocker blocker(ui->listWidget);
        ui->listWidget->setCurrentItem(nullptr);
        ui->listWidget->clearSelection();
    }
    on_listWidget_itemSelectionChanged();
    ui->listWidget->setFocus();
}

void IndexManagerDialog::on_pushButtonCreate_clicked()
{
    {
        CreateIndexDialog create;
        create.exec();
    }
    refreshIndexList();
}

void IndexManagerDialog::on_pushButtonUpdate_clicked()
{
    QListWidgetItem* current = highlightedItem();
    if (!current)
        return;
    {
        UpdateIndexDialog update;
        update.presetName = current->text().toStdString();
        update.exec();
    }
    refreshIndexList();
    on_listWidget_itemSelectionChanged();
}

void IndexManagerDialog::on_pushButtonRename_clicked()
{
    QListWidgetItem* current = highlightedItem();
    if (!current || current->text().isEmpty())
        return;
    const IndexRecord record =
        CIndexManager::getInstance()->getIndexRecord(current->text().toStdString());
    RenameIndexDialog rename;
    rename.setLocation(QString::fromStdString(record.location));
    rename.setCurrentName(current->text());
    // The dialog ends Accepted only when the catalogue holds the new name, so the entry keeps
    // showing the catalogue's names.
    if (rename.exec() == QDialog::Accepted)
        current->setText(rename.newName());
}

void IndexManagerDialog::on_pushButtonClose_clicked()
{
    close();
}
