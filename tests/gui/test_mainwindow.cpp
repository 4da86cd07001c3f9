// The main window: its form, column widths, sorting and the commands of its menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>

#include <unistd.h>

#include "GUI/copyfiledialog.h"
#include "core/fileutil.h"
#include "tests/gui/windowfixture.h"
#include "ui_copyfiledialog.h"

namespace {

// Resource prefix for the program's pictures; each icon check appends a file name, so "save.png"
// is looked up as ":/image/GUI/images/save.png".
const QString kImages = ":/image/GUI/images/";

// Builds five result rows for i = 0 to 4, with a space inside each location's directory: i = 3
// gives name "f3.txt", location "/data/dir 3/f3.txt", size "3 Bytes" and index "docs". The copy
// tests select rows by number and compare the clipboard or list against these locations.
QList<TableRow> fiveRows()
{
    QList<TableRow> rows;
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::number(i);
        rows << TableRow{"f" + n + ".txt", "100%", "/data/dir " + n + "/f" + n + ".txt",
                          "2024-01-0" + n + " 10:00:00", n + " Bytes", "docs", "text " + n};
    }
    return rows;
}

// Maps each action to its object name and each separator to "|", so one expected list shows both
// the order of the commands and where the separators sit.
QStringList actionNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* a : actions)
        names << (a->isSeparator() ? QString("|") : a->objectName());
    return names;
}

}  // namespace

TEST(MainWindow, FormHasEveryActionWithItsTextMenuToolbarPlaceAndIcon)
{
    GuiAppDir appDir;
    MainWindow window;
    EXPECT_EQ(window.objectName(), "MainWindow");
    EXPECT_EQ(window.windowTitle(), "Quillorn");
    EXPECT_EQ(window.size(), QSize(763, 626));
    // A null pixmap at 32x32 would mean the window icon did not load.
    EXPECT_FALSE(window.windowIcon().pixmap(32, 32).isNull());

    const struct {
        const char* name;
        const char* text;
        const char* icon;  // "" for none
    } actions[] = {
        {"actionOpen", "Open", "folder_open.png"},
        {"actionSave", "Save", "save.png"},
        {"actionExit", "Exit", ""},
        {"actionCopy_SelectedText", "Copy Selected Text", ""},
        {"actionCopy_Filename", "Copy Selected Files", ""},
        {"actionCopy_filename", "Copy Selected File Names", ""},
        {"actionSelect_All_File", "Select All File", ""},
        {"actionSelect_All_Text", "Select All Text", ""},
        {"actionClear_All_Selection", "Clear All Selection", ""},
        {"actionFind", "Find", ""},
        {"action_Search", "Search", "search.png"},
        {"actionSearch_history", "Search History", ""},
        {"actionCreate_Index", "Create Index", "index_add.png"},
        {"actionUpdate_Index", "Update Index", "index_share.png"},
        {"actionIndex_Manager", "Index Manager", "index_edit.png"},
        {"actionHelp_topic", "Help Topic", "help_book.png"},
        {"actionAbout", "About", "about.png"},
    };
    // For each action: it must be owned by the window, carry its exact text and have no shortcut.
    // Where an icon is named, both the resource file and the action's own icon must give an image;
    // where none is named, the action must have no icon at all.
    for (const auto& row : actions) {
        SCOPED_TRACE(row.name);
        auto* action = window.findChild<QAction*>(row.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->parent(), &window);
        EXPECT_EQ(action->text(), row.text);
        EXPECT_TRUE(action->shortcut().isEmpty());
        if (*row.icon) {
            const QString path = kImages + row.icon;
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
            EXPECT_FALSE(action->icon().pixmap(24, 24).isNull());
        } else {
            EXPECT_TRUE(action->icon().isNull());
        }
    }
    // Every picture of the resources loads, the copy dialog's Browse arrow too.
    for (const char* image : {"search_file.png", "up.png"})
        EXPECT_FALSE(QImage(kImages + image).isNull()) << image;

    QStringList menus;
    // Each menu bar entry is recorded as "menu object name=title", with the title's '&' kept, so
    // the order of the menus and their Alt letters are checked together.
    for (QAction* a : window.ui->menuBar->actions())
        menus << a->menu()->objectName() + "=" + a->text();
    // Each title's first letter with Alt opens its menu; the '&' is not shown.
    EXPECT_EQ(menus, QStringList({"menuFile=&File", "menuEdit=&Edit", "menuSearch=&Search",
                                  "menuIndex=&Index", "menuHelp=&Help"}));
    EXPECT_EQ(actionNames(window.ui->menuFile->actions()),
              QStringList({"actionOpen", "actionSave", "actionExit"}));
    EXPECT_EQ(actionNames(window.ui->menuEdit->actions()),
              QStringList({"actionCopy_SelectedText", "actionCopy_Filename",
                           "actionCopy_filename", "actionSelect_All_File",
                           "actionSelect_All_Text", "actionClear_All_Selection", "actionFind"}));
    EXPECT_EQ(actionNames(window.ui->menuSearch->actions()),
              QStringList({"action_Search", "actionSearch_history"}));
    EXPECT_EQ(actionNames(window.ui->menuIndex->actions()),
              QStringList({"actionCreate_Index", "actionUpdate_Index", "actionIndex_Manager"}));
    EXPECT_EQ(actionNames(window.ui->menuHelp->actions()),
              QStringList({"actionHelp_topic", "actionAbout"}));
    // The toolbar has its own order, Search first, and ends with a separator, shown by the
    // trailing "|".
    EXPECT_EQ(actionNames(window.ui->mainToolBar->actions()),
              QStringList({"action_Search", "actionOpen", "actionSave", "actionCreate_Index",
                           "actionUpdate_Index", "actionIndex_Manager", "actionHelp_topic",
                           "actionAbout", "|"}));
    EXPECT_EQ(window.toolBarArea(window.ui->mainToolBar), Qt::TopToolBarArea);

    QTableWidget* table = window.ui->tableWidget;
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, QStringList({"Name", "Score", "Location", "Date", "Size", "Index",
                                    "Fragment"}));
    // The table's own sorting is off, yet the header-click test below still sorts, so header
    // sorting is the window's work and not the QTableWidget built-in.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(table->isSortingEnabled());
    EXPECT_TRUE(window.ui->textBrowser->isReadOnly());
    EXPECT_TRUE(window.ui->textBrowser->toPlainText().isEmpty());
}

TEST(MainWindow, EveryColumnIsASeventhOfTheWindowWidth)
{
    ShownMainWindow shown;
    for (const auto& row : {std::pair<int, int>{700, 100}, {703, 100}, {707, 101}}) {
        shown.window->resize(row.first, 500);
        // The resize of a shown window is applied through the platform, so the test waits until
        // the width is reported before reading the column widths.
        ASSERT_TRUE(waitUntil([&] { return shown.window->width() == row.first; }));
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(shown.table()->columnWidth(c), row.second) << row.first << " column " << c;
    }
}

TEST(MainWindow, HeaderClicksSortByScoreUpThenDownThenByName)
{
    ShownMainWindow shown;
    shown.addRows({{"b.txt", "9%", "/d/b.txt", "", "1.5 MB", "i", ""},
                   {"c.txt", "100%", "/d/c.txt", "", "900.0 KB", "i", ""},
                   {"a.txt", "10%", "/d/a.txt", "", "2.0 MB", "i", ""}});
    shown.clickHeader(1);
    EXPECT_EQ(shown.column(1), QStringList({"9%", "10%", "100%"}));
    shown.clickHeader(1);
    EXPECT_EQ(shown.column(1), QStringList({"100%", "10%", "9%"}));
    shown.clickHeader(0);
    EXPECT_EQ(shown.column(0), QStringList({"a.txt", "b.txt", "c.txt"}));
    shown.clickHeader(4);
    EXPECT_EQ(shown.column(4), QStringList({"900.0 KB", "1.5 MB", "2.0 MB"}));
    // Rows move whole: each name keeps its own location.
    EXPECT_EQ(shown.column(2), QStringList({"/d/c.txt", "/d/b.txt", "/d/a.txt"}));
}

// A click on row 1 and a Shift-click on row 3 select rows 1 to 3. Each location is followed by CR
// LF, the last one included.
TEST(MainWindow, CopySelectedFileNamesPutsEveryPathWithCrLfOnTheClipboard)
{
    ShownMainWindow shown;
    shown.addRows(fiveRows());
    shown.clickRow(1);
    shown.clickRow(3, Qt::ShiftModifier);
    shown.window->ui->actionCopy_filename->trigger();
    EXPECT_EQ(clipboardText(),
              "/data/dir 1/f1.txt\r\n/data/dir 2/f2.txt\r\n/data/dir 3/f3.txt\r\n");

    // Two ranges come range by range, as the table reports them.
    shown.table()->clearSelection();
    // Row 4 is selected before row 0, making two one-row ranges. The expected text is built in the
    // order selectedRanges() returns them, taking only each range's top row.
    shown.table()->setRangeSelected(QTableWidgetSelectionRange(4, 0, 4, 6), true);
    shown.table()->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 6), true);
    QString expected;
    for (const QTableWidgetSelectionRange& r : shown.table()->selectedRanges())
        expected += shown.table()->item(r.topRow(), 2)->text() + "\r\n";
    shown.window->ui->actionCopy_filename->trigger();
    EXPECT_EQ(clipboardText(), expected);
    EXPECT_EQ(clipboardText().count("\r\n"), 2);

    // With nothing selected, the command puts an empty string on the clipboard rather than leaving
    // the old text there.
    shown.window->ui->actionClear_All_Selection->trigger();
    EXPECT_TRUE(shown.table()->selectedRanges().isEmpty());
    shown.window->ui->actionCopy_filename->trigger();
    EXPECT_EQ(clipboardText(), "");

    shown.window->ui->actionSelect_All_File->trigger();
    shown.window->ui->actionCopy_filename->trigger();
    EXPECT_EQ(clipboardText().count("\r\n"), 5);
}

// Copy with no selected text leaves the clipboard as it was ("kept"). Select All Text selects the
// whole preview and moves the focus into it.
TEST(MainWindow, CopyAndSelectAllTextActOnThePreview)
{
    ShownMainWindow shown;
    QTextBrowser* preview = shown.window->ui->textBrowser;
    preview->setPlainText("alpha beta gamma");
    setClipboardText("kept");
    shown.window->ui->actionCopy_SelectedText->trigger();
    EXPECT_EQ(clipboardText(), "kept");

    shown.window->ui->actionSelect_All_Text->trigger();
    EXPECT_EQ(preview->textCursor().selectedText(), "alpha beta gamma");
    EXPECT_EQ(shown.window->focusWidget(), preview);
    shown.window->ui->actionCopy_SelectedText->trigger();
    EXPECT_EQ(clipboardText(), "alpha beta gamma");
}

TEST(MainWindow, FindAsksWithItsOwnTextsAndSelectsTheMatchOrLeavesTheSelection)
{
    ShownMainWindow shown;
    QTextBrowser* preview = shown.window->ui->textBrowser;
    preview->setPlainText("One two Three two");
    // Sets the answer before triggering Find, because the input dialog blocks. The handler records
    // the dialog's title, label and preset text, types the search text into its line edit and
    // clicks the named button. The expected texts use the ideographic space U+3000 between words,
    // and the test requires those exact characters.
    auto find = [&](const QString& text, const QString& button) {
        QString title, label, preset;
        onNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            label = dialog->labelText();
            preset = dialog->textValue();
            dialog->findChild<QLineEdit*>()->setText(text);
            clickButton(dialog, button);
        });
        shown.window->ui->actionFind->trigger();
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(title, QString::fromUtf8("Input\u3000Dialog"));
        EXPECT_EQ(label, QString::fromUtf8("Please\u3000input\u3000your\u3000comment"));
        EXPECT_EQ(preset, QString::fromUtf8("your\u3000comment"));
    };

    // The focus is put on the menu bar first, so the focus check afterwards proves that Find moves
    // the focus to the preview.
    shown.window->ui->menuBar->setFocus();
    find("three", "OK");  // case is ignored
    EXPECT_EQ(preview->textCursor().selectedText(), "Three");
    EXPECT_EQ(shown.window->focusWidget(), preview);

    shown.window->ui->menuBar->setFocus();
    // No match: the earlier selection and the focus stay as they were.
    find("four", "OK");
    EXPECT_EQ(preview->textCursor().selectedText(), "Three");
    EXPECT_EQ(shown.window->focusWidget(), preview);

    find("two", "Cancel");
    EXPECT_EQ(preview->textCursor().selectedText(), "Three");
    // The search starts from the cursor at the end of "Three" (position 13). The next "two" is
    // found at 14, not the first one at 4.
    find("two", "OK");  // forward from the cursor: the second "two"
    EXPECT_EQ(preview->textCursor().selectionStart(), 14);
}

TEST(MainWindow, DoubleClickAndHelpTopicOpenLocalFileUrls)
{
    ShownMainWindow shown;
    TempDir docs;
    // The path holds a space, a non-ASCII letter, '#' and '&'. The URL handed to the desktop must
    // convert back to exactly this path.
    const QString path = QString::fromStdString(docs.write("Dir \u00dc/Report #1 & more.PDF", "%PDF"));
    shown.addRows({{"x", "100%", QString::fromStdString(docs.write("x.txt", "x")), "", "", "", ""},
                   {"Report", "50%", path, "", "", "", ""}});
    UrlCatcher catcher;
    ModalWatch watch;   // the desktop took both: no warning
    // A user's double-click: a click, then the second press that Qt reports as a double-click.
    shown.clickRow(1);
    QTest::mouseDClick(shown.table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       shown.cellCentre(1, 0));
    // The single click before the double-click must not open anything itself; only one URL is
    // caught.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(path));
    EXPECT_EQ(catcher.urls[0].toLocalFile(), path);

    shown.window->ui->actionHelp_topic->trigger();
    ASSERT_EQ(catcher.urls.size(), 2);
    // Help Topic opens help/index.html under the program directory as a local file URL, and that
    // page must exist there.
    const std::string page = shown.appDir.path() + "help/index.html";
    EXPECT_EQ(catcher.urls[1], QUrl::fromLocalFile(QString::fromStdString(page)));
    EXPECT_TRUE(exists(page));
    EXPECT_TRUE(watch.seen.isEmpty());
}

TEST(MainWindow, DoubleClickAndHelpTopicSayWhatTheDesktopCouldNotOpen)
{
    ShownMainWindow shown;
    TempDir docs;
    // The angle brackets in the name must appear verbatim in the warning text.
    const QString path =
        QString::fromStdString(docs.write("Dir \u00dc/Report #1 & <more>.PDF", "%PDF"));
    shown.addRows({{"x", "100%", "/data/x.txt", "", "", "", ""},
                   {"Report", "50%", path, "", "", "", ""}});
    // A desktop with no handler for either.
    RefusingDesktop desktop;

    ModalSeen warning;
    // The answer is registered before the double-click, because the warning box blocks until
    // answered.
    answerNextModal("OK", &warning);
    shown.clickRow(1);
    QTest::mouseDClick(shown.table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       shown.cellCentre(1, 0));
    EXPECT_TRUE(allModalsAnswered());
    ASSERT_EQ(desktop.asked.size(), 1);
    EXPECT_EQ(desktop.asked[0], QUrl::fromLocalFile(path));
    EXPECT_EQ(warning.className, "QMessageBox");
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "The file " + path + " could not be opened!");
    // A refused open leaves the table as it was.
    EXPECT_EQ(shown.column(2), QStringList({"/data/x.txt", path}));

    answerNextModal("OK", &warning);
    shown.window->ui->actionHelp_topic->trigger();
    EXPECT_TRUE(allModalsAnswered());
    ASSERT_EQ(desktop.asked.size(), 2);
    const QString page = QString::fromStdString(shown.appDir.path() + "help/index.html");
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "The help page " + page + " could not be opened!");
}

TEST(MainWindow, AFileOrHelpPageThatIsNotThereIsToldAndNothingStarts)
{
    ShownMainWindow shown;
    TempDir docs;
    // One entry is a file written and then removed. The other is a symbolic link to a file that
    // was never written, so the existence check follows the link and both count as missing.
    const std::string gone = docs.write("Gone <soon> & Ü.txt", "x");
    removeFile(gone);
    const std::string dangling = docs.file("link to nothing.txt");
    ASSERT_EQ(::symlink(docs.file("nothing.txt").c_str(), dangling.c_str()), 0);
    const QString paths[] = {QString::fromStdString(gone), QString::fromStdString(dangling)};
    for (const QString& path : paths)
        shown.addRows({{"name", "100%", path, "", "", "", ""}});
    RefusingDesktop desktop;   // records what would have been handed to the desktop

    // For each missing path, a double-click must show the "does not exist" warning instead of
    // handing the URL to the desktop.
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        ModalSeen warning;
        answerNextModal("OK", &warning);
        shown.clickRow(row);
        QTest::mouseDClick(shown.table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                           shown.cellCentre(row, 0));
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(warning.className, "QMessageBox");
        EXPECT_EQ(warning.title, "Warning");
        EXPECT_EQ(warning.text, "The file " + paths[row] + " does not exist!");
    }

    // A program directory whose help page was removed.
    removeFile(shown.appDir.path() + "help");   // the link to the build's help/
    ModalSeen warning;
    answerNextModal("OK", &warning);
    shown.window->ui->actionHelp_topic->trigger();
    EXPECT_TRUE(allModalsAnswered());
    const QString page = QString::fromStdString(shown.appDir.path() + "help/index.html");
    EXPECT_EQ(warning.text, "The help page " + page + " does not exist!");
    // Nothing at all reached the desktop: neither missing file nor the missing help page.
    EXPECT_TRUE(desktop.asked.isEmpty());
}

TEST(MainWindow, ExitEndsTheEventLoop)
{
    ShownMainWindow shown;
    // The zero-delay timer queues Exit to fire only once exec() below is running the event loop.
    QTimer::singleShot(0, shown.window->ui->actionExit, &QAction::trigger);
    QTimer guard;
    guard.setSingleShot(true);
    // If Exit does not end the loop, the guard ends it after 20 seconds with code 7, so the test
    // fails instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(MainWindow, CopySelectedFilesWarnsWithoutSelectionAndElseListsTheRows)
{
    ShownMainWindow shown;
    shown.addRows(fiveRows());
    ModalSeen warning;
    answerNextModal("OK", &warning);
    // With no rows selected, Copy Selected Files only warns and opens no copy dialog.
    shown.window->ui->actionCopy_Filename->trigger();
    EXPECT_EQ(warning.className, "QMessageBox");
    EXPECT_EQ(warning.title, "Warning");
    EXPECT_EQ(warning.text, "No File selected");

    // Rows 1 to 3 across all seven columns are selected, so the dialog's label counts 3 files and
    // its list must equal locations 1 to 3 of the table, which is column 2 from index 1, three
    // entries.
    shown.table()->setRangeSelected(QTableWidgetSelectionRange(1, 0, 3, 6), true);
    QString label;
    QStringList listed;
    onNextModal([&](QWidget* w) {
        auto* dialog = qobject_cast<CopyFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        label = dialog->ui->labelFiles->text();
        for (int i = 0; i < dialog->ui->listWidget->count(); ++i)
            listed << dialog->ui->listWidget->item(i)->text();
        clickButton(dialog, "pushButtonCancel");
    });
    shown.window->ui->actionCopy_Filename->trigger();
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(label, "Copy 3 files");
    EXPECT_EQ(listed, shown.column(2).mid(1, 3));
}

TEST(MainWindow, AboutShowsTheBoxAndOkClosesIt)
{
    ShownMainWindow shown;
    ModalSeen about;
    // The About box is answered with its OK button, and its object name and title are recorded as
    // it opens.
    answerNextModal("OK", &about);
    shown.window->ui->actionAbout->trigger();
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(about.objectName, "AboutDialog");
    EXPECT_EQ(about.title, "About");
}
