// An index whose location is gone (an unmounted disk), through the real windows: search,
// delete, rename and update reach neither its folder nor that of the index "idxfoo", whose
// folder is the gone location "idx" glued to the name "foo".
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <QListWidget>

#include "GUI/indexmanagerdialog.h"
#include "GUI/mainwindow.h"
#include "GUI/updatestatusdialog.h"
#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "tests/gui/indexfixture.h"
#include "ui_indexmanagerdialog.h"

namespace fs = boost::filesystem;

namespace {

// Both indexes are updated while idx still exists, so each one holds documents. Renaming idx to
// unmounted then takes foo's location away while its files stay elsewhere under the store.
// storeBefore keeps a snapshot of every file there for TearDown to compare against.
class GoneLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        source.write("sib/a.txt", "shared words of the other index");
        source.write("foo/b.txt", "shared words of foo");
        fs::create_directory(store.path() + "idx");
        addIndex("idxfoo", store.path(), {source.path() + "sib"});
        addIndex("foo", store.path() + "idx", {source.path() + "foo"});
        updateIndexNow("idxfoo");
        updateIndexNow("foo");
        // foo must really hold its one document before the rename, so a later missing row cannot
        // come from an empty index.
        ASSERT_EQ(indexDocumentCount("foo"), 1);
        fs::rename(store.path() + "idx", store.path() + "unmounted");
        storeBefore = filesBelow(store.path());
        ASSERT_FALSE(storeBefore.empty());
        // idxfoo still reads its one document after the rename, which shows its folder does not
        // hang on the vanished one.
        ASSERT_EQ(indexDocumentCount("idxfoo"), 1);
    }

    // Whatever a test did, nothing in the store changed: neither the other index's folder
    // nor foo's own on the missing disk, and no folder was made in the location's place.
    void TearDown() override
    {
        EXPECT_EQ(filesBelow(store.path()), storeBefore);
        EXPECT_FALSE(exists(store.path() + "idx"));
        EXPECT_EQ(indexDocumentCount("idxfoo"), 1);
    }

    GuiAppDir app;
    TempDir store;
    TempDir source;
    std::map<std::string, std::string> storeBefore;
};

}  // namespace

TEST_F(GoneLocation, SearchWarnsForThatIndexAndShowsOnlyTheOthersRows)
{
    MainWindow window;
    ModalWatch watch;
    // Both indexes are searched for a word that each source file contains. Only idxfoo yields a
    // row, with the index name in column 5 and the document path in column 2. foo's absence
    // surfaces as a single warning naming its missing folder.
    window.runSearch({"foo", "idxfoo"}, "shared");
    const auto rows = tableTexts(window);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][5], "idxfoo");
    EXPECT_EQ(rows[0][2], source.path() + "sib/a.txt");
    ASSERT_EQ(watch.seen.size(), 1);
    EXPECT_EQ(watch.seen[0].title, "Warning");
    EXPECT_EQ(watch.seen[0].text.toStdString(),
              "foo: its folder " + store.path() + "idx/foo does not exist");
}

TEST_F(GoneLocation, DeleteInTheManagerDropsTheRecordOnlyAndWarnsOfNothing)
{
    IndexManagerDialog dialog;
    dialog.ui->listWidget->setCurrentRow(0);
    ASSERT_EQ(dialog.ui->listWidget->currentItem()->text(), "foo");
    ModalWatch watch;
    // Deleting foo must raise no warning even though its folder cannot be reached. The record
    // leaves both the list and the catalogue, and TearDown confirms that no file under the store
    // was removed.
    clickButton(&dialog, "pushButtonDelete");
    EXPECT_TRUE(watch.seen.isEmpty());
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"idxfoo"}));
    EXPECT_EQ(catalogueNames(), QStringList({"idxfoo"}));
}

TEST_F(GoneLocation, RenameIsRefusedWithAWarningAndTheDialogStaysOpen)
{
    IndexManagerDialog dialog;
    dialog.ui->listWidget->setCurrentRow(0);
    ModalSeen seen;
    bool stayedOpen = false;
    // Pressing OK raises the warning, which is answered by the answer queued just before it. The
    // rename dialog must still be visible after that, and only then does Cancel close it.
    onNextModal([&](QWidget* rename) {
        setWidgetText(rename, "lineEditNewName", "bar");
        answerNextModal("OK", &seen);
        clickButton(rename, "pushButtonOK");
        stayedOpen = rename->isVisible();
        clickButton(rename, "pushButtonCacel");
    });
    clickButton(&dialog, "pushButtonRename");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(seen.title, "Warning");
    EXPECT_EQ(seen.text, "The location of this index does not exist!");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"foo", "idxfoo"}));
    EXPECT_EQ(catalogueNames(), QStringList({"foo", "idxfoo"}));
}

TEST_F(GoneLocation, UpdateEndsAsFailedWithAWarningAndMakesNothing)
{
    // The record is read before and after the update, so the failed update can be shown to leave
    // both the updated field and the indexed-file count untouched.
    const IndexRecord before = CIndexManager::getInstance()->getIndexRecord("foo");
    UpdateStatusDialog dialog;
    expectUpdateEndsWithOneWarning(dialog, "foo", "Indexing failed",
                                   "The location of this index does not exist!");
    EXPECT_EQ(widgetText(&dialog, "labelTotalFiles"), "0");
    // The update runs on a thread the dialog holds. The test waits for that thread to be destroyed
    // so TearDown does not compare the store while it could still be running.
    EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    const IndexRecord after = CIndexManager::getInstance()->getIndexRecord("foo");
    EXPECT_EQ(after.updated, before.updated);
    EXPECT_EQ(after.file_indexed, before.file_indexed);
}
