// The create dialog.
#include "GUI/createindexdialog.h"

#include "GUI/filechooser.h"
#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "GUI/updateindexdialog.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "ui_createindexdialog.h"

namespace {

// isDirectory reports what the file system cannot answer by an exception; such a location
// is no usable one either.
bool isExistingDirectory(const std::string& path)
{
    try {
        return isDirectory(path);
    } catch (...) {
        // Any exception, not only std::exception, counts as no directory.
        return false;
    }
}

}  // namespace

CreateIndexDialog::CreateIndexDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_CreateIndexDialog)
{
    ui->setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    ui->lineEditName->setFocus();
}

CreateIndexDialog::~CreateIndexDialog()
{
    delete ui;
}

QString CreateIndexDialog::newIndexName() const
{
    return ui->lineEditName->text();
}

void CreateIndexDialog::on_pushButtonBrowse_clicked()
{
    // A cancelled chooser clears the location, and OK then rejects it as empty.
    ui->lineEditLocation->setText(fileChooser().existingDirectory(nullptr, QString(), QString()));
}

void CreateIndexDialog::on_pushButtonOK_clicked()
{
    const std::string name = ui->lineEditName->text().toStdString();
    const std::string location = ui->lineEditLocation->text().toStdString();
    // Both fields are checked for emptiness before the location is checked on disk, so an empty
    // location never reaches isDirectory.
    if (name.empty() || location.empty()) {
        showWarning(this, tr("Index name or Location can not be empty!"));
        return;
    }
    if (!isExistingDirectory(location)) {
        showWarning(this, tr("Location is invalid!"));
        return;
    }
    // Creating over an existing name would replace that index by an empty one.
    if (catalogueHoldsName(name)) {
        showWarning(this, tr("An index of this name exists already!"));
        return;
    }
    IndexRecord record;
    record.location = location;
    const CatalogueResult result = guardedCatalogueCall(
        [&] { return CIndexManager::getInstance()->createIndex(name, record); });
    // The result is reported whatever it is, and the dialog stays open unless catalogueChanged
    // says the catalogue now holds the index.
    warnAboutResult(this, IndexAction::Create, result);
    if (!catalogueChanged(result))
        return;
    // The dialog is accepted first, and only then is the update dialog for the new name run. When
    // fromUpdateDialog is set this step is skipped, because the update dialog that opened this one
    // is still waiting.
    accept();
    if (!fromUpdateDialog) {
        UpdateIndexDialog update;
        update.presetName = name;
        update.exec();
    }
}

void CreateIndexDialog::on_pushButtonCancel_clicked()
{
    reject();
}
