// The update dialog: its form and property table, the preset index, editing and applying
// directories and patterns, New, Start, and the main window's Update Index action.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include "GUI/mainwindow.h"
#include "GUI/propertytable.h"
#include "GUI/qmytablewidget.h"
#include "GUI/updateindexdialog.h"
#include "GUI/updatestatusdialog.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "core/xmlfile.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "ui_mainwindow.h"
#include "ui_updateindexdialog.h"

namespace {

// Three indexes, all located in docs: alpha with two source directories, beta with one directory
// and an include filter, gamma with none. Alpha's name sorts first, so it is the one shown by
// default.
class UpdateIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        addIndex("alpha", docs.path(), {docs.path() + "a1", docs.path() + "a2"});
        addIndex("beta", docs.path(), {docs.path() + "b1"});
        addIndex("gamma", docs.path());
        // Beta's include filter is stored through the catalogue, so the dialog reads it like any
        // other saved field.
        IndexRecord beta = CIndexManager::getInstance()->getIndexRecord("beta");
        beta.include = "*.txt";
        CIndexManager::getInstance()->setIndexRecord("beta", beta);
    }

    GuiAppDir app;
    TempDir docs;
};

// Gives the combo box's item texts in display order, to check both the names and how they are
// sorted.
QStringList comboTexts(UpdateIndexDialog& dialog)
{
    QStringList items;
    for (int i = 0; i < dialog.ui->comboBoxIndex->count(); ++i)
        items << dialog.ui->comboBoxIndex->itemText(i);
    return items;
}

}  // namespace

TEST(PropertyTable, RowsOfARecord)
{
    IndexRecord record;
    record.location = "/data/ünï";
    record.file_indexed = 1234567;
    // Sizes are shown formatted: 2048 becomes "2.0 KB" and 500 becomes "500 Bytes". The count
    // 1234567 is shown as plain digits. "Last updated" is empty because record.updated is never
    // set.
    record.index_size = 2048;
    record.data_indexed = 500;
    record.created = "2024-01-02 03:04:05";
    record.include = "*.txt \"a b\"";
    record.exclude = "*.tmp";
    const std::vector<std::pair<QString, QString>> expected = {
        {"location", "/data/ünï"},
        {"Document count", "1234567"},
        {"Index size", "2.0 KB"},
        {"Data indexed", "500 Bytes"},
        {"Created", "2024-01-02 03:04:05"},
        {"Last updated", ""},
        {"Include Filter", "*.txt \"a b\""},
        {"Exclude Filter", "*.tmp"},
    };
    EXPECT_EQ(propertyRows(record), expected);

    QMyTableWidget table;
    table.setColumnCount(2);
    fillPropertyTable(&table, record);
    fillPropertyTable(&table, record);   // filling again replaces the rows
    ASSERT_EQ(table.rowCount(), 8);
    EXPECT_EQ(table.item(7, 1)->text(), "*.tmp");
}

TEST_F(UpdateIndex, BuildsItsFormAndShowsTheFirstIndex)
{
    UpdateIndexDialog dialog;
    EXPECT_EQ(dialog.objectName(), "UpdateIndexDialog");
    EXPECT_EQ(dialog.windowTitle(), "Update Index");
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog.ui->comboBoxIndex->isEditable());
    // Through QMyTableWidget's ratio rule, the property column takes 3 tenths of the width and the
    // value column 7 tenths.
    EXPECT_EQ(dialog.ui->tableWidget->columnRatios, std::vector<int>({3, 7}));
    EXPECT_EQ(dialog.ui->tableWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(dialog.ui->tableWidget->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(dialog.ui->tableWidget->horizontalHeaderItem(0)->text(), "property");
    EXPECT_EQ(dialog.ui->tableWidget->horizontalHeaderItem(1)->text(), "value");
    for (const char* name : {"pushButtonStart", "pushButtonApply", "pushButtonClose",
                             "pushButtonNew", "pushButtonAdd", "pushButtonRemove"})
        EXPECT_NE(findButton(&dialog, name), nullptr) << name;

    EXPECT_EQ(comboTexts(dialog), QStringList({"alpha", "beta", "gamma"}));
    EXPECT_EQ(widgetText(&dialog, "comboBoxIndex"), "alpha");
    const IndexRecord alpha = CIndexManager::getInstance()->getIndexRecord("alpha");
    const QStringList rows = tableRows(&dialog, "tableWidget");
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0], "location=" + QString::fromStdString(docs.path()));
    // The count is 0 because alpha has never been updated.
    EXPECT_EQ(rows[1], "Document count=0");
    EXPECT_EQ(rows[2], "Index size=" + QString::fromStdString(formatSize(alpha.index_size)));
    EXPECT_EQ(rows[4], "Created=" + QString::fromStdString(alpha.created));
    // Alpha's exclude filter, as addIndex left it, shows as kDefaultExcludeList both in the table
    // and in the exclude editor below.
    EXPECT_EQ(rows[7], "Exclude Filter=" + QString(kDefaultExcludeList));
    EXPECT_EQ(listTexts(&dialog, "listWidget"),
              QStringList({QString::fromStdString(docs.path() + "a1"),
                           QString::fromStdString(docs.path() + "a2")}));
    EXPECT_EQ(widgetText(&dialog, "plainTextEditInclude"), "");
    EXPECT_EQ(widgetText(&dialog, "plainTextEditExclude"), kDefaultExcludeList);
}

TEST_F(UpdateIndex, PresetNameSelectsItsIndexWhenFirstShown)
{
    const struct {
        const char* preset;
        const char* shown;
    } cases[] = {{"", "alpha"}, {"nope", "alpha"}, {"Beta", "alpha"}, {"beta", "beta"}};
    for (const auto& c : cases) {
        UpdateIndexDialog dialog;
        dialog.presetName = c.preset;
        // presetName only takes effect when the dialog is shown, not when it is set.
        EXPECT_EQ(widgetText(&dialog, "comboBoxIndex"), "alpha");   // not before it is shown
        dialog.show();
        EXPECT_EQ(widgetText(&dialog, "comboBoxIndex"), c.shown) << c.preset;
    }
    UpdateIndexDialog dialog;
    dialog.presetName = "beta";
    dialog.show();
    EXPECT_EQ(listTexts(&dialog, "listWidget"),
              QStringList({QString::fromStdString(docs.path() + "b1")}));
    EXPECT_EQ(widgetText(&dialog, "plainTextEditInclude"), "*.txt");
    EXPECT_EQ(tableRows(&dialog, "tableWidget")[6], "Include Filter=*.txt");

    // The user's own choice survives the dialog being minimised and restored.
    dialog.ui->comboBoxIndex->setCurrentIndex(2);
    dialog.showMinimized();
    dialog.showNormal();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(widgetText(&dialog, "comboBoxIndex"), "gamma");
}

TEST_F(UpdateIndex, ChangingTheIndexDropsUnappliedEdits)
{
    // The chooser is scripted, so Add gets "/elsewhere" without a real file dialog opening.
    ScopedFileChooser chooser;
    chooser.directoryAnswers << "/elsewhere";
    UpdateIndexDialog dialog;
    clickButton(&dialog, "pushButtonAdd");
    setWidgetText(&dialog, "plainTextEditInclude", "*.pdf");
    setWidgetText(&dialog, "plainTextEditExclude", "");
    // Switching to beta and back to alpha reloads alpha from the catalogue. The directory added
    // and both filters typed but not applied are lost, and the list is back to alpha's two
    // directories.
    dialog.ui->comboBoxIndex->setCurrentText("beta");
    dialog.ui->comboBoxIndex->setCurrentText("alpha");
    EXPECT_EQ(listTexts(&dialog, "listWidget").size(), 2);
    EXPECT_EQ(widgetText(&dialog, "plainTextEditInclude"), "");
    EXPECT_EQ(widgetText(&dialog, "plainTextEditExclude"), kDefaultExcludeList);
    EXPECT_TRUE(CIndexManager::getInstance()->getIndexRecord("alpha").include.empty());
}

TEST_F(UpdateIndex, AddAndRemoveChangeOnlyTheList)
{
    ScopedFileChooser chooser;
    // The empty third answer stands for a cancelled chooser.
    chooser.directoryAnswers << "/x/dup" << "/x/dup" << "";
    UpdateIndexDialog dialog;
    for (int i = 0; i < 3; ++i)
        clickButton(&dialog, "pushButtonAdd");
    EXPECT_EQ(chooser.directoryCalls, 3);
    QStringList dirs = listTexts(&dialog, "listWidget");
    ASSERT_EQ(dirs.size(), 4);   // the same directory twice; the cancelled chooser adds nothing
    EXPECT_EQ(dirs[2], "/x/dup");
    EXPECT_EQ(dirs[3], "/x/dup");

    // With no current item, Remove does nothing.
    dialog.ui->listWidget->setCurrentItem(nullptr);
    clickButton(&dialog, "pushButtonRemove");
    EXPECT_EQ(listTexts(&dialog, "listWidget").size(), 4);
    dialog.ui->listWidget->setCurrentRow(0);
    // Removing row 0 drops a1, so a2 moves up to the first place.
    clickButton(&dialog, "pushButtonRemove");
    dirs = listTexts(&dialog, "listWidget");
    EXPECT_EQ(dirs.size(), 3);
    EXPECT_EQ(dirs[0], QString::fromStdString(docs.path() + "a2"));
    // Remove only changes the list on screen. The catalogue still holds alpha's two directories.
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("alpha").sourceDirs.size(), 2u);
}

TEST_F(UpdateIndex, ApplyStoresDirectoriesAndPatternsAndTheTableShowsThem)
{
    ScopedFileChooser chooser;
    chooser.directoryAnswers << "/new/dir";
    UpdateIndexDialog dialog;
    clickButton(&dialog, "pushButtonAdd");
    setWidgetText(&dialog, "plainTextEditInclude", "*.doc\n\"my file.txt\"");
    setWidgetText(&dialog, "plainTextEditExclude", "*.bak");
    {
        ModalWatch watch;   // a save that works says nothing
        clickButton(&dialog, "pushButtonApply");
        EXPECT_TRUE(watch.seen.isEmpty());
    }

    const IndexRecord stored = CIndexManager::getInstance()->getIndexRecord("alpha");
    EXPECT_EQ(stored.include, "*.doc\n\"my file.txt\"");
    EXPECT_EQ(stored.exclude, "*.bak");
    ASSERT_EQ(stored.sourceDirs.size(), 3u);
    EXPECT_EQ(stored.sourceDirs[2], "/new/dir");
    // Apply writes index.xml as well as the catalogue in memory. The raw file must contain the new
    // exclude pattern and the new directory.
    const std::string xml = readBytes(app.path() + "index.xml");
    EXPECT_NE(xml.find("*.bak"), std::string::npos);
    EXPECT_NE(xml.find("/new/dir"), std::string::npos);
    // A fresh catalogue reads the same from the file.
    CIndexManager::resetForTesting();
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("alpha").exclude, "*.bak");

    // The table shows at once what the catalogue, and its file, now hold.
    QStringList rows = tableRows(&dialog, "tableWidget");
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[6], "Include Filter=*.doc\n\"my file.txt\"");
    EXPECT_EQ(rows[7], "Exclude Filter=*.bak");
    // The table's rows must equal propertyRows of the record stored now, so they are formatted
    // exactly as a new fill would format them.
    QStringList held;
    for (const auto& row : propertyRows(CIndexManager::getInstance()->getIndexRecord("alpha")))
        held << row.first + "=" + row.second;
    EXPECT_EQ(rows, held);
}

TEST_F(UpdateIndex, ApplyThatCannotSaveTheIndexListWarnsAndAWorkingOneSavesIt)
{
    // This snapshot lets the test check that a failed save leaves index.xml byte for byte the
    // same.
    const std::string before = readBytes(app.path() + "index.xml");
    // A folder where the save writes its new text first.
    app.dir().write(std::string("index.xml") + kXmlTempSuffix + "/.keep", "");
    UpdateIndexDialog dialog;
    setWidgetText(&dialog, "plainTextEditExclude", "*.secret");
    ModalSeen warning;
    // The Warning box is answered with OK. The ModalSeen records its class, title and text for the
    // checks below.
    answerNextModal("OK", &warning);
    clickButton(&dialog, "pushButtonApply");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(warning.className, "QMessageBox");
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "The index list could not be saved!");
    EXPECT_EQ(readBytes(app.path() + "index.xml"), before);

    // Once the way is clear, Apply again stores the same edits, without a word.
    removeTree(app.path() + "index.xml" + kXmlTempSuffix);
    ModalWatch watch;
    clickButton(&dialog, "pushButtonApply");
    EXPECT_TRUE(watch.seen.isEmpty());
    // A new catalogue reads index.xml itself, which shows that the second Apply saved the edits to
    // the file.
    CIndexManager::resetForTesting();
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("alpha").exclude, "*.secret");
}

TEST_F(UpdateIndex, NewThenCancelKeepsTheListAndNewThenCreateSelectsTheNewIndex)
{
    UpdateIndexDialog dialog;
    dialog.ui->comboBoxIndex->setCurrentText("beta");
    ModalSeen seen;
    // Cancelling the create dialog must leave the three names, and the selection of beta, as they
    // were.
    answerNextModal("pushButtonCancel", &seen);
    clickButton(&dialog, "pushButtonNew");
    EXPECT_EQ(seen.objectName, "CreateIndexDialog");
    EXPECT_EQ(dialog.ui->comboBoxIndex->count(), 3);
    EXPECT_EQ(widgetText(&dialog, "comboBoxIndex"), "beta");

    // Counts any UpdateIndexDialog that opens while the create dialog runs. It must stay at zero.
    UnexpectedModals strays(&dialog, "UpdateIndexDialog");
    onNextModal([&](QWidget* create) {
        setWidgetText(create, "lineEditName", "delta");
        setWidgetText(create, "lineEditLocation", QString::fromStdString(docs.path()));
        clickButton(create, "pushButtonOK");
    });
    clickButton(&dialog, "pushButtonNew");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(strays.count, 0) << "the create dialog opened an update dialog of its own";
    // The new name delta appears in sorted order between beta and gamma and becomes the selection.
    // It has no source directories yet.
    EXPECT_EQ(comboTexts(dialog), QStringList({"alpha", "beta", "delta", "gamma"}));
    EXPECT_EQ(widgetText(&dialog, "comboBoxIndex"), "delta");
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList());
    // The new index's folder is created inside the location that was given, under the index's
    // name.
    EXPECT_TRUE(isDirectory(docs.path() + "delta"));
}

TEST_F(UpdateIndex, StartAppliesRunsTheUpdateAndCloses)
{
    TempDir source;
    makeTextTree(source, "t", 5);
    ScopedFileChooser chooser;
    chooser.directoryAnswers << QString::fromStdString(source.path() + "t");
    UpdateIndexDialog dialog;
    dialog.presetName = "gamma";
    QString status;
    // The first modal is this dialog, run by exec(). Inside it, Start opens the progress window,
    // which is handled by the nested onNextModal.
    onNextModal([&](QWidget* w) {
        clickButton(w, "pushButtonAdd");
        setWidgetText(w, "plainTextEditInclude", "*.txt");
        onNextModal([&](QWidget* progress) {
            // Waits up to 60 seconds for the update to finish on the 5 files.
            if (!waitUntil([&] {
                    return widgetText(progress, "labelStatus") == "Indexing complete";
                }, 60000))
                ADD_FAILURE() << "no completion";
            status = widgetText(progress, "labelStatus");
            EXPECT_EQ(widgetText(progress, "labelTotalFiles"), "5");
            clickButton(progress, "Close");
        });
        clickButton(w, "pushButtonStart");
    });
    dialog.exec();
    EXPECT_TRUE(allModalsAnswered());
    // After the progress window closes, Start has also closed the update dialog.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(status, "Indexing complete");
    const IndexRecord gamma = CIndexManager::getInstance()->getIndexRecord("gamma");
    EXPECT_EQ(gamma.include, "*.txt");
    EXPECT_EQ(gamma.file_indexed, 5);
    EXPECT_FALSE(gamma.updated.empty());
    EXPECT_EQ(indexDocumentCount("gamma"), 5);
}

namespace {

// How many of the next XML saves fail, each as if its temporary file could not be written.
std::atomic<int> gSavesToFail{0};

// Only the XmlSaveTempOpened step uses up a failure, because && skips fetch_sub for every other
// step. fetch_sub returns the value before the decrement. With gSavesToFail = 1, the first save
// sees 1 and fails; the next sees 0 and goes through.
bool failTheNextSaves(XmlSaveStep step)
{
    return step == XmlSaveTempOpened && gSavesToFail.fetch_sub(1) > 0;
}

}  // namespace

// Start stores the edits and runs the update, whose own save of the index list at its end
// writes them too. When neither save wrote them, the progress window says so, once.
TEST_F(UpdateIndex, StartWhoseEditsCannotBeSavedWarnsOnceUnlessTheUpdateSavesThem)
{
    const QString kNotSaved = "The index list could not be saved!";
    const QString kNoLocation = "The location of this index does not exist!";
    const struct {
        const char* what;
        int savesToFail;      // -1: a folder is in the way of every save of index.xml
        bool locationGone;
        QStringList warnings;
        bool editsKept;
    } cases[] = {
        {"every save works", 0, false, {}, true},
        {"the update's save writes them", 1, false, {}, true},
        {"no save works", -1, false, {kNotSaved}, false},
        {"the update ends before its save", 1, true, {kNoLocation + "\n" + kNotSaved}, false},
    };
    TempDir source;
    makeTextTree(source, "t", 3);
    // Each case starts with a new location and a new delta index, so no case's saves or warnings
    // carry over into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir place;
        const std::string location = place.path() + "store/";
        createDirectoryIfMissing(location);
        addIndex("delta", location, {source.path() + "t"});
        if (c.locationGone)
            removeTree(location);
        const std::string blocker = app.path() + "index.xml" + kXmlTempSuffix;
        // A folder where the save writes its temporary file makes every save of index.xml fail,
        // not only a counted number of them.
        if (c.savesToFail < 0)
            app.dir().write("index.xml" + std::string(kXmlTempSuffix) + "/.keep", "");

        UpdateIndexDialog dialog;
        dialog.presetName = "delta";
        ModalWatch boxes;   // answers the Warnings, which may come before the window is active
        // Closes the progress window once it has completed and its Warning is answered.
        QTimer closer;
        int closed = 0;
        // The timer polls every 20 ms. It waits while a QMessageBox is the active modal, so the
        // Warning gets answered first. It clicks Stop only once that button reads "Close", which
        // means the update has finished.
        QObject::connect(&closer, &QTimer::timeout, [&closed] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                return;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<UpdateStatusDialog*>(w);
                if (progress && progress->isVisible() &&
                    widgetText(progress, "pushButtonStop") == "Close") {
                    ++closed;
                    clickButton(progress, "pushButtonStop");
                }
            }
        });
        closer.start(20);
        onNextModal([&](QWidget* w) {
            setWidgetText(w, "plainTextEditExclude", "*.secret");
            // The case -1 counts no failures, because the folder already blocks every save.
            gSavesToFail = std::max(c.savesToFail, 0);
            // The hook is set only for the Start click, so saves made outside that click are never
            // counted as failures.
            setXmlSaveHookForTesting(failTheNextSaves);
            clickButton(w, "pushButtonStart");
            setXmlSaveHookForTesting(nullptr);
        });
        dialog.exec();
        closer.stop();
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(closed, 1);
        QStringList warnings;
        for (const ModalSeen& box : boxes.seen) {
            EXPECT_EQ(box.title, "Warning");
            warnings << box.text;
        }
        // The warnings are joined with " | " so that both their number and their text are
        // compared. In the last case, the two messages come in one box, separated by a newline.
        EXPECT_EQ(warnings.join(" | ").toStdString(), c.warnings.join(" | ").toStdString());

        // The blocker is removed first, so the new catalogue can read index.xml. delta's exclude
        // filter shows whether any save wrote the edits.
        removeTree(blocker);
        CIndexManager::resetForTesting();   // what index.xml holds
        EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("delta").exclude == "*.secret",
                  c.editsKept);
        // delta is deleted so the next case can add it again under the same name.
        CIndexManager::getInstance()->deleteIndex("delta");
    }
}

TEST(UpdateIndexDialog, AnEmptyCatalogueStoresAndStartsNothing)
{
    GuiAppDir app;
    UpdateIndexDialog dialog;
    EXPECT_EQ(dialog.ui->comboBoxIndex->count(), 0);
    EXPECT_EQ(tableRows(&dialog, "tableWidget").size(), 0);
    bool stillOpen = false;
    int opened = -1;
    onNextModal([&](QWidget* w) {
        // Counts any window opened from the dialog, whether a progress window or a Warning. With
        // no index, Apply and Start must open neither.
        UnexpectedModals modals(w);   // a progress window or a Warning
        clickButton(w, "pushButtonApply");
        clickButton(w, "pushButtonStart");
        // Lets any window queued by the clicks open before the count is read.
        QCoreApplication::processEvents();
        opened = modals.count;
        stillOpen = w->isVisible();
        clickButton(w, "pushButtonClose");
    });
    dialog.exec();
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(tableRows(&dialog, "tableWidget").size(), 0);
    EXPECT_TRUE(CIndexManager::getInstance()->getIndexNames().empty());
    // Apply with an empty catalogue writes no index.xml at all.
    EXPECT_FALSE(exists(app.path() + "index.xml"));
}

TEST_F(UpdateIndex, TheWindowsActionPresetsTheIndexCreatedLastInThisRun)
{
    // After the reset, alpha, beta and gamma all count as existing before this run, so none of
    // them was created in this run.
    CIndexManager::resetForTesting();   // as after a start of the program
    MainWindow window;
    QString shown;
    onNextModal([&](QWidget* w) {
        shown = widgetText(w, "comboBoxIndex");
        clickButton(w, "pushButtonClose");
    });
    window.ui->actionUpdate_Index->trigger();
    // No index has been created in this run yet, so the dialog shows the first one.
    EXPECT_EQ(shown, "alpha");

    addIndex("delta", docs.path());
    addIndex("beta2", docs.path());
    onNextModal([&](QWidget* w) {
        shown = widgetText(w, "comboBoxIndex");
        clickButton(w, "pushButtonClose");
    });
    window.ui->actionUpdate_Index->trigger();
    // beta2 is preset because it was created last, even though by name it falls between beta and
    // delta.
    EXPECT_EQ(shown, "beta2");
    EXPECT_TRUE(allModalsAnswered());
}
