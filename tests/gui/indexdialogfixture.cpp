// Helpers of the index dialogs' tests.
#include "tests/gui/indexdialogfixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>


#include "GUI/updatestatusdialog.h"
#include "tests/gui/harness.h"
#include "tests/support/testindex.h"

// Files are grouped by i / 100. Example: 250 files go to part0 (0–99), part1 (100–199) and part2
// (200–249).
std::string makeTextTree(const TempDir& dir, const std::string& sub, int files)
{
    for (int i = 0; i < files; ++i) {
        const std::string name = sub + "/part" + std::to_string(i / 100) + "/file" +
                                 std::to_string(i) + ".txt";
        dir.write(name, "quillorn document number " + std::to_string(i) + "\n");
    }
    // dir.path() already ends with a separator. The result has no trailing one.
    return dir.path() + sub;
}

// ASSERT_EQ in a void function returns at once on failure, leaving the record without source
// directories.
void addIndex(const std::string& name, const std::string& location,
              const std::vector<std::string>& sourceDirs)
{
    CIndexManager* catalogue = CIndexManager::getInstance();
    IndexRecord record;
    record.location = location;
    ASSERT_EQ(catalogue->createIndex(name, record), CatalogueOk) << name;
    // The record is read back after creation, so fields the catalogue filled in are kept and only
    // sourceDirs changes.
    record = catalogue->getIndexRecord(name);
    record.sourceDirs = sourceDirs;
    catalogue->setIndexRecord(name, record);
}

void updateIndexNow(const std::string& name)
{
    // The progress callback ignores every item. The update runs to its end before this returns.
    CIndexManager::getInstance()->updateIndex(name, [](const UpdateItem&) {});
}

int indexDocumentCount(const std::string& name)
{
    const IndexRecord record = CIndexManager::getInstance()->getIndexRecord(name);
    return documentCount(CIndexManager::indexPath(record, name));
}

QStringList catalogueNames()
{
    QStringList names;
    for (const std::string& name : CIndexManager::getInstance()->getIndexNames())
        names << QString::fromStdString(name);
    return names;
}

// Types are tried in order. A missing child or any other type adds a failure and gives an empty
// string.
QString widgetText(QWidget* w, const QString& objectName)
{
    QWidget* child = w ? w->findChild<QWidget*>(objectName) : nullptr;
    if (auto* c = qobject_cast<QLabel*>(child))
        return c->text();
    if (auto* c = qobject_cast<QLineEdit*>(child))
        return c->text();
    if (auto* c = qobject_cast<QPlainTextEdit*>(child))
        return c->toPlainText();
    if (auto* c = qobject_cast<QPushButton*>(child))
        return c->text();
    if (auto* c = qobject_cast<QComboBox*>(child))
        return c->currentText();
    ADD_FAILURE() << "no text widget " << objectName.toStdString();
    return QString();
}

QStringList listTexts(QWidget* w, const QString& objectName)
{
    QStringList texts;
    auto* list = w ? w->findChild<QListWidget*>(objectName) : nullptr;
    if (!list) {
        ADD_FAILURE() << "no list " << objectName.toStdString();
        return texts;
    }
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

// A missing item gives an empty cell. The cells are joined with '=', so a two-column row reads
// "Name=docs".
QStringList tableRows(QWidget* w, const QString& objectName)
{
    QStringList rows;
    auto* table = w ? w->findChild<QTableWidget*>(objectName) : nullptr;
    if (!table) {
        ADD_FAILURE() << "no table " << objectName.toStdString();
        return rows;
    }
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(row, column);
            cells << (item ? item->text() : QString());
        }
        rows << cells.join("=");
    }
    return rows;
}

// Only the application's active modal widget is checked, every 20 ms. A null className matches any
// class. The timer is a member, so it stops when this object goes.
UnexpectedModals::UnexpectedModals(QWidget* own, const char* className)
    : own_(own), className_(className)
{
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w != own_ && (!className_ || w->inherits(className_))) {
            ++count;
            w->close();
        }
    });
    timer_.start();
}

bool waitUntilDestroyed(QObject* object, int timeoutMs)
{
    // The QPointer becomes null when the object is destroyed. Deferred deletions happen only while
    // waitUntil processes events.
    QPointer<QObject> guard(object);
    return waitUntil([&] { return guard.isNull(); }, timeoutMs);
}

QList<ModalSeen> updateInProgressDialog(UpdateStatusDialog& dialog, const std::string& name)
{
    // The end may come, with its box, before the window's own loop has run once.
    ModalWatch boxes;
    // Queued before startUpdate and tied to the dialog, this runs from events processed during the
    // update. It waits up to 120 s for the Stop button to read "Close", then clicks it.
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (!waitUntil([&] { return widgetText(&dialog, "pushButtonStop") == "Close"; }, 120000))
            ADD_FAILURE() << "the update did not complete";
        clickButton(&dialog, "pushButtonStop");
    });
    dialog.startUpdate(name);
    // The list is copied out before the watcher is destroyed.
    return boxes.seen;
}

void expectUpdateEndsWithOneWarning(UpdateStatusDialog& dialog, const std::string& name,
                                    const QString& status, const QString& warning)
{
    const QList<ModalSeen> boxes = updateInProgressDialog(dialog, name);
    // ASSERT returns at once when the count is not one, so boxes[0] is read only when it exists.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_EQ(boxes[0].text, warning);
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), status);
    EXPECT_EQ(widgetText(&dialog, "labelFileName"), warning);
}
