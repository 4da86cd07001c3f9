// The rename dialog. It ends Accepted only when the catalogue holds the index under its new
// name; a refused or failed rename is reported and the dialog stays open.
#include "GUI/renameindexdialog.h"

#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "core/indexmanager.h"
#include "ui_renameindexdialog.h"

RenameIndexDialog::RenameIndexDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_RenameIndexDialog)
{
    // The form created here is owned by the dialog and deleted in the destructor; every accessor
    // below reads or writes its fields.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    ui->lineEditNewName->setFocus();
}

RenameIndexDialog::~RenameIndexDialog()
{
    delete ui;
}

void RenameIndexDialog::setCurrentName(const QString& name)
{
    ui->lineEditCurrentName->setText(name);
}

void RenameIndexDialog::setLocation(const QString& location)
{
    ui->lineEditLocation->setText(location);
}

QString RenameIndexDialog::newName() const
{
    return ui->lineEditNewName->text();
}

void RenameIndexDialog::on_pushButtonOK_clicked()
{
    // The old name is read back from the current-name field, so setCurrentName must have been
    // called before OK is pressed.
    const std::string oldName = ui->lineEditCurrentName->text().toStdString();
    const std::string name = newName().toStdString();
    if (name.empty()) {
        showWarning(this, tr("New name can not be empty!"));
        return;
    }
    // A name the catalogue already holds is refused here, before renameIndex is ever called.
    if (catalogueHoldsName(name)) {
        showWarning(this, tr("An index of this name exists already!"));
        return;
    }
    // The rename runs through guardedCatalogueCall. Its result is both reported to the user and
    // used to decide whether the dialog closes.
    const CatalogueResult result = guardedCatalogueCall(
        [&] { return CIndexManager::getInstance()->renameIndex(oldName, name); });
    warnAboutResult(this, IndexAction::Rename, result);
    // Only a changed catalogue ends the dialog as Accepted; otherwise it stays open so that the
    // name can be corrected.
    if (catalogueChanged(result))
        accept();
}

void RenameIndexDialog::on_pushButtonCacel_clicked()
{
    reject();
}
