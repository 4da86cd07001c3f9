// The index manager: its form, the list and the selected index's record, Delete, Create,
// Update and Rename, and the main window's Index Manager action.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTest>

#include "GUI/indexmanagerdialog.h"
#include "GUI/indexwarnings.h"
#include "GUI/mainwindow.h"
#include "GUI/qmytablewidget.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "core/xmlfile.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "ui_indexmanagerdialog.h"
#include "ui_mainwindow.h"

namespace {

// Three indexes share the docs folder and the source folder t, which holds three text files. Each
// index also lists a folder named after itself, which SetUp never creates. Only beta is updated,
// so beta holds three documents while alpha and gamma hold none.
class IndexManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeTextTree(source, "t", 3);
        for (const char* name : {"alpha", "beta", "gamma"})
            addIndex(name, docs.path(), {source.path() + "t", source.path() + name});
        updateIndexNow("beta");
    }

    GuiAppDir app;
    TempDir docs;
    TempDir source;
};

// Returns the current item's text only when that item is also selected, because a list can keep a
// current item with no selection. An empty string means nothing is selected, as after a Delete.
QString selectedName(IndexManagerDialog& dialog)
{
    QListWidgetItem* current = dialog.ui->listWidget->currentItem();
    return current && current->isSelected() ? current->text() : QString();
}

}  // namespace

TEST(IndexWarnings, TextForEachResult)
{
    // Each row pairs an action and a result with the expected warning, where an empty text means
    // no warning. The changed column holds whether the result counts as a catalogue change. Only
    // CatalogueOk and CatalogueNotSaved are expected to count, while CatalogueSaveFailed and every
    // other failure are not.
    const struct {
        IndexAction action;
        CatalogueResult result;
        const char* text;
        bool changed;
    } cases[] = {
        {IndexAction::Create, CatalogueOk, "", true},
        {IndexAction::Create, CatalogueBadName, "Index name is invalid!", false},
        {IndexAction::Create, CatalogueFailed, "The index could not be created in this location!",
         false},
        {IndexAction::Create, CatalogueNotSaved, "The index list could not be saved!", true},
        {IndexAction::Rename, CatalogueBadName, "Index name is invalid!", false},
        {IndexAction::Rename, CatalogueNotFound, "The index to rename does not exist!", false},
        {IndexAction::Rename, CatalogueFailed, "The index could not be renamed!", false},
        {IndexAction::Delete, CatalogueNotFound, "The index to delete does not exist!", false},
        {IndexAction::Delete, CatalogueFailed, "Some files of the index could not be removed!",
         false},
        {IndexAction::Delete, CatalogueNotSaved, "The index list could not be saved!", true},
        {IndexAction::Delete, CatalogueSaveFailed, "The index list could not be saved!", false},
        {IndexAction::Rename, CatalogueSaveFailed, "The index list could not be saved!", false},
        {IndexAction::Rename, CatalogueNoLocation, "The location of this index does not exist!",
         false},
        {IndexAction::Update, CatalogueNoLocation, "The location of this index does not exist!",
         false},
        {IndexAction::Update, CatalogueNotSaved, "The index list could not be saved!", true},
        {IndexAction::Update, CatalogueFailed, "The index could not be updated!", false},
    };
    for (const auto& c : cases) {
        // The streamed text labels a failing case in the test output.
        EXPECT_EQ(catalogueWarningText(c.action, c.result), c.text) << c.text;
        EXPECT_EQ(catalogueChanged(c.result), c.changed) << c.text;
    }
    // An exception thrown by the wrapped call is expected to come back as CatalogueFailed instead
    // of escaping.
    EXPECT_EQ(guardedCatalogueCall([]() -> CatalogueResult { throw std::runtime_error("x"); }),
              CatalogueFailed);
}

TEST(IndexManagerDialog, AnEmptyCatalogueShowsNothingAndOnlyCreateActs)
{
    GuiAppDir app;
    TempDir docs;
    IndexManagerDialog dialog;
    EXPECT_EQ(dialog.objectName(), "IndexManagerDialog");
    EXPECT_EQ(dialog.windowTitle(), "Index Manager");
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.ui->tableWidget->columnRatios, std::vector<int>({3, 7}));
    EXPECT_EQ(dialog.ui->listWidget->resizeMode(), QListView::Adjust);
    EXPECT_EQ(dialog.ui->tableWidget->horizontalHeaderItem(0)->text(), "property");
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList());
    EXPECT_EQ(tableRows(&dialog, "tableWidget"), QStringList());
    EXPECT_EQ(listTexts(&dialog, "listWidgetDir"), QStringList());
    {
        // With an empty catalogue, Delete, Update and Rename must open nothing. processEvents lets
        // any dialog posted by a click appear before the count is read. The watcher's scope ends
        // before Create's dialogs are answered.
        UnexpectedModals modals(&dialog);
        for (const char* button : {"pushButtonDelete", "pushButtonUpdate", "pushButtonRename"})
            clickButton(&dialog, button);
        QCoreApplication::processEvents();
        EXPECT_EQ(modals.count, 0);
    }

    QString updateShows;
    // Create is answered by filling in a name and a location. The update dialog's answer is queued
    // from inside the callback, so it is ready when Create's OK opens that dialog. Afterwards the
    // new index is listed, selected, and shows its eight record rows.
    onNextModal([&](QWidget* create) {
        setWidgetText(create, "lineEditName", "first");
        setWidgetText(create, "lineEditLocation", QString::fromStdString(docs.path()));
        onNextModal([&](QWidget* update) {   // a create from the manager goes on to an update
            updateShows = widgetText(update, "comboBoxIndex");
            clickButton(update, "pushButtonClose");
        });
        clickButton(create, "pushButtonOK");
    });
    clickButton(&dialog, "pushButtonCreate");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(updateShows, "first");
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"first"}));
    EXPECT_EQ(selectedName(dialog), "first");
    EXPECT_EQ(tableRows(&dialog, "tableWidget").size(), 8);
}

TEST_F(IndexManager, ShowsTheSelectedIndexsRecordAndDirectories)
{
    IndexManagerDialog dialog;
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_EQ(selectedName(dialog), "alpha");
    // The directory list shows the index's folders in the order addIndex was given them.
    EXPECT_EQ(listTexts(&dialog, "listWidgetDir"),
              QStringList({QString::fromStdString(source.path() + "t"),
                           QString::fromStdString(source.path() + "alpha")}));
    // Row 1 of the record is the document count, and alpha was never updated, so it reads zero.
    EXPECT_EQ(tableRows(&dialog, "tableWidget")[1], "Document count=0");

    // The dialog must be shown for key and mouse events to reach the list. Selecting by key and by
    // click must each refresh the record and the directory list.
    dialog.show();
    QTest::keyClick(dialog.ui->listWidget, Qt::Key_Down);   // keyboard selection
    EXPECT_EQ(selectedName(dialog), "beta");
    EXPECT_EQ(tableRows(&dialog, "tableWidget")[1], "Document count=3");
    EXPECT_EQ(listTexts(&dialog, "listWidgetDir")[1], QString::fromStdString(source.path() + "beta"));

    // A click on the centre of the third item's rectangle selects it the way a user's click would.
    const QRect third = dialog.ui->listWidget->visualItemRect(dialog.ui->listWidget->item(2));
    QTest::mouseClick(dialog.ui->listWidget->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(selectedName(dialog), "gamma");
    EXPECT_EQ(listTexts(&dialog, "listWidgetDir")[1],
              QString::fromStdString(source.path() + "gamma"));
}

TEST_F(IndexManager, DeleteRemovesTheSelectedIndexButNotForeignFiles)
{
    // notes.keep is a file the index did not make. Delete must remove the index's own files, such
    // as segments.gen, yet leave notes.keep and the sibling index alpha's folder.
    std::string betaDir = docs.path() + "beta/";
    docs.write("beta/notes.keep", "mine");
    ASSERT_EQ(indexDocumentCount("beta"), 3);
    IndexManagerDialog dialog;
    dialog.ui->listWidget->setCurrentRow(1);
    ASSERT_EQ(selectedName(dialog), "beta");
    clickButton(&dialog, "pushButtonDelete");
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "gamma"}));
    // No other index is left selected for a second Delete to take.
    EXPECT_EQ(selectedName(dialog), "");
    EXPECT_EQ(tableRows(&dialog, "tableWidget"), QStringList());
    EXPECT_EQ(catalogueNames(), QStringList({"alpha", "gamma"}));
    // The record must be gone from index.xml on disk, not only from the list in memory, and beta's
    // document count then reads -1.
    EXPECT_EQ(readBytes(app.path() + "index.xml").find("<name>beta</name>"), std::string::npos);
    EXPECT_EQ(indexDocumentCount("beta"), -1);
    EXPECT_FALSE(exists(betaDir + "segments.gen"));
    EXPECT_EQ(readBytes(betaDir + "notes.keep"), "mine");
    EXPECT_TRUE(isDirectory(docs.path() + "alpha"));
}

TEST(IndexManagerDialog, DeletingTheOnlyIndexLeavesNoRecordOnShow)
{
    GuiAppDir app;
    TempDir docs;
    // The only index lists one source folder, so the dialog opens with eight record rows and one
    // directory. After Delete, every view must be empty and no current item may remain.
    addIndex("only", docs.path(), {docs.path() + "src"});
    IndexManagerDialog dialog;
    ASSERT_EQ(tableRows(&dialog, "tableWidget").size(), 8);
    ASSERT_EQ(listTexts(&dialog, "listWidgetDir").size(), 1);
    clickButton(&dialog, "pushButtonDelete");
    EXPECT_TRUE(catalogueNames().isEmpty());
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList());
    EXPECT_EQ(tableRows(&dialog, "tableWidget"), QStringList());
    EXPECT_EQ(listTexts(&dialog, "listWidgetDir"), QStringList());
    EXPECT_EQ(dialog.ui->listWidget->currentItem(), nullptr);
}

// When "index.xml" cannot be written, Delete and Rename change nothing and say that the list
// is the cause.
TEST_F(IndexManager, DeleteAndRenameThatCannotSaveTheIndexListSaySoAndKeepTheIndex)
{
    const std::string before = readBytes(app.path() + "index.xml");
    // A file placed beneath the temporary name next to index.xml turns that name into a folder, so
    // saving the list cannot complete while the real index.xml stays readable.
    app.dir().write(std::string("index.xml") + kXmlTempSuffix + "/.keep", "");   // in the way
    IndexManagerDialog dialog;
    dialog.show();
    // The one Warning names the list, and every index stays, listed, entered and whole.
    auto expectListNamedAndIndexKept = [&](const ModalSeen& seen) {
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(seen.title, "Warning");
        EXPECT_EQ(seen.text, "The index list could not be saved!");
        EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "beta", "gamma"}));
        EXPECT_EQ(catalogueNames(), QStringList({"alpha", "beta", "gamma"}));
        EXPECT_EQ(indexDocumentCount("beta"), 3);
    };

    // beta is selected again before Rename so that it is the target whatever the refused Delete
    // left selected.
    dialog.ui->listWidget->setCurrentRow(1);
    ModalSeen deleteSeen;
    answerNextModal("OK", &deleteSeen);
    clickButton(&dialog, "pushButtonDelete");
    expectListNamedAndIndexKept(deleteSeen);

    dialog.ui->listWidget->setCurrentRow(1);
    ModalSeen renameSeen;
    onNextModal([&](QWidget* rename) {
        setWidgetText(rename, "lineEditNewName", "zeta");
        answerNextModal("OK", &renameSeen);
        clickButton(rename, "pushButtonOK");   // refused: the dialog stays
        clickButton(rename, "pushButtonCacel");
    });
    clickButton(&dialog, "pushButtonRename");
    expectListNamedAndIndexKept(renameSeen);
    EXPECT_FALSE(exists(docs.path() + "zeta"));
    // index.xml must be byte for byte as it was before both refused actions.
    EXPECT_EQ(readBytes(app.path() + "index.xml"), before);
}

TEST_F(IndexManager, DeleteOfAnIndexGoneFromTheCatalogueWarnsAndShowsTheCatalogue)
{
    IndexManagerDialog dialog;
    dialog.show();
    // The index is removed behind the dialog's back, so alpha is still listed and current when
    // Delete is pressed. The warning follows, and the list then matches the catalogue.
    ASSERT_EQ(CIndexManager::getInstance()->deleteIndex("alpha"), CatalogueOk);
    ModalSeen seen;
    answerNextModal("OK", &seen);
    clickButton(&dialog, "pushButtonDelete");
    EXPECT_EQ(seen.title, "Warning");
    EXPECT_EQ(seen.text, "The index to delete does not exist!");
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"beta", "gamma"}));
}

TEST_F(IndexManager, UpdateOnTheThirdIndexShowsTheFirstAfterwards)
{
    IndexManagerDialog dialog;
    // After the update dialog closes, the manager selects the first row, so the record shows
    // alpha's empty include filter. Reselecting gamma then shows the filter that Apply stored, at
    // row 6 of the record.
    dialog.ui->listWidget->setCurrentRow(2);
    QString updateShows;
    onNextModal([&](QWidget* update) {
        updateShows = widgetText(update, "comboBoxIndex");
        setWidgetText(update, "plainTextEditInclude", "*.txt");
        clickButton(update, "pushButtonApply");
        clickButton(update, "pushButtonClose");
    });
    clickButton(&dialog, "pushButtonUpdate");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(updateShows, "gamma");
    EXPECT_EQ(selectedName(dialog), "alpha");
    EXPECT_EQ(tableRows(&dialog, "tableWidget")[6], "Include Filter=");
    dialog.ui->listWidget->setCurrentRow(2);
    EXPECT_EQ(tableRows(&dialog, "tableWidget")[6], "Include Filter=*.txt");
}

TEST_F(IndexManager, RenameShowsTheNewNameInPlaceUntilTheListIsReread)
{
    IndexManagerDialog dialog;
    dialog.ui->listWidget->setCurrentRow(1);
    QString current, location;
    onNextModal([&](QWidget* rename) {
        current = widgetText(rename, "lineEditCurrentName");
        location = widgetText(rename, "lineEditLocation");
        setWidgetText(rename, "lineEditNewName", "zeta");
        clickButton(rename, "pushButtonOK");
    });
    clickButton(&dialog, "pushButtonRename");
    EXPECT_EQ(current, "beta");
    EXPECT_EQ(location.toStdString(), docs.path());
    // The renamed item keeps its place, so the list still reads alpha, zeta, gamma while
    // catalogueNames gives alpha, gamma, zeta. Only refreshIndexList brings the list into the
    // catalogue's order.
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "zeta", "gamma"}));
    EXPECT_EQ(catalogueNames(), QStringList({"alpha", "gamma", "zeta"}));
    EXPECT_EQ(indexDocumentCount("zeta"), 3);
    dialog.refreshIndexList();
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "gamma", "zeta"}));
}

TEST_F(IndexManager, ARefusedOrCancelledRenameLeavesListAndCatalogue)
{
    IndexManagerDialog dialog;
    dialog.ui->listWidget->setCurrentRow(1);
    ModalSeen seen;
    // The first OK, with a name already taken, is refused with a warning recorded in seen. The
    // second, with an empty name, is refused with a warning that is answered but not recorded.
    // Cancel then closes the dialog.
    onNextModal([&](QWidget* rename) {
        setWidgetText(rename, "lineEditNewName", "gamma");
        answerNextModal("OK", &seen);
        clickButton(rename, "pushButtonOK");   // refused: the dialog stays
        setWidgetText(rename, "lineEditNewName", "");
        answerNextModal("OK");
        clickButton(rename, "pushButtonOK");
        clickButton(rename, "pushButtonCacel");
    });
    clickButton(&dialog, "pushButtonRename");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(seen.text, "An index of this name exists already!");
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_EQ(catalogueNames(), QStringList({"alpha", "beta", "gamma"}));
}

TEST_F(IndexManager, TheWindowsActionRunsTheManager)
{
    MainWindow window;
    QStringList names;
    onNextModal([&](QWidget* manager) {
        EXPECT_EQ(manager->objectName(), "IndexManagerDialog");
        names = listTexts(manager, "listWidget");
        clickButton(manager, "pushButtonClose");
    });
    // Triggering the action opens the manager as a modal. The callback reads its list and presses
    // Close, which lets trigger return.
    window.ui->actionIndex_Manager->trigger();
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(names, QStringList({"alpha", "beta", "gamma"}));
}
