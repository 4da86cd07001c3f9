// Helpers of the index dialogs' tests: generated document trees, indexes made through the
// catalogue, the documents an index holds, and the texts of a dialog's widgets.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <QTimer>

#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/support/testdir.h"

class QObject;
class QWidget;
class UpdateStatusDialog;

// Writes `files` small text files under dir/sub (in folders of 100, each file holding its
// own number and the word "quillorn"); returns the tree's directory.
std::string makeTextTree(const TempDir& dir, const std::string& sub, int files);

// Creates an index through the catalogue at `location` with these source directories.
void addIndex(const std::string& name, const std::string& location,
              const std::vector<std::string>& sourceDirs = {});
// The catalogue's update of the index on this thread.
void updateIndexNow(const std::string& name);
// The number of documents in the index of that name (-1 when it cannot be opened).
int indexDocumentCount(const std::string& name);
// Every index name of the catalogue as QStrings.
QStringList catalogueNames();

// The text of a QLabel, QLineEdit, QPlainTextEdit, QPushButton or QComboBox child by name.
QString widgetText(QWidget* w, const QString& objectName);
// The item texts of a QListWidget child, top to bottom.
QStringList listTexts(QWidget* w, const QString& objectName);
// The cells of a table child, row by row, as "property=value".
QStringList tableRows(QWidget* w, const QString& objectName);

// While alive, closes every modal widget other than `own` (of the class, when one is named)
// that becomes active, and counts them: a dialog that must not open would otherwise wait in
// its own loop for ever.
class UnexpectedModals {
public:
    explicit UnexpectedModals(QWidget* own, const char* className = nullptr);
    int count = 0;

private:
    QWidget* own_;
    const char* className_;
    QTimer timer_;
};

// Waits (processing events and deferred deletions) until the object is gone.
bool waitUntilDestroyed(QObject* object, int timeoutMs = 20000);

// Runs the update of the index in the progress dialog to its end and closes the dialog with
// its Close button; returns the message boxes the update showed (each closed), in order.
QList<ModalSeen> updateInProgressDialog(UpdateStatusDialog& dialog, const std::string& name);
// Runs the update as updateInProgressDialog does and checks its end: the status text, one
// Warning box, and that same warning still shown in the window once the box is answered.
void expectUpdateEndsWithOneWarning(UpdateStatusDialog& dialog, const std::string& name,
                                    const QString& status, const QString& warning);
