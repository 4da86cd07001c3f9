// The update dialog.
#include "GUI/updateindexdialog.h"

#include <memory>

#include <QListWidgetItem>
#include <QShowEvent>

#include "GUI/createindexdialog.h"
#include "GUI/filechooser.h"
#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "GUI/propertytable.h"
#include "GUI/updatestatusdialog.h"
#include "core/indexmanager.h"
#include "ui_updateindexdialog.h"

UpdateIndexDialog::UpdateIndexDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_UpdateIndexDialog)
{
    // fillIndexNames makes the first index current and fills the page for it before the dialog is
    // shown; presetName is applied later, in showEvent.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    setUpPropertyTable(ui->tableWidget);
    fillIndexNames();
}

UpdateIndexDialog::~UpdateIndexDialog()
{
    delete ui;
}

void UpdateIndexDialog::fillIndexNames()
{
    ui->comboBoxIndex->clear();
    // The first item added becomes current, which fills the dialog for it.
    for (const std::string& name : CIndexManager::getInstance()->getIndexNames())
        ui->comboBoxIndex->addItem(QString::fromStdString(name));
}

void UpdateIndexDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show applies the preset. A preset that is empty or not in the list leaves the
    // current index as it is.
    if (presetApplied)
        return;
    presetApplied = true;
    const int at = ui->comboBoxIndex->findText(QString::fromStdString(presetName));
    if (!presetName.empty() && at >= 0)
        ui->comboBoxIndex->setCurrentIndex(at);
}

void UpdateIndexDialog::on_comboBoxIndex_currentIndexChanged(const QString& name)
{
    // Ignores the empty name the combo box reports while it is empty, for example during clear()
    // in fillIndexNames.
    if (name.isEmpty())
        return;
    // Everything is refilled from the catalogue's record, so edits made to the previous index
    // without Apply or Start are dropped when another index is picked.
    ui->tableWidget->setRowCount(0);
    ui->listWidget->clear();
    const IndexRecord record = CIndexManager::getInstance()->getIndexRecord(name.toStdString());
    fillPropertyTable(ui->tableWidget, record);
    for (const std::string& dir : record.sourceDirs)
        ui->listWidget->addItem(QString::fromStdString(dir));
    ui->plainTextEditInclude->setPlainText(QString::fromStdString(record.include));
    ui->plainTextEditExclude->setPlainText(QString::fromStdString(record.exclude));
}

void UpdateIndexDialog::on_pushButtonAdd_clicked()
{
    const QString dir = fileChooser().existingDirectory(nullptr, QString(), QString());
    if (!dir.isEmpty())
        ui->listWidget->addItem(dir);
}

void UpdateIndexDialog::on_pushButtonRemove_clicked()
{
    // Deleting the item takes it out of the list; with no current item this deletes null and
    // nothing changes.
    delete ui->listWidget->currentItem();
}

bool UpdateIndexDialog::storeEdits(const std::string& name)
{
    CIndexManager* catalogue = CIndexManager::getInstance();
    // Starting from the catalogue's record keeps every field the dialog does not show. The
    // directories are replaced by the list in its shown order.
    IndexRecord record = catalogue->getIndexRecord(name);
    record.sourceDirs.clear();
    for (int row = 0; row < ui->listWidget->count(); ++row)
        record.sourceDirs.push_back(ui->listWidget->item(row)->text().toStdString());
    record.exclude = ui->plainTextEditExclude->toPlainText().toStdString();
    record.include = ui->plainTextEditInclude->toPlainText().toStdString();
    return catalogue->setIndexRecord(name, record);
}

void UpdateIndexDialog::on_pushButtonApply_clicked()
{
    const std::string name = ui->comboBoxIndex->currentText().toStdString();
    if (name.empty())
        return;
    // The edits are stored even when the save fails, so the table refilled below shows them either
    // way.
    const bool saved = storeEdits(name);
    // The table shows the record as the catalogue now holds it.
    fillPropertyTable(ui->tableWidget, CIndexManager::getInstance()->getIndexRecord(name));
    if (!saved)
        showWarning(this, indexListNotSavedText());
}

void UpdateIndexDialog::on_pushButtonStart_clicked()
{
    // Without an index there is nothing to update.
    const std::string name = ui->comboBoxIndex->currentText().toStdString();
    if (name.empty())
        return;
    // An update that runs to its end saves the index list again, edits included; its progress
    // dialog warns, once, when neither save wrote them.
    const bool saved = storeEdits(name);
    {
        // startUpdate runs the progress dialog modally until the update ends. The inner block
        // destroys that dialog before this one closes.
        UpdateStatusDialog progress;
        progress.unsavedEdits = !saved;
        progress.startUpdate(name);
    }
    close();
}

void UpdateIndexDialog::on_pushButtonNew_clicked()
{
    auto create = std::make_unique<CreateIndexDialog>();
    create->fromUpdateDialog = true;
    // Only an accepted creation refills the names and selects the new index; refilling first
    // selects the first index, then the new one replaces it when found.
    if (create->exec() == QDialog::Accepted) {
        fillIndexNames();
        const int at = ui->comboBoxIndex->findText(create->newIndexName());
        if (at >= 0)
            ui->comboBoxIndex->setCurrentIndex(at);
    }
}

void UpdateIndexDialog::on_pushButtonClose_clicked()
{
    close();
}
