// What the index dialogs check in the catalogue and tell the user when it could not create,
// rename, delete or update an index.
#pragma once

#include <string>

#include <QString>

#include "core/indexmanager.h"

class QWidget;

// Whether the catalogue holds an index of that name (UTF-8).
bool catalogueHoldsName(const std::string& name);

enum class IndexAction { Create, Rename, Delete, Update };

// Whether the operation took effect in the catalogue (CatalogueNotSaved too: only the
// writing of "index.xml" afterwards failed).
bool catalogueChanged(CatalogueResult result);
// The text of the "Warning" box when "index.xml" could not be written.
QString indexListNotSavedText();
// The text of the "Warning" box for a result; empty for CatalogueOk.
QString catalogueWarningText(IndexAction action, CatalogueResult result);

// A warning message box titled "Warning" with an OK button.
void showWarning(QWidget* parent, const QString& text);
// The box for a result other than CatalogueOk; nothing for CatalogueOk.
void warnAboutResult(QWidget* parent, IndexAction action, CatalogueResult result);

// Runs a catalogue operation; anything it throws counts as CatalogueFailed, so that no error
// of the file system or the full-text library leaves a slot.
template <typename Operation>
CatalogueResult guardedCatalogueCall(Operation operation)
{
    try {
        return operation();
    } catch (...) {
        return CatalogueFailed;
    }
}
