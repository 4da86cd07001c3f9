// The create dialog: its form, the input checks and their order, Browse, the create itself,
// what follows it from the window and from the update dialog, and creates that fail.
#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QPushButton>

#include "GUI/createindexdialog.h"
#include "GUI/mainwindow.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "ui_createindexdialog.h"
#include "ui_mainwindow.h"

namespace {

// Each test gets its own app folder and document folder; the catalogue is inspected through the
// CIndexManager instance.
class CreateIndex : public ::testing::Test {
protected:
    // Types the name and location into a shown dialog, presses OK and answers the warning
    // box that must follow; returns its text ("" when no box came).
    QString warningFor(CreateIndexDialog& dialog, const std::string& name,
                       const std::string& location)
    {
        // The dialog is shown so that the check that it stays visible after the warning means
        // something.
        dialog.show();
        setWidgetText(&dialog, "lineEditName", QString::fromStdString(name));
        setWidgetText(&dialog, "lineEditLocation", QString::fromStdString(location));
        ModalSeen seen;
        // The answer is queued before OK is clicked because the warning opens modally inside the
        // click.
        answerNextModal("OK", &seen);
        clickButton(&dialog, "pushButtonOK");
        EXPECT_TRUE(allModalsAnswered());
        // A refusal must keep the dialog open with both fields as typed.
        EXPECT_TRUE(dialog.isVisible()) << "the dialog closed after a refusal";
        EXPECT_EQ(widgetText(&dialog, "lineEditName").toStdString(), name);
        EXPECT_EQ(widgetText(&dialog, "lineEditLocation").toStdString(), location);
        EXPECT_EQ(seen.title, "Warning");
        return seen.text;
    }

    GuiAppDir app;
    TempDir docs;
};

}  // namespace

TEST_F(CreateIndex, BuildsItsFixedForm)
{
    CreateIndexDialog dialog;
    EXPECT_EQ(dialog.objectName(), "CreateIndexDialog");
    EXPECT_EQ(dialog.windowTitle(), "Create Index");
    // Minimum equal to maximum at 401x174 fixes the size; fromUpdateDialog starts false.
    EXPECT_EQ(dialog.minimumSize(), QSize(401, 174));
    EXPECT_EQ(dialog.maximumSize(), QSize(401, 174));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_FALSE(dialog.fromUpdateDialog);
    EXPECT_EQ(widgetText(&dialog, "label"), "Index name:");
    EXPECT_EQ(widgetText(&dialog, "label_2"), "Location(where to store index file):");
    EXPECT_EQ(widgetText(&dialog, "pushButtonBrowse"), "");
    EXPECT_FALSE(dialog.ui->pushButtonBrowse->icon().isNull());
    EXPECT_EQ(widgetText(&dialog, "pushButtonOK"), "OK");
    EXPECT_EQ(widgetText(&dialog, "pushButtonCancel"), "Cancel");
    EXPECT_EQ(dialog.ui->lineEditLocation->geometry(), QRect(20, 90, 321, 27));
}

// Empty fields are checked first, even when the location is also invalid. Next the location must
// be an existing directory, and only then is the name checked, so "a/b" is refused last.
TEST_F(CreateIndex, RefusesEmptyFieldsFirstThenAnInvalidLocation)
{
    const std::string file = docs.write("plain.txt", "x");
    const struct {
        std::string name, location;
        const char* warning;
    } cases[] = {
        {"docs", "", "Index name or Location can not be empty!"},
        {"", docs.path(), "Index name or Location can not be empty!"},
        {"", "/no/such/dir", "Index name or Location can not be empty!"},   // emptiness first
        {"docs", file, "Location is invalid!"},
        {"docs", docs.path() + "missing", "Location is invalid!"},
        {"a/b", docs.path(), "Index name is invalid!"},
    };
    for (const auto& c : cases) {
        CreateIndexDialog dialog;
        EXPECT_EQ(warningFor(dialog, c.name, c.location), c.warning)
            << "'" << c.name << "' at '" << c.location << "'";
    }
    // No refused case may leave an index in the catalogue.
    EXPECT_TRUE(CIndexManager::getInstance()->getIndexNames().empty());
}

// A file named "blocked" already sits where location plus name would put the index folder, so the
// library fails. index.xml must not mention the name, and the blocking file keeps its bytes.
TEST_F(CreateIndex, ReportsACreateTheCatalogueCouldNotMake)
{
    // A file where the index directory would go: the full-text library cannot create it.
    docs.write("blocked", "not a directory");
    CreateIndexDialog dialog;
    EXPECT_EQ(warningFor(dialog, "blocked", docs.path()),
              "The index could not be created in this location!");
    EXPECT_TRUE(CIndexManager::getInstance()->getIndexNames().empty());
    EXPECT_EQ(readBytes(app.path() + "index.xml").find("blocked"), std::string::npos);
    EXPECT_EQ(readBytes(docs.path() + "blocked"), "not a directory");
}

// The existing index is built first with three documents; the refusal must leave its document
// count and its single source folder untouched.
TEST_F(CreateIndex, RefusesANameTheCatalogueHoldsAndKeepsThatIndex)
{
    TempDir source;
    makeTextTree(source, "t", 3);
    addIndex("kept", docs.path(), {source.path() + "t"});
    updateIndexNow("kept");
    ASSERT_EQ(indexDocumentCount("kept"), 3);
    CreateIndexDialog dialog;
    EXPECT_EQ(warningFor(dialog, "kept", docs.path()), "An index of this name exists already!");
    EXPECT_EQ(indexDocumentCount("kept"), 3);
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("kept").sourceDirs.size(), 1u);
}

TEST_F(CreateIndex, BrowseTakesTheChoosersAnswerAndACancelEmptiesTheField)
{
    ScopedFileChooser chooser;
    chooser.directoryAnswers << QString::fromStdString(docs.path());
    CreateIndexDialog dialog;
    clickButton(&dialog, "pushButtonBrowse");
    EXPECT_EQ(widgetText(&dialog, "lineEditLocation").toStdString(), docs.path());
    clickButton(&dialog, "pushButtonBrowse");   // cancelled
    EXPECT_EQ(widgetText(&dialog, "lineEditLocation"), "");
    EXPECT_EQ(chooser.directoryCalls, 2);
}

// A name of three blanks is accepted without trimming and becomes a folder of that name under the
// location. The record gets that location, the default exclude list and a creation stamp.
TEST_F(CreateIndex, ABlanksOnlyNameIsCreatedAndTheUpdateDialogFollows)
{
    CreateIndexDialog dialog;
    QString updateShows;
    onNextModal([&](QWidget* w) {
        setWidgetText(w, "lineEditName", "   ");
        setWidgetText(w, "lineEditLocation", QString::fromStdString(docs.path()));
        // The inner handler is queued inside the outer one, before OK is clicked, because the
        // update dialog opens modally from OK's handler.
        onNextModal([&](QWidget* update) {
            EXPECT_EQ(update->objectName(), "UpdateIndexDialog");
            // The create dialog is hidden before the update dialog appears.
            EXPECT_FALSE(w->isVisible());   // hidden before the update dialog opens
            updateShows = widgetText(update, "comboBoxIndex");
            clickButton(update, "pushButtonClose");
        });
        clickButton(w, "pushButtonOK");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(updateShows, "   ");
    EXPECT_EQ(dialog.newIndexName(), "   ");
    EXPECT_EQ(catalogueNames(), QStringList({"   "}));
    EXPECT_TRUE(isDirectory(docs.path() + "   "));
    const IndexRecord record = CIndexManager::getInstance()->getIndexRecord("   ");
    EXPECT_EQ(record.location, docs.path());
    EXPECT_EQ(record.exclude, kDefaultExcludeList);
    EXPECT_FALSE(record.created.empty());
}

// The menu action runs the create dialog and then the update dialog on the new index. The
// catalogue lists "zzz" after "aaa", and index.xml gains its name entry.
TEST_F(CreateIndex, TheWindowsActionCreatesAndOpensTheUpdateDialogOnTheNewIndex)
{
    addIndex("aaa", docs.path());
    MainWindow window;
    QString updateShows;
    onNextModal([&](QWidget* w) {
        EXPECT_EQ(w->objectName(), "CreateIndexDialog");
        setWidgetText(w, "lineEditName", "zzz");
        setWidgetText(w, "lineEditLocation", QString::fromStdString(docs.path()));
        onNextModal([&](QWidget* update) {
            updateShows = widgetText(update, "comboBoxIndex");
            clickButton(update, "pushButtonClose");
        });
        clickButton(w, "pushButtonOK");
    });
    window.ui->actionCreate_Index->trigger();
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(updateShows, "zzz");
    EXPECT_EQ(catalogueNames(), QStringList({"aaa", "zzz"}));
    EXPECT_NE(readBytes(app.path() + "index.xml").find("<name>zzz</name>"), std::string::npos);
}

TEST_F(CreateIndex, AnIndexListThatCannotBeSavedIsReportedAndTheCreateGoesOn)
{
    // A directory where "index.xml" would be written.
    createDirectoryIfMissing(app.path() + "index.xml");
    CreateIndexDialog dialog;
    ModalSeen warning;
    QString updateShows;
    onNextModal([&](QWidget* w) {
        setWidgetText(w, "lineEditName", "unsaved");
        setWidgetText(w, "lineEditLocation", QString::fromStdString(docs.path()));
        // Both handlers are queued in the order the boxes open: first the save warning, then the
        // update dialog.
        answerNextModal("OK", &warning);
        onNextModal([&](QWidget* update) {
            updateShows = widgetText(update, "comboBoxIndex");
            clickButton(update, "pushButtonClose");
        });
        clickButton(w, "pushButtonOK");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "The index list could not be saved!");
    EXPECT_EQ(updateShows, "unsaved");
    // Even though the list could not be saved, the index is in the catalogue and the update dialog
    // still followed.
    EXPECT_EQ(catalogueNames(), QStringList({"unsaved"}));
}
