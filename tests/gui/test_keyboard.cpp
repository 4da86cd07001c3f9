// The keyboard alone, through the real windows and key events only: Enter presses each
// dialog's own button and never a destructive one, Tab leaves every box and table, Enter on a
// row does what a double-click does, each dialog opens with the focus where a user starts, the
// focus is drawn, and Alt with a letter opens each menu.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "GUI/copyfiledialog.h"
#include "GUI/createindexdialog.h"
#include "GUI/indexmanagerdialog.h"
#include "GUI/mainwindow.h"
#include "GUI/renameindexdialog.h"
#include "GUI/resultfile.h"
#include "GUI/searchdialog.h"
#include "GUI/stopdialog.h"
#include "GUI/updateindexdialog.h"
#include "GUI/updatestatusdialog.h"
#include "core/fileutil.h"
#include "core/history.h"
#include "core/indexmanager.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "tests/gui/indexfixture.h"
#include "tests/gui/windowfixture.h"
#include "ui_indexmanagerdialog.h"
#include "ui_mainwindow.h"

namespace {

// Where the keyboard sends a key: the open menu, else the widget with the focus.
QWidget* keyboardTarget()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = keyboardTarget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QTest::keyClick(target, key, modifiers);
}

void type(const QString& text)
{
    QWidget* target = keyboardTarget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QTest::keyClicks(target, text);
}

// A key held down: the press the keyboard repeats while the key stays down.
void pressRepeated(Qt::Key key, const QString& text)
{
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, true);
    QApplication::sendEvent(keyboardTarget(), &repeat);
}

// The widget's object name; a check box of the search dialog's index list by its text.
QString describe(const QWidget* w)
{
    if (!w)
        return QStringLiteral("(none)");
    if (!w->objectName().isEmpty())
        return w->objectName();
    if (auto* box = qobject_cast<const QCheckBox*>(w))
        return QStringLiteral("QCheckBox ") + box->text();
    return QString::fromLatin1(w->metaObject()->className());
}

QString focusName()
{
    return describe(QApplication::focusWidget());
}

// Presses Tab (Shift+Tab backwards) until the focus is on `name`; false when a round of the
// window's widgets does not reach it.
bool tabTo(const QString& name, bool backwards = false)
{
    for (int i = 0; i < 60 && focusName() != name; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return focusName() == name;
}

// Waits until the window has the keyboard; false when it never takes it.
bool waitForKeyboardIn(QWidget* window)
{
    return waitUntil([window] {
        return QApplication::focusWidget() && QApplication::focusWidget()->window() == window;
    });
}

// The offscreen platform activates no window when a dialog above it closes, where a desktop
// gives the activation (and with it the keyboard) back to the window below; this does the
// desktop's part.
void regainKeyboard(QWidget* window)
{
    window->activateWindow();
    if (!waitForKeyboardIn(window))
        ADD_FAILURE() << "the window does not take the keyboard back";
}

// Runs the window as the program does (a dialog modally) and hands it to `act` once it is
// shown, active and has the keyboard. A dialog that `act` leaves open is then rejected.
void runWithKeyboard(QWidget& window, const std::function<void()>& act)
{
    auto* dialog = qobject_cast<QDialog*>(&window);
    if (!dialog) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitForKeyboardIn(&window)) << "the window never took the keyboard";
        act();
        return;
    }
    onNextModal([&](QWidget* shown) {
        EXPECT_EQ(shown, &window);
        if (!waitForKeyboardIn(&window))
            ADD_FAILURE() << "the dialog never took the keyboard";
        else
            act();
        if (dialog->isVisible())
            dialog->reject();
    });
    dialog->exec();
    EXPECT_TRUE(allModalsAnswered());
}

// Every window of the tables below, by a short name, as its caller in the program builds it.
std::unique_ptr<QWidget> makeWindow(const std::string& which)
{
    if (which == "stop")
        return std::make_unique<StopDialog>();
    if (which == "create")
        return std::make_unique<CreateIndexDialog>();
    if (which == "copy") {
        auto copy = std::make_unique<CopyFileDialog>();
        copy->setFiles({"/data/a.txt", "/data/b.txt"});
        return copy;
    }
    if (which == "search")
        return std::make_unique<SearchDialog>(nullptr, 0);
    if (which == "history")
        return std::make_unique<SearchDialog>(nullptr, 1);
    if (which == "update")
        return std::make_unique<UpdateIndexDialog>();
    if (which == "manager")
        return std::make_unique<IndexManagerDialog>();
    if (which == "rename") {
        auto rename = std::make_unique<RenameIndexDialog>();
        rename->setCurrentName("alpha");
        rename->setLocation("/data/");
        return rename;
    }
    if (which == "main") {
        auto window = std::make_unique<MainWindow>();
        for (int row = 0; row < 3; ++row) {
            window->ui->tableWidget->insertRow(row);
            for (int column = 0; column < 7; ++column)
                window->ui->tableWidget->setItem(row, column, new QTableWidgetItem("cell"));
        }
        return window;
    }
    ADD_FAILURE() << "no window " << which;
    return nullptr;
}

// A catalogue of two indexes and a history of two searches with their result lists, so that
// every table has rows.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"alpha", "beta"})
            addIndex(name, docs.path(), {docs.path() + name});
        createDirectoryIfMissing(app.path() + "history");
        for (const char* search : {"cat", "dog"}) {
            HistoryRecord record{search, "2", "2024-01-01 10:00:00", ""};
            CHistory::getInstance()->addEntry(record);
            writeResultFile(app.path() + "history/" + record.id + ".xml", search,
                            {{"a.txt", "100%", "/x/a.txt", "", "1 Bytes", "alpha", ""},
                             {"b.txt", "50%", "/x/b.txt", "", "1 Bytes", "alpha", ""}});
        }
    }

    GuiAppDir app;
    TempDir docs;
};

}  // namespace

TEST_F(Keyboard, EachDialogOpensWithTheFocusWhereAUserStarts)
{
    const struct {
        const char* window;
        const char* focus;
    } cases[] = {
        {"search", "textEdit"},       {"history", "tableWidget"},  {"create", "lineEditName"},
        {"copy", "lineEdit"},         {"rename", "lineEditNewName"}, {"stop", "pushButton_3"},
        {"update", "comboBoxIndex"},  {"manager", "listWidget"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        std::unique_ptr<QWidget> window = makeWindow(c.window);
        QString focus;
        runWithKeyboard(*window, [&] { focus = focusName(); });
        EXPECT_EQ(focus, c.focus);
    }
}

// Which button Enter presses, with the focus where each row puts it by Tab. An empty catalogue
// and history keep every button's own work short: the OK buttons only warn, Start finds no
// index, Open no highlighted search.
TEST(KeyboardEnter, PressesEachDialogsOwnButtonAndNeverADestructiveOne)
{
    GuiAppDir app;
    const struct {
        const char* window;
        const char* focus;   // "" for where the dialog put it
        Qt::Key key;
        const char* pressed;   // "" for none
    } cases[] = {
        {"stop", "", Qt::Key_Return, "pushButton_3"},
        {"stop", "pushButtonStop", Qt::Key_Return, "pushButton_3"},   // never Stop
        {"stop", "pushButtonStop", Qt::Key_Enter, "pushButton_3"},
        {"stop", "pushButtonStopAfterSave", Qt::Key_Return, "pushButtonStopAfterSave"},
        {"create", "", Qt::Key_Return, "pushButtonOK"},
        {"create", "lineEditLocation", Qt::Key_Return, "pushButtonOK"},
        {"create", "pushButtonBrowse", Qt::Key_Return, "pushButtonOK"},   // Browse only pressed
        {"copy", "", Qt::Key_Return, "pushButtonOK"},
        {"copy", "pushButtonBrowse", Qt::Key_Return, "pushButtonOK"},
        {"rename", "", Qt::Key_Return, "pushButtonOK"},
        {"search", "", Qt::Key_Return, "pushButtonSearch"},   // not Select all
        {"search", "", Qt::Key_Enter, "pushButtonSearch"},
        {"search", "listWidget", Qt::Key_Return, "pushButtonSearch"},
        {"history", "", Qt::Key_Return, "pushButtonOpen"},
        {"history", "pushButtonDelete", Qt::Key_Return, ""},
        {"history", "pushButtonDeleteAll", Qt::Key_Return, ""},
        {"update", "", Qt::Key_Return, "pushButtonStart"},   // not New
        {"update", "listWidget", Qt::Key_Return, "pushButtonStart"},
        {"manager", "", Qt::Key_Return, "pushButtonClose"},
        {"manager", "pushButtonDelete", Qt::Key_Return, "pushButtonClose"},   // never Delete
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.focus + " " +
                     (c.key == Qt::Key_Enter ? "Enter" : "Return"));
        std::unique_ptr<QWidget> window = makeWindow(c.window);
        QStringList pressed;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            QObject::connect(button, &QAbstractButton::clicked,
                             [&pressed, button] { pressed << button->objectName(); });
        ModalWatch warnings;   // the OK buttons' warnings about empty fields
        runWithKeyboard(*window, [&] {
            if (*c.focus) {
                ASSERT_TRUE(tabTo(c.focus)) << "Tab does not reach " << c.focus;
            }
            press(c.key);
        });
        EXPECT_EQ(pressed, *c.pressed ? QStringList{c.pressed} : QStringList());
    }
}

// Tab from each text box and table goes on to the next control and types no tab; Shift+Tab
// comes back; the arrow keys still move within a table.
TEST_F(Keyboard, TabLeavesEveryBoxAndTableAndShiftTabComesBack)
{
    const struct {
        const char* window;
        const char* from;
        const char* to;
    } cases[] = {
        {"search", "textEdit", "pushButtonSearch"},
        {"search", "listWidget", "QCheckBox alpha"},   // the index boxes follow their list
        {"search", "QCheckBox beta", "pushButtonAnd"},
        {"history", "tableWidget", "pushButtonOpen"},
        {"history", "tableWidgetFile", "pushButtonClose_2"},
        {"update", "plainTextEditInclude", "tableWidget"},
        {"update", "tableWidget", "plainTextEditExclude"},
        {"update", "plainTextEditExclude", "pushButtonStart"},
        {"manager", "tableWidget", "listWidgetDir"},
        {"create", "lineEditName", "lineEditLocation"},
        {"copy", "lineEdit", "pushButtonBrowse"},
        {"rename", "lineEditNewName", "pushButtonOK"},
        {"main", "tableWidget", "textBrowser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.from);
        std::unique_ptr<QWidget> window = makeWindow(c.window);
        runWithKeyboard(*window, [&] {
            // The file list shows the rows of the highlighted search.
            if (std::string(c.window) == "history")
                press(Qt::Key_Down);
            ASSERT_TRUE(tabTo(c.from)) << "Tab does not reach " << c.from;
            QWidget* from = QApplication::focusWidget();
            if (auto* table = qobject_cast<QTableWidget*>(from)) {
                ASSERT_GT(table->rowCount(), 1);
                table->setCurrentCell(0, 0);
                press(Qt::Key_Down);
                EXPECT_EQ(table->currentRow(), 1) << "the arrow keys move within the table";
            }
            auto* box = qobject_cast<QPlainTextEdit*>(from);
            if (box) {
                box->moveCursor(QTextCursor::End);
                type("x");
            }
            const QString text = box ? box->toPlainText() : QString();
            press(Qt::Key_Tab);
            EXPECT_EQ(focusName(), c.to);
            if (box) {
                EXPECT_EQ(box->toPlainText(), text);
                EXPECT_FALSE(box->toPlainText().contains('\t'));
            }
            press(Qt::Key_Tab, Qt::ShiftModifier);
            EXPECT_EQ(focusName(), c.from);
        });
    }
}

// Every widget that Tab reaches in these windows looks different while it has the focus.
TEST_F(Keyboard, TheFocusIsDrawnOnEveryWidgetTabReaches)
{
    for (const char* which : {"update", "search", "history", "create", "stop", "manager"}) {
        SCOPED_TRACE(which);
        std::unique_ptr<QWidget> window = makeWindow(which);
        runWithKeyboard(*window, [&] {
            QWidget* first = QApplication::focusWidget();
            QWidget* w = first;
            int reached = 0;
            do {
                const QImage focused = w->grab().toImage();
                press(Qt::Key_Tab);
                QWidget* next = QApplication::focusWidget();
                ASSERT_NE(next, w) << describe(w).toStdString() << " keeps the focus";
                // The style marks the default button with the focus's own outline, so that
                // button keeps its look while it stays the default; and it draws the focus of
                // a table or list on its current row, which an empty one has not.
                auto* button = qobject_cast<QPushButton*>(w);
                auto* view = qobject_cast<QAbstractItemView*>(w);
                const bool marksFocus = !(button && button->isDefault()) &&
                                        !(view && view->model()->rowCount() == 0);
                if (marksFocus) {
                    EXPECT_NE(focused, w->grab().toImage())
                        << describe(w).toStdString() << " shows no focus";
                }
                w = next;
                ++reached;
            } while (w != first && reached < 60);
            EXPECT_EQ(w, first) << "Tab does not come round";
        });
    }
}

TEST(KeyboardMenus, AltAndALetterOpensEachMenuWhoseTitleStaysItsWord)
{
    GuiAppDir app;
    MainWindow window;
    const struct {
        Qt::Key letter;
        const char* menu;
        const char* title;
    } cases[] = {{Qt::Key_F, "menuFile", "File"},
                 {Qt::Key_E, "menuEdit", "Edit"},
                 {Qt::Key_S, "menuSearch", "Search"},
                 {Qt::Key_I, "menuIndex", "Index"},
                 {Qt::Key_H, "menuHelp", "Help"}};
    runWithKeyboard(window, [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.menu);
            auto* menu = window.findChild<QMenu*>(c.menu);
            ASSERT_NE(menu, nullptr);
            QString shown = menu->title();
            shown.remove('&');
            EXPECT_EQ(shown, c.title);
            press(c.letter, Qt::AltModifier);
            EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == menu; }))
                << "Alt+" << c.title[0] << " opens no menu";
            press(Qt::Key_Escape);
            EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            // The offscreen platform hands the activation to the closed menu; a desktop gives
            // it back to the window.
            window.activateWindow();
            ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
            press(Qt::Key_Escape);   // leaves the menu bar
            EXPECT_EQ(focusName(), "tableWidget");
        }
    });
}

// The Stop button, then Enter in the stop choice, then Close: the update goes on to its end and
// every document is in the index.
TEST(KeyboardUpdate, EnterOnTheStopDialogContinuesToIndexingCompleteWithEveryDocument)
{
    constexpr int kFiles = 600;   // enough that the walk is caught long before its end
    GuiAppDir app;
    TempDir docs;
    addIndex("big", docs.path(), {makeTextTree(docs, "tree", kFiles)});
    UpdateStatusDialog dialog;
    QString stopFocus, filesAtStop;
    onNextModal([&](QWidget* progress) {
        if (!waitUntil([&] { return widgetText(progress, "labelIndexedFiles") != "0"; }, 60000))
            ADD_FAILURE() << "the walk did not begin";
        onNextModal([&](QWidget* stop) {
            EXPECT_EQ(stop->objectName(), "StopDialog");
            if (!waitForKeyboardIn(stop))
                ADD_FAILURE() << "the stop dialog never took the keyboard";
            stopFocus = focusName();
            filesAtStop = widgetText(progress, "labelIndexedFiles");
            press(Qt::Key_Return);
            if (stop->isVisible()) {
                ADD_FAILURE() << "Enter does not answer the stop dialog";
                clickButton(stop, "pushButton_3");
            }
        });
        if (!waitUntil([] { return focusName() == "pushButtonStop"; }))
            ADD_FAILURE() << "the progress dialog does not open on its Stop button";
        press(Qt::Key_Return);   // Stop: pauses and offers the choice
        if (!waitUntil([&] { return widgetText(progress, "pushButtonStop") == "Close"; }, 120000))
            ADD_FAILURE() << "no completion";
        regainKeyboard(progress);
        press(Qt::Key_Return);   // Close
        if (progress->isVisible()) {
            ADD_FAILURE() << "Enter does not close the finished update";
            clickButton(progress, "pushButtonStop");
        }
    });
    dialog.startUpdate("big");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    EXPECT_EQ(stopFocus, "pushButton_3");
    EXPECT_LT(filesAtStop.toInt(), kFiles) << "the walk was not caught before its end";
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing complete");
    EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), QString::number(kFiles));
    EXPECT_EQ(indexDocumentCount("big"), kFiles);
    EXPECT_EQ(CIndexManager::getInstance()->getStopState(), StateRunning);
}

// Down to beta, Tab to Delete, Space: beta goes. Nothing is highlighted afterwards and the
// focus is on the list, so Delete pressed again and Enter delete nothing more.
TEST_F(Keyboard, EnterAfterDeleteInTheIndexManagerDeletesNothingMore)
{
    addIndex("gamma", docs.path());
    IndexManagerDialog dialog;
    QStringList afterDelete, afterSecondDelete, recordAfterDelete;
    QString focusAfterDelete;
    bool closedByEnter = false;
    runWithKeyboard(dialog, [&] {
        press(Qt::Key_Down);
        ASSERT_EQ(dialog.ui->listWidget->currentItem()->text(), "beta");
        ASSERT_TRUE(tabTo("pushButtonDelete"));
        press(Qt::Key_Space);
        afterDelete = catalogueNames();
        focusAfterDelete = focusName();
        recordAfterDelete = tableRows(&dialog, "tableWidget");
        EXPECT_TRUE(dialog.ui->listWidget->selectedItems().isEmpty());
        ASSERT_TRUE(tabTo("pushButtonDelete"));
        press(Qt::Key_Space);
        afterSecondDelete = catalogueNames();
        press(Qt::Key_Return);   // Close
        closedByEnter = !dialog.isVisible();
    });
    EXPECT_EQ(afterDelete, QStringList({"alpha", "gamma"}));
    EXPECT_EQ(focusAfterDelete, "listWidget");
    EXPECT_TRUE(recordAfterDelete.isEmpty());
    EXPECT_EQ(afterSecondDelete, QStringList({"alpha", "gamma"}));
    EXPECT_TRUE(closedByEnter);
    EXPECT_EQ(catalogueNames(), QStringList({"alpha", "gamma"}));
    EXPECT_EQ(listTexts(&dialog, "listWidget"), QStringList({"alpha", "gamma"}));
    EXPECT_TRUE(isDirectory(docs.path() + "alpha"));
}

// The whole search by keys: tick the index, write "cat", AND from its button, "dog", Return.
TEST(KeyboardSearch, ReturnInTheQueryBoxRunsTheSearchAndTheOperatorButtonsWriteIntoIt)
{
    GuiAppDir app;
    IndexFixture fixture;
    fixture.makeIndex("docs", {{"a.txt", "cat"}, {"b.txt", "cat dog"}, {"c.txt", "dog"}});
    MainWindow window;
    QString query;
    bool stillOpen = true;
    runWithKeyboard(window, [&] {
        onNextModal([&](QWidget* dialog) {
            if (!waitUntil([&] { return focusName() == "textEdit"; }))
                ADD_FAILURE() << "the search dialog does not open in its query box";
            type("cat");
            ASSERT_TRUE(tabTo("QCheckBox docs", true));
            press(Qt::Key_Space);
            ASSERT_TRUE(tabTo("pushButtonAnd"));
            press(Qt::Key_Space);
            ASSERT_TRUE(tabTo("textEdit"));
            type("dog");
            query = qobject_cast<SearchDialog*>(dialog)->queryText();
            press(Qt::Key_Return);
            stillOpen = dialog->isVisible();
            if (stillOpen)
                qobject_cast<QDialog*>(dialog)->reject();
        });
        press(Qt::Key_S, Qt::AltModifier);
        press(Qt::Key_Return);   // the menu's first command: Search
        EXPECT_TRUE(allModalsAnswered());
    });
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(query, "cat AND dog");
    EXPECT_EQ(window.currentQueryText, "cat AND dog");
    const auto rows = tableTexts(window);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "b.txt");
}

// Name, Tab, location, Enter: the index is created and the update dialog follows; the folder
// chooser opens only when Browse is pressed (Space).
TEST(KeyboardCreate, EnterCreatesTheIndexAndBrowseOpensOnlyWhenPressed)
{
    GuiAppDir app;
    TempDir store;
    ScopedFileChooser chooser;
    chooser.directoryAnswers << QString::fromStdString(store.path() + "chosen");
    createDirectoryIfMissing(store.path() + "chosen");
    CreateIndexDialog dialog;
    QString followed;
    runWithKeyboard(dialog, [&] {
        type("notes");
        press(Qt::Key_Tab);
        type(QString::fromStdString(store.path()));
        onNextModal([&](QWidget* update) {
            followed = update->objectName();
            EXPECT_TRUE(waitForKeyboardIn(update));
            press(Qt::Key_Escape);
            if (update->isVisible()) {
                ADD_FAILURE() << "Escape does not close the update dialog";
                update->close();
            }
        });
        press(Qt::Key_Return);
    });
    EXPECT_EQ(followed, "UpdateIndexDialog");
    EXPECT_EQ(catalogueNames(), QStringList({"notes"}));
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("notes").location, store.path());
    EXPECT_EQ(chooser.directoryCalls, 0);

    CreateIndexDialog browsing;
    QString location;
    runWithKeyboard(browsing, [&] {
        ASSERT_TRUE(tabTo("pushButtonBrowse"));
        press(Qt::Key_Space);
        location = widgetText(&browsing, "lineEditLocation");
    });
    EXPECT_EQ(chooser.directoryCalls, 1);
    EXPECT_EQ(location.toStdString(), store.path() + "chosen");
}

TEST(KeyboardCopy, EnterInCopyToCopiesTheFiles)
{
    GuiAppDir app;
    TempDir docs, target;
    ScopedFileChooser chooser;
    CopyFileDialog dialog;
    dialog.setFiles({QString::fromStdString(docs.write("a.txt", "one")),
                     QString::fromStdString(docs.write("b.txt", "two"))});
    ModalWatch warnings;
    runWithKeyboard(dialog, [&] {
        type(QString::fromStdString(target.path()));
        press(Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(readBytes(target.path() + "a.txt"), "one");
    EXPECT_EQ(readBytes(target.path() + "b.txt"), "two");
    EXPECT_EQ(chooser.directoryCalls, 0);
    EXPECT_TRUE(warnings.seen.isEmpty());
}

// Down to a row and Enter opens its file, as a double-click does: once for a key held down;
// a desktop that refuses it is told, and Enter answers that box.
TEST(KeyboardResults, EnterOnAResultRowOpensItsFile)
{
    ShownMainWindow shown;
    TempDir docs;
    const QString first = QString::fromStdString(docs.write("first.txt", "1"));
    const QString second = QString::fromStdString(docs.write("Dir \u00dc/second.txt", "2"));
    shown.addRows({{"first.txt", "100%", first, "", "", "", ""},
                   {"second.txt", "50%", second, "", "", "", ""}});
    runWithKeyboard(*shown.window, [&] {
        ASSERT_TRUE(tabTo("tableWidget"));
        {
            UrlCatcher desktop;
            ModalWatch warnings;
            press(Qt::Key_Down);
            press(Qt::Key_Down);
            ASSERT_EQ(shown.table()->currentRow(), 1);
            press(Qt::Key_Return);
            pressRepeated(Qt::Key_Return, "\r");
            EXPECT_EQ(desktop.urls, QList<QUrl>({QUrl::fromLocalFile(second)}));
            press(Qt::Key_Up);
            press(Qt::Key_Enter);
            EXPECT_EQ(desktop.urls, QList<QUrl>({QUrl::fromLocalFile(second),
                                                 QUrl::fromLocalFile(first)}));
            EXPECT_TRUE(warnings.seen.isEmpty());
        }
        RefusingDesktop desktop;
        ModalSeen warning;
        onNextModal([&](QWidget* box) {
            warning = describeModal(box);
            EXPECT_TRUE(waitForKeyboardIn(box));
            press(Qt::Key_Return);
            if (box->isVisible()) {
                ADD_FAILURE() << "Enter does not answer the warning";
                box->close();
            }
        });
        press(Qt::Key_Return);
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(desktop.asked, QList<QUrl>({QUrl::fromLocalFile(first)}));
        EXPECT_EQ(warning.text, "The file " + first + " could not be opened!");
        regainKeyboard(shown.window.get());
        EXPECT_EQ(focusName(), "tableWidget");
    });
}

// Search History opens with the newest search current; Space highlights it and Enter brings its
// result list back, as Open does.
TEST_F(Keyboard, EnterOnAHistoryRowOpensThatSearch)
{
    MainWindow window;
    bool openedByEnter = false;
    runWithKeyboard(window, [&] {
        onNextModal([&](QWidget* dialog) {
            auto* search = qobject_cast<SearchDialog*>(dialog);
            ASSERT_TRUE(search);
            if (!waitUntil([&] { return focusName() == "tableWidget"; }))
                ADD_FAILURE() << "the history does not open in its table";
            EXPECT_TRUE(search->selectedHistoryId().isEmpty());
            press(Qt::Key_Return);   // nothing highlighted: nothing opens
            EXPECT_TRUE(dialog->isVisible());
            press(Qt::Key_Space);
            EXPECT_EQ(search->selectedHistoryId().toStdString(),
                      CHistory::getInstance()->getEntries()[0].id);
            press(Qt::Key_Return);
            openedByEnter = !dialog->isVisible() && search->openHistoryEntry;
            if (dialog->isVisible())
                search->reject();
        });
        press(Qt::Key_S, Qt::AltModifier);
        press(Qt::Key_Down);
        press(Qt::Key_Return);   // the menu's second command: Search History
        EXPECT_TRUE(allModalsAnswered());
    });
    EXPECT_TRUE(openedByEnter);
    EXPECT_EQ(window.currentQueryText, "dog");   // the newest
    const auto rows = tableTexts(window);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "a.txt");
    EXPECT_EQ(rows[1][0], "b.txt");
}
