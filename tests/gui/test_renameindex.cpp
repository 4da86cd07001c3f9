// The rename dialog: its form, a rename, refused names, a rename that fails, and Cancel.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "GUI/renameindexdialog.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "ui_renameindexdialog.h"

namespace {

// Every test starts with two catalogue entries, alpha and beta, both placed under the same
// temporary folder, and with the dialog set to rename alpha there. A test that does not rename
// must therefore find exactly alpha and beta in the catalogue afterwards.
class RenameIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        addIndex("alpha", docs.path());
        addIndex("beta", docs.path());
        dialog.setCurrentName("alpha");
        dialog.setLocation(QString::fromStdString(docs.path()));
    }

    // Presses OK with the new name and answers the warning box that must follow; returns its
    // text.
    QString warningFor(const QString& newName)
    {
        dialog.show();
        setWidgetText(&dialog, "lineEditNewName", newName);
        ModalSeen seen;
        // The answer is queued before the click because the warning box opens while the click is
        // being handled; with nothing queued it would wait there for a user.
        answerNextModal("OK", &seen);
        clickButton(&dialog, "pushButtonOK");
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(seen.title, "Warning");
        return seen.text;
    }

    // Members are built in the order they are declared, so the app folder exists before the dialog
    // is built and is removed only after it. The stored catalogue that the tests read, index.xml,
    // lives in this folder.
    GuiAppDir app;
    TempDir docs;
    RenameIndexDialog dialog;
};

}  // namespace

TEST_F(RenameIndex, BuildsItsForm)
{
    EXPECT_EQ(dialog.objectName(), "RenameIndexDialog");
    EXPECT_EQ(dialog.windowTitle(), "Rename Index");
    EXPECT_EQ(dialog.size(), QSize(400, 187));
    for (const char* name : {"lineEditCurrentName", "lineEditLocation"}) {
        auto* edit = dialog.findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(edit->isEnabled()) << name;
        EXPECT_TRUE(edit->isReadOnly()) << name;
    }
    EXPECT_TRUE(dialog.ui->lineEditNewName->isEnabled());
    EXPECT_EQ(widgetText(&dialog, "lineEditCurrentName"), "alpha");
    EXPECT_EQ(widgetText(&dialog, "lineEditLocation").toStdString(), docs.path());
    EXPECT_EQ(widgetText(&dialog, "pushButtonCacel"), "Cancel");
    EXPECT_EQ(dialog.ui->pushButtonOK->geometry(), QRect(170, 140, 99, 27));
}

TEST_F(RenameIndex, RenamesTheRecordAndTheDirectory)
{
    dialog.show();
    setWidgetText(&dialog, "lineEditNewName", "omega");
    clickButton(&dialog, "pushButtonOK");
    // A rename that works accepts the dialog and closes it, and newName gives back the typed text.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.newName(), "omega");
    EXPECT_EQ(catalogueNames(), QStringList({"beta", "omega"}));
    // The name is appended straight onto docs.path(), so that path must already end in a
    // separator.
    EXPECT_TRUE(isDirectory(docs.path() + "omega"));
    EXPECT_FALSE(exists(docs.path() + "alpha"));
}

TEST_F(RenameIndex, RefusesEmptyTakenAndInvalidNamesAndStaysOpen)
{
    // A plain file takes the place the renamed directory would need. The name passes every check,
    // and only the move on disk fails; the last case below covers that.
    docs.write("blocked", "a file where the directory would go");
    const struct {
        const char* name;
        const char* warning;
    } cases[] = {
        {"", "New name can not be empty!"},
        {"beta", "An index of this name exists already!"},
        {"alpha", "An index of this name exists already!"},
        {"x/y", "Index name is invalid!"},
        {"blocked", "The index could not be renamed!"},   // the move fails
    };
    // All cases run in one dialog: each refusal must leave it open and leave the catalogue as it
    // was, or the next case would start from a different state.
    for (const auto& c : cases) {
        EXPECT_EQ(warningFor(c.name), c.warning) << c.name;
        EXPECT_TRUE(dialog.isVisible()) << c.name;
        EXPECT_EQ(catalogueNames(), QStringList({"alpha", "beta"})) << c.name;
    }
    EXPECT_TRUE(isDirectory(docs.path() + "alpha"));
    EXPECT_EQ(readBytes(docs.path() + "blocked"), "a file where the directory would go");
    // The stored catalogue still names alpha and holds no trace of the failed move, so a failure
    // is not half written.
    const std::string xml = readBytes(app.path() + "index.xml");
    EXPECT_NE(xml.find("<name>alpha</name>"), std::string::npos);
    EXPECT_EQ(xml.find("blocked"), std::string::npos);
    EXPECT_TRUE(allModalsAnswered());
}

TEST_F(RenameIndex, CancelChangesNothing)
{
    setWidgetText(&dialog, "lineEditNewName", "omega");
    // exec runs its own event loop until the dialog closes, so the Cancel press is queued before
    // exec starts. The typed name is then dropped.
    answerNextModal("pushButtonCacel");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(catalogueNames(), QStringList({"alpha", "beta"}));
}
