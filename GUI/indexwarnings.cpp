// Catalogue checks and warning texts of the index dialogs.
#include "GUI/indexwarnings.h"

#include <algorithm>

#include <QMessageBox>

bool catalogueHoldsName(const std::string& name)
{
    // Copies the catalogue's whole name list on each call and scans it; a match needs the same
    // bytes, so names that differ only in case or Unicode normalisation count as different.
    const std::vector<std::string> names = CIndexManager::getInstance()->getIndexNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool catalogueChanged(CatalogueResult result)
{
    // CatalogueSaveFailed is not included, unlike CatalogueNotSaved, so a caller treats it as a
    // change that did not happen.
    return result == CatalogueOk || result == CatalogueNotSaved;
}

QString indexListNotSavedText()
{
    return QStringLiteral("The index list could not be saved!");
}

QString catalogueWarningText(IndexAction action, CatalogueResult result)
{
    // Results shared by every action are checked before the switch, so CatalogueNotSaved during a
    // rename gives the index-list text and no rename text.
    if (result == CatalogueOk)
        return QString();
    if (result == CatalogueNotSaved || result == CatalogueSaveFailed)
        return indexListNotSavedText();
    if (result == CatalogueNoLocation)
        return "The location of this index does not exist!";
    // Within each action, a result not named falls to that action's general text: CatalogueBadName
    // on Delete gives "Some files of the index could not be removed!".
    switch (action) {
    case IndexAction::Create:
        if (result == CatalogueBadName)
            return "Index name is invalid!";
        return "The index could not be created in this location!";
    case IndexAction::Rename:
        if (result == CatalogueBadName)
            return "Index name is invalid!";
        if (result == CatalogueNotFound)
            return "The index to rename does not exist!";
        return "The index could not be renamed!";
    case IndexAction::Delete:
        if (result == CatalogueNotFound)
            return "The index to delete does not exist!";
        return "Some files of the index could not be removed!";
    case IndexAction::Update:
        return "The index could not be updated!";
    }
    return QString();
}

void showWarning(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok,
                    parent);
    // Plain text, so a name or path containing "<" or "&" in the message shows as typed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void warnAboutResult(QWidget* parent, IndexAction action, CatalogueResult result)
{
    if (result != CatalogueOk)
        showWarning(parent, catalogueWarningText(action, result));
}
