// The update progress and stop dialogs: their forms, the elapsed-time and percentage rules,
// the progress events, and pausing, stopping, continuing and closing a real update.
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "GUI/stopdialog.h"
#include "GUI/updatestatusdialog.h"
#include "core/indexcheck.h"
#include "core/indexdirectory.h"
#include "core/indexmanager.h"
#include "core/xmlfile.h"
#include "tests/gui/harness.h"
#include "tests/gui/indexdialogfixture.h"
#include "ui_stopdialog.h"
#include "ui_updatestatusdialog.h"

namespace {

// Builds one progress event; with only a type given it carries zero counts, an empty path and a
// finished outcome, so tests set just the fields that matter for each case.
UpdateItem event(int type, int64_t files = 0, int64_t bytes = 0, const std::string& path = "",
                 int outcome = OutcomeFinished)
{
    UpdateItem item;
    item.updateType = type;
    item.fileCount = files;
    item.byteCount = bytes;
    item.filePath = path;
    item.outcome = outcome;
    return item;
}

// Used both by the stop choices below and by the completion tests, so the text for a stop after
// saving is written only once.
const char kSavedText[] = "Indexing stopped; files read so far were saved";

// The stop dialog's buttons, the stop state each sets and the text that ends the update.
const struct {
    // Object name of the stop dialog button that the test clicks.
    const char* button;
    // Stop state the manager is expected to hold after that click; Continue is expected to put it
    // back to running.
    int state;
    // Status text the progress dialog is expected to show once the update it was stopping has
    // ended.
    const char* lastText;
} kStopChoices[] = {{"pushButtonStop", StateStopNow, "Indexing stopped"},
                    {"pushButtonStopAfterSave", StateStopAfterSave, kSavedText},
                    {"pushButton_3", StateRunning, "Indexing complete"}};

}  // namespace

// Hours are not wrapped at 24 and grow past two digits: 360000 s is 100 h, 0 min, 0 s, giving
// "100:00:00".
TEST(UpdateStatusRules, ElapsedTimeText)
{
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},     {1, "00:00:01"},     {59, "00:00:59"},     {60, "00:01:00"},
        {3599, "00:59:59"},  {3600, "01:00:00"},  {3661, "01:01:01"},   {86399, "23:59:59"},
        {360000, "100:00:00"},
    };
    // The seconds are streamed so a failing case names its own input.
    for (const auto& c : cases)
        EXPECT_EQ(elapsedTimeText(c.seconds), c.text) << c.seconds;
}

// Results are truncated, not rounded: 2 of 3 gives 66, not 67. The value -1 means the bar keeps
// its value. For INT64_MAX / 2 over INT64_MAX the ratio is just under one half because INT64_MAX
// is odd, so truncation gives 49.
TEST(UpdateStatusRules, ProgressPercent)
{
    const struct {
        int64_t files, total;
        int percent;
    } cases[] = {
        {3, 4, 75}, {1, 3, 33}, {2, 3, 66}, {0, 4, 0}, {4, 4, 100},
        {5, 4, -1},                                   // more found than counted: bar stays
        {1, 0, -1}, {0, 0, -1},                       // no total yet
        {INT64_MAX / 2, INT64_MAX, 49},               // no overflow in the product
        {-1, 4, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressPercent(c.files, c.total), c.percent) << c.files << "/" << c.total;
}

// Only the finished and the two stopped outcomes have texts of their own; every other value,
// including the no-location outcome and unknown numbers, reads as a failure.
TEST(UpdateStatusRules, CompletionText)
{
    const struct {
        int outcome;
        const char* text;
    } cases[] = {
        {OutcomeFinished, "Indexing complete"},
        {OutcomeStoppedNow, "Indexing stopped"},
        {OutcomeStoppedAfterSave, kSavedText},
        {OutcomeFailed, "Indexing failed"},
        {OutcomeNoLocation, "Indexing failed"},
        {-1, "Indexing failed"},   // an outcome this program does not know is no success
        {99, "Indexing failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(completionText(c.outcome), c.text) << c.outcome;
}

// The cases show the rule: the not-saved line appears when recordSaved is false, or when unsaved
// edits exist and recordWritten is false. It appears at most once. The no-location line comes
// first, joined to it by a newline.
TEST(UpdateStatusRules, CompletionWarning)
{
    const char kNoLocation[] = "The location of this index does not exist!";
    const char kNotSaved[] = "The index list could not be saved!";
    const std::string kBoth = std::string(kNoLocation) + "\n" + kNotSaved;
    const struct {
        int outcome;
        bool recordSaved, recordWritten;
        bool unsavedEdits;   // edits stored before the update that index.xml did not take
        std::string text;
    } cases[] = {
        {OutcomeFinished, true, true, false, ""},
        {OutcomeStoppedNow, true, true, false, ""},
        {OutcomeStoppedAfterSave, true, true, false, ""},
        {OutcomeFailed, true, false, false, ""},   // told by the status text alone
        {OutcomeNoLocation, true, false, false, kNoLocation},
        {OutcomeFinished, false, false, false, kNotSaved},
        {OutcomeStoppedNow, false, false, false, kNotSaved},
        {OutcomeStoppedAfterSave, false, false, false, kNotSaved},
        // The update's own save writes the edits too; once it fails or never comes, they are
        // lost, and that is said once.
        {OutcomeFinished, true, true, true, ""},
        {OutcomeStoppedNow, true, true, true, ""},
        {OutcomeFinished, false, false, true, kNotSaved},
        {OutcomeFailed, true, false, true, kNotSaved},
        {OutcomeNoLocation, true, false, true, kBoth},
    };
    for (const auto& c : cases) {
        // Counts and path do not matter here; only the outcome, the two record flags and the
        // unsaved-edits argument are varied.
        UpdateItem item = event(UpdateComplete, 1, 1, "", c.outcome);
        item.recordSaved = c.recordSaved;
        item.recordWritten = c.recordWritten;
        EXPECT_EQ(completionWarning(item, c.unsavedEdits).toStdString(), c.text)
            << c.outcome << " " << c.recordSaved << " " << c.unsavedEdits;
    }

    // A write the disk refused is said with the system's reason, before the list's own save.
    const std::string kFull =
        "The index could not be written: No space left on device. It keeps what was saved "
        "before this update.";
    // With writeFailure set, the system's reason is put into the sentence word for word.
    // OutcomeFailed alone would give an empty warning, as the table above shows.
    UpdateItem full = event(UpdateComplete, 1, 1, "", OutcomeFailed);
    full.writeFailure = "No space left on device";
    EXPECT_EQ(completionWarning(full, false).toStdString(), kFull);
    // Unsaved edits add the not-saved line after the write failure, separated by a newline.
    EXPECT_EQ(completionWarning(full, true).toStdString(), kFull + "\n" + kNotSaved);
}

// Equal minimum and maximum sizes fix the window at 637 by 272. The clock is already ticking at
// construction, and no update is running yet.
TEST(UpdateStatusDialog, BuildsItsFixedForm)
{
    GuiAppDir app;
    UpdateStatusDialog dialog;
    EXPECT_EQ(dialog.objectName(), "UpdateStatusDialog");
    EXPECT_EQ(dialog.windowTitle(), "Update");
    EXPECT_EQ(dialog.minimumSize(), QSize(637, 272));
    EXPECT_EQ(dialog.maximumSize(), QSize(637, 272));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    const struct {
        const char* name;
        const char* text;
    } labels[] = {
        {"labelFileName", ""},       {"label", "Total Files:"},     {"labelTotalFiles", "0"},
        {"label_2", "Indexed Files:"}, {"labelIndexedFiles", "0"}, {"label_3", "Total Size:"},
        {"lableTotalSize", "0"},     {"label_4", "Indexed Size:"},  {"lableIndexedSize", "0"},
        {"labelProgress", "Progress:"}, {"labelStatus", "Checking files..."},
        {"label_6", "Elapsed time:"}, {"labelTime", ""},            {"pushButtonStop", "Stop"},
    };
    // Widget names such as "lableTotalSize" are looked up exactly as the form spells them.
    for (const auto& l : labels)
        EXPECT_EQ(widgetText(&dialog, l.name), l.text) << l.name;
    // Plain text with word wrap lets a path with markup characters show literally and lets a long
    // path wrap inside the 601-pixel width.
    EXPECT_EQ(dialog.ui->labelFileName->geometry(), QRect(20, 130, 601, 41));
    EXPECT_TRUE(dialog.ui->labelFileName->wordWrap());
    EXPECT_EQ(dialog.ui->labelFileName->textFormat(), Qt::PlainText);
    // The bar and its label start hidden; ShowsEachKindOfEvent shows them appearing on
    // UpdateStarted.
    EXPECT_TRUE(dialog.ui->progressBar->isHidden());
    EXPECT_TRUE(dialog.ui->labelProgress->isHidden());
    EXPECT_EQ(dialog.ui->progressBar->value(), 0);
    // The clock ticks once per second, and elapsedSeconds starts from zero.
    EXPECT_TRUE(dialog.timer.isActive());
    EXPECT_EQ(dialog.timer.interval(), 1000);
    EXPECT_EQ(dialog.elapsedSeconds, 0);
    EXPECT_FALSE(dialog.updateRunning());
}

TEST(StopDialog, BuildsItsFormAndEachButtonSetsTheStopState)
{
    GuiAppDir app;
    {
        StopDialog dialog;
        EXPECT_EQ(dialog.objectName(), "StopDialog");
        EXPECT_EQ(dialog.windowTitle(), "Stop Indexing");
        EXPECT_EQ(dialog.size(), QSize(329, 233));
        // The Stop button's text ends in a space, and the test keeps it that way.
        EXPECT_EQ(widgetText(&dialog, "pushButtonStop"), "Stop ");
        EXPECT_EQ(widgetText(&dialog, "pushButtonStopAfterSave"), "Stop after saving updates");
        EXPECT_EQ(widgetText(&dialog, "pushButton_3"), "Continue");
        EXPECT_EQ(widgetText(&dialog, "label"),
                  "Click \"Stop\"  to stop indexing right now.\nClick  \"Stop after saving "
                  "updates\"  to stop \nafter saving indexing information.");
        EXPECT_EQ(dialog.ui->pushButtonStop->geometry(), QRect(60, 100, 201, 27));
    }
    // The stop state lives in the shared manager, which is how the stop dialog's choice reaches
    // the running update.
    CIndexManager* catalogue = CIndexManager::getInstance();
    // Each round first sets the state to paused, so the state read afterwards can only come from
    // the click. Every button, Continue included, ends exec with Accepted.
    for (const auto& c : kStopChoices) {
        catalogue->setStopState(StatePaused);
        StopDialog dialog;
        answerNextModal(c.button);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted) << c.button;
        EXPECT_EQ(catalogue->getStopState(), c.state) << c.button;
    }
    // Dismissed without a choice, by Escape or by its title bar: the update continues.
    for (bool byEscape : {true, false}) {
        catalogue->setStopState(StatePaused);
        StopDialog dialog;
        // The handler receives the stop dialog itself and dismisses it either with Escape or with
        // close(), the title-bar route.
        onNextModal([byEscape](QWidget* w) {
            if (byEscape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->close();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected) << byEscape;
        EXPECT_EQ(catalogue->getStopState(), StateRunning) << byEscape;
    }
}

// One dialog is fed a sequence of events, and the labels, bar and timer are checked after each
// one.
TEST(UpdateStatusDialog, ShowsEachKindOfEvent)
{
    GuiAppDir app;
    UpdateStatusDialog dialog;
    // Totals of 3 * 1024 * 1024 bytes display as "3.0 MB". totalFiles keeps 4 as the base for
    // percentages, while the status text and the hidden bar are unchanged.
    dialog.set_report(event(UpdateTotals, 4, 3 * 1024 * 1024));
    EXPECT_EQ(dialog.totalFiles, 4);
    EXPECT_EQ(widgetText(&dialog, "labelTotalFiles"), "4");
    EXPECT_EQ(widgetText(&dialog, "lableTotalSize"), "3.0 MB");
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Checking files...");
    EXPECT_TRUE(dialog.ui->progressBar->isHidden());

    // The start event shows the bar and changes the status, but its repeated totals are not
    // applied again.
    dialog.set_report(event(UpdateStarted, 4, 3 * 1024 * 1024));
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing file:");
    EXPECT_FALSE(dialog.ui->progressBar->isHidden());
    EXPECT_FALSE(dialog.ui->labelProgress->isHidden());
    EXPECT_EQ(widgetText(&dialog, "labelTotalFiles"), "4");   // the repeated totals change nothing

    // Three of four files gives 75 on the bar. 1000 bytes is shown as "1000 Bytes". The markup in
    // the path is shown as it is.
    dialog.set_report(event(UpdateFile, 3, 1000, "/docs/<b>a&b</b>.txt"));
    EXPECT_EQ(widgetText(&dialog, "labelFileName"), "/docs/<b>a&b</b>.txt");
    EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), "3");
    EXPECT_EQ(widgetText(&dialog, "lableIndexedSize"), "1000 Bytes");
    EXPECT_EQ(dialog.ui->progressBar->value(), 75);
    // Five of four makes progressPercent return -1, so the bar keeps 75 while the indexed count
    // still moves on to 5.
    dialog.set_report(event(UpdateFile, 5, 2000, "/docs/late.txt"));   // 125 %: the bar stays
    EXPECT_EQ(dialog.ui->progressBar->value(), 75);
    EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), "5");

    // A pause stops the clock but leaves every label as it was. The next file event restarts the
    // clock at the same one-second interval.
    dialog.set_report(event(UpdatePaused));
    EXPECT_FALSE(dialog.timer.isActive());
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing file:");
    EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), "5");
    dialog.set_report(event(UpdateFile, 6, 3000, "/docs/next.txt"));
    EXPECT_TRUE(dialog.timer.isActive());
    EXPECT_EQ(dialog.timer.interval(), 1000);

    // An unknown event type is ignored: the file name stays the one from the last file event.
    dialog.set_report(event(99, 1, 1, "/ignored"));
    EXPECT_EQ(widgetText(&dialog, "labelFileName"), "/docs/next.txt");

    // The default outcome is finished, which gives "Indexing complete". Completion turns Stop into
    // Close and stops the clock.
    dialog.set_report(event(UpdateComplete, 4, 3 * 1024 * 1024));
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing complete");
    EXPECT_EQ(widgetText(&dialog, "pushButtonStop"), "Close");
    EXPECT_FALSE(dialog.timer.isActive());

    // How the update ended decides the last text; the rest of the completion is the same.
    for (int outcome : {OutcomeStoppedNow, OutcomeStoppedAfterSave, OutcomeFailed}) {
        UpdateStatusDialog stopped;
        stopped.set_report(event(UpdateTotals, 4, 100));
        stopped.set_report(event(UpdateComplete, 4, 100, "", outcome));
        EXPECT_EQ(widgetText(&stopped, "labelStatus"), completionText(outcome)) << outcome;
        EXPECT_EQ(widgetText(&stopped, "pushButtonStop"), "Close");
        EXPECT_FALSE(stopped.timer.isActive());
        // The longest text is shown whole.
        const QLabel* status = stopped.ui->labelStatus;
        // The status label must be wide enough in pixels for each completion text in its current
        // font.
        EXPECT_LE(status->fontMetrics().horizontalAdvance(status->text()), status->width());
    }
}

TEST(UpdateStatusDialog, PercentagesAgainstEachTotal)
{
    GuiAppDir app;
    const struct {
        int64_t total, files;
        // The bar is set to 50 before the file event, so a -1 from progressPercent shows as 50.
        // This covers 5 of 4 and a total of 0.
        int bar;   // the bar stood at 50 before the file event
    } cases[] = {{4, 3, 75}, {3, 1, 33}, {4, 4, 100}, {4, 5, 50}, {0, 1, 50}};
    for (const auto& c : cases) {
        UpdateStatusDialog dialog;
        dialog.set_report(event(UpdateTotals, c.total));
        dialog.set_report(event(UpdateStarted, c.total));
        dialog.ui->progressBar->setValue(50);
        dialog.set_report(event(UpdateFile, c.files, 1, "/f"));
        EXPECT_EQ(dialog.ui->progressBar->value(), c.bar) << c.files << "/" << c.total;
    }
}

TEST(UpdateStatusDialog, CountsElapsedSecondsAndHoldsTheClockWhilePaused)
{
    GuiAppDir app;
    UpdateStatusDialog dialog;
    // The time label stays empty until the first tick.
    EXPECT_EQ(widgetText(&dialog, "labelTime"), "");
    // The first tick, within a five-second limit, shows one second.
    ASSERT_TRUE(waitUntil([&] { return !widgetText(&dialog, "labelTime").isEmpty(); }, 5000));
    EXPECT_EQ(widgetText(&dialog, "labelTime"), "00:00:01");

    dialog.set_report(event(UpdatePaused));
    const int atPause = dialog.elapsedSeconds;
    EXPECT_FALSE(dialog.timer.isActive());
    // With the timer stopped, processing pending events must not advance the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.elapsedSeconds, atPause);
    dialog.set_report(event(UpdateFile, 1, 1, "/f"));
    // The file event restarts the clock from where it paused, so the next value is exactly one
    // more than atPause.
    ASSERT_TRUE(waitUntil([&] { return dialog.elapsedSeconds == atPause + 1; }, 5000));

    // updateDisplay acts as a tick: it adds one before formatting, so 3660 becomes 3661 and shows
    // "01:01:01", just as the first tick from 0 shows "00:00:01".
    dialog.elapsedSeconds = 3660;
    dialog.updateDisplay();
    EXPECT_EQ(widgetText(&dialog, "labelTime"), "01:01:01");
    dialog.set_report(event(UpdateComplete));
    EXPECT_FALSE(dialog.timer.isActive());
}

namespace {

// An index over a generated tree large enough that a pause requested when the walk begins
// catches it long before its end.
class RealUpdate : public ::testing::Test {
protected:
    // With 600 files, a pause asked for at the first reported file still comes well before the
    // walk's end.
    static constexpr int kFiles = 600;

    void SetUp() override
    {
        // Builds the file tree under docs and registers the index "big" over it, so every test on
        // this fixture starts from an index no update has read.
        tree = makeTextTree(docs, "tree", kFiles);
        addIndex("big", docs.path(), {tree});
    }

    // Waits inside the progress dialog until the walk has reported its first file.
    static bool waitForWalk(QWidget* progress)
    {
        // The walk counts as started once the indexed-files label is no longer "0"; the wait is
        // limited to one minute.
        return waitUntil([&] { return widgetText(progress, "labelIndexedFiles") != "0"; }, 60000);
    }
    // Waits until the paused walk has said so (the clock stops at the pause report).
    static bool waitForPause(UpdateStatusDialog& dialog)
    {
        // The clock stops on the pause report, so an inactive timer is taken as the sign the
        // paused walk has said so.
        return waitUntil([&] { return !dialog.timer.isActive(); }, 60000);
    }
    static bool waitForCompletion(QWidget* progress)
    {
        // The button reading "Close" marks completion; the wait allows up to two minutes.
        return waitUntil([&] { return widgetText(progress, "pushButtonStop") == "Close"; },
                         120000);
    }

    GuiAppDir app;
    TempDir docs;
    std::string tree;
};

}  // namespace

// The outer handler runs inside the progress dialog's modal loop and presses Stop. The inner
// handler runs inside the stop dialog and makes the choice. startUpdate returns only after Close
// has ended the progress dialog.
TEST_F(RealUpdate, StopPausesTheWalkAndEachChoiceOfTheStopDialogActs)
{
    CIndexManager* catalogue = CIndexManager::getInstance();
    for (const auto& c : kStopChoices) {
        SCOPED_TRACE(c.button);
        UpdateStatusDialog dialog;
        // -1 stays if the inner handler never ran, which would fail the check for the paused
        // state.
        int stateWhileOffered = -1;
        QString filesAtPause;
        onNextModal([&](QWidget* progress) {
            if (!waitForWalk(progress))
                ADD_FAILURE() << "the walk did not begin";
            onNextModal([&](QWidget* stop) {
                // Read as soon as the stop dialog is up, this should already be paused: pressing
                // Stop pauses the walk before the choice is offered.
                stateWhileOffered = catalogue->getStopState();
                if (!waitForPause(dialog))
                    ADD_FAILURE() << "the walk did not pause";
                filesAtPause = widgetText(progress, "labelIndexedFiles");
                EXPECT_EQ(stop->objectName(), "StopDialog");
                // While the choice is being offered, the progress dialog has not finished and
                // still offers Stop.
                EXPECT_EQ(widgetText(progress, "pushButtonStop"), "Stop");
                clickButton(stop, c.button);
            });
            clickButton(progress, "pushButtonStop");
            if (!waitForCompletion(progress))
                ADD_FAILURE() << "no completion";
            // The second click hits the same button, which now reads Close and ends startUpdate.
            clickButton(progress, "pushButtonStop");   // now "Close"
        });
        dialog.startUpdate("big");
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(stateWhileOffered, StatePaused);
        EXPECT_FALSE(dialog.updateRunning());
        // Each round needs the update thread gone before the next dialog starts an update on the
        // same index.
        EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
        EXPECT_EQ(widgetText(&dialog, "labelStatus"), c.lastText);
        // A count between zero and kFiles proves the pause caught the walk in the middle.
        const int atPause = filesAtPause.toInt();
        EXPECT_GT(atPause, 0);
        EXPECT_LT(atPause, kFiles) << "the walk was not caught before its end";
        const int documents = indexDocumentCount("big");
        // Stopping at once discards the walk's work. Stopping after saving keeps only part of it.
        // Continue indexes all 600 files and fills the bar.
        if (c.state == StateStopNow) {
            EXPECT_EQ(catalogue->getStopState(), StateStopNow);
            EXPECT_EQ(documents, 0);   // the walk's additions are abandoned
            EXPECT_LT(widgetText(&dialog, "labelIndexedFiles").toInt(), kFiles);
        } else if (c.state == StateStopAfterSave) {
            EXPECT_EQ(catalogue->getStopState(), StateStopAfterSave);
            EXPECT_GT(documents, 0);
            EXPECT_LT(documents, kFiles);
        } else {
            EXPECT_EQ(documents, kFiles);
            EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), QString::number(kFiles));
            EXPECT_EQ(dialog.ui->progressBar->value(), 100);
        }
        // A rolled-back update leaves "Last updated" as the last finished update set it.
        if (c.state != StateStopNow) {
            // The earlier rounds' completions already gave "big" a last-updated value; after every
            // round but the immediate stop, that value must still be set.
            EXPECT_FALSE(CIndexManager::getInstance()->getIndexRecord("big").updated.empty());
        }
    }
}

TEST_F(RealUpdate, StopDialogDismissedWithoutAChoiceLetsTheUpdateGoOnToItsEnd)
{
    CIndexManager* catalogue = CIndexManager::getInstance();
    for (bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "title bar");
        // Each way on an index of its own that no update has read yet.
        const std::string name = byEscape ? "big" : "second";
        if (!byEscape)
            addIndex(name, docs.path(), {makeTextTree(docs, "tree2", kFiles)});
        UpdateStatusDialog dialog;
        int stateAfterDismissal = -1;
        QString filesAtPause;
        onNextModal([&](QWidget* progress) {
            if (!waitForWalk(progress))
                ADD_FAILURE() << "the walk did not begin";
            onNextModal([&](QWidget* stop) {
                if (!waitForPause(dialog))
                    ADD_FAILURE() << "the walk did not pause";
                filesAtPause = widgetText(progress, "labelIndexedFiles");
                if (byEscape)
                    QTest::keyClick(stop, Qt::Key_Escape);
                else
                    stop->close();
            });
            clickButton(progress, "pushButtonStop");
            // This is read after clickButton returns, once the stop dialog has been dismissed, and
            // is expected to be running again.
            stateAfterDismissal = catalogue->getStopState();
            // Nothing more is asked of the user: the update ends by itself.
            if (!waitForCompletion(progress))
                ADD_FAILURE() << "the update did not go on to its end";
            clickButton(progress, "pushButtonStop");
        });
        dialog.startUpdate(name);
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(stateAfterDismissal, StateRunning);
        // Confirms the dismissal happened mid-walk, so the full count afterwards shows the walk
        // resumed rather than having already finished.
        EXPECT_LT(filesAtPause.toInt(), kFiles) << "the walk was not caught before its end";
        EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing complete");
        EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), QString::number(kFiles));
        EXPECT_EQ(indexDocumentCount(name), kFiles);
        EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    }
}

TEST_F(RealUpdate, ClosingTheProgressDialogEarlyActsAsStopAndWaitsForTheThread)
{
    CIndexManager* catalogue = CIndexManager::getInstance();
    UpdateStatusDialog dialog;
    bool closedEarly = false;
    onNextModal([&](QWidget* progress) {
        if (!waitForWalk(progress))
            ADD_FAILURE() << "the walk did not begin";
        // Escape offers the stop dialog; Continue keeps the dialog open and the walk running.
        ModalSeen seen;
        answerNextModal("pushButton_3", &seen);
        // Escape on the progress dialog is expected to open the stop dialog, just as the Stop
        // button does.
        QTest::keyClick(progress, Qt::Key_Escape);
        EXPECT_EQ(seen.objectName, "StopDialog");
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(catalogue->getStopState(), StateRunning);

        // The stop dialog closed without a choice: the progress dialog stays, running.
        onNextModal([&](QWidget* stop) { stop->close(); });
        // The title bar's close is also expected to offer the stop dialog; closing that dialog
        // without a choice leaves the progress dialog open and the state running.
        progress->close();
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(catalogue->getStopState(), StateRunning);

        // The title bar's close with "Stop after saving": the dialog closes by itself once
        // the thread has finished.
        answerNextModal("pushButtonStopAfterSave");
        progress->close();
        // This would be true only if the window vanished while the thread was still running, which
        // the test forbids.
        closedEarly = !progress->isVisible() && dialog.updateRunning();
    });
    dialog.startUpdate("big");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_FALSE(closedEarly) << "the dialog closed before its thread finished";
    EXPECT_FALSE(dialog.updateRunning());
    // No Close is clicked in this test: the dialog is expected to close itself once the thread
    // ends.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), kSavedText);
    const int documents = indexDocumentCount("big");
    EXPECT_GT(documents, 0);
    EXPECT_LT(documents, kFiles);
    EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
}

TEST_F(RealUpdate, StopPressedAsSoonAsTheWindowShowsIsKept)
{
    // The Stop button pressed at once, before the update has reported anything or just after,
    // and "Stop" chosen: the update stops, nothing it read is stored, and the window says so.
    CIndexManager* catalogue = CIndexManager::getInstance();
    UpdateStatusDialog dialog;
    onNextModal([&](QWidget* progress) {
        // The answer is queued before the click, so the stop dialog is answered as soon as it
        // appears.
        answerNextModal("pushButtonStop");
        clickButton(progress, "pushButtonStop");
        if (!waitForCompletion(progress))
            ADD_FAILURE() << "no completion";
        clickButton(progress, "pushButtonStop");
    });
    dialog.startUpdate("big");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(catalogue->getStopState(), StateStopNow);
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing stopped");
    EXPECT_EQ(indexDocumentCount("big"), 0);
    EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
}

TEST_F(RealUpdate, AStopLeftFromAnEarlierUpdateDoesNotStopTheNext)
{
    // The dialog makes the state "running" itself before the thread starts.
    CIndexManager::getInstance()->setStopState(StateStopNow);
    UpdateStatusDialog dialog;
    onNextModal([&](QWidget* progress) {
        if (!waitForCompletion(progress))
            ADD_FAILURE() << "no completion";
        clickButton(progress, "pushButtonStop");
    });
    dialog.startUpdate("big");
    EXPECT_TRUE(allModalsAnswered());
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing complete");
    // All 600 files are expected to be stored, so the update ran to its end despite the leftover
    // stop.
    EXPECT_EQ(indexDocumentCount("big"), kFiles);
    EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
}

TEST_F(RealUpdate, AfterCompletionEscapeAndCloseEndTheDialog)
{
    for (bool byEscape : {true, false}) {
        UpdateStatusDialog dialog;
        onNextModal([&](QWidget* progress) {
            if (!waitForCompletion(progress))
                ADD_FAILURE() << "no completion";
            // Escape ends the finished dialog as rejected, while the button found by its Close
            // text accepts it.
            if (byEscape)
                QTest::keyClick(progress, Qt::Key_Escape);
            else
                clickButton(progress, "Close");
        });
        dialog.startUpdate("big");
        EXPECT_TRUE(allModalsAnswered());
        EXPECT_EQ(dialog.result(), byEscape ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    }
    // After two full updates over the same files, the index holds 600 documents, no more.
    EXPECT_EQ(indexDocumentCount("big"), kFiles);
}

TEST(UpdateStatusDialog, AnUpdateWhoseRecordCannotBeSavedWarnsAndOneThatIsSavedDoesNot)
{
    GuiAppDir app;
    TempDir docs;
    addIndex("small", docs.path(), {makeTextTree(docs, "tree", 3)});
    // A folder in the way of the save's temporary file: "index.xml" cannot be written.
    const std::string blocker = app.path() + "index.xml" + kXmlTempSuffix;
    ASSERT_EQ(::mkdir(blocker.c_str(), 0755), 0);
    {
        UpdateStatusDialog dialog;
        // The update itself succeeds, so the status reads complete, and the only warning is that
        // the list was not saved.
        expectUpdateEndsWithOneWarning(dialog, "small", "Indexing complete",
                                       "The index list could not be saved!");
        EXPECT_EQ(widgetText(&dialog, "labelIndexedFiles"), "3");
        EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    }
    // With the blocker removed, the next update ends with no warnings at all.
    ASSERT_EQ(::rmdir(blocker.c_str()), 0);
    UpdateStatusDialog dialog;
    EXPECT_TRUE(updateInProgressDialog(dialog, "small").isEmpty());
    EXPECT_EQ(widgetText(&dialog, "labelStatus"), "Indexing complete");
    EXPECT_TRUE(widgetText(&dialog, "labelFileName").endsWith(".txt"));
    EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    // A separate manager instance, not the shared one, is asked for the record, and it must report
    // three indexed files.
    EXPECT_EQ(CIndexManager().getIndexRecord("small").file_indexed, 3);
}

// The disk refuses a write in the middle of the update: the window says the update failed and
// why, in the system's words, and the index keeps its last commit.
TEST(UpdateStatusDialog, AWriteTheDiskRefusesEndsTheUpdateAsFailedWithTheSystemsReason)
{
    GuiAppDir app;
    TempDir docs;
    addIndex("small", docs.path(), {makeTextTree(docs, "tree", 20)});
    const std::string dir = docs.path() + "small";
    // Arms an injected failure that returns ENOSPC; the call with zeros below disarms it before
    // the index is examined.
    CheckedFSDirectory::failOperationForTesting(3, ENOSPC);
    {
        UpdateStatusDialog dialog;
        expectUpdateEndsWithOneWarning(
            dialog, "small", "Indexing failed",
            "The index could not be written: No space left on device. It keeps what was saved "
            "before this update.");
        EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    }
    CheckedFSDirectory::failOperationForTesting(0, 0);
    // After the refused write, the index directory must still pass its check, hold no documents
    // and have no last-updated value.
    EXPECT_TRUE(IndexCheck::checkDirectory(dir).intact());
    EXPECT_EQ(0, indexDocumentCount("small"));
    EXPECT_EQ(CIndexManager::getInstance()->getIndexRecord("small").updated, "");

    // With the failure disarmed, a second update indexes all 20 files and reports no warning.
    UpdateStatusDialog again;
    EXPECT_TRUE(updateInProgressDialog(again, "small").isEmpty());
    EXPECT_EQ(widgetText(&again, "labelStatus"), "Indexing complete");
    EXPECT_TRUE(waitUntilDestroyed(again.updateThread));
    EXPECT_EQ(20, indexDocumentCount("small"));
}

TEST(UpdateStatusDialog, AnEmptyIndexNameReportsNothingAndClosesOnceItsThreadEnded)
{
    GuiAppDir app;
    for (const char* how : {"title bar", "Stop"}) {
        UpdateStatusDialog dialog;
        QString status, files, button;
        onNextModal([&](QWidget* progress) {
            // Without an index name the thread ends by itself; the handler waits for that before
            // reading the labels.
            if (!waitUntil([&] { return !dialog.updateRunning(); }))
                ADD_FAILURE() << "the thread did not end";
            status = widgetText(progress, "labelStatus");
            files = widgetText(progress, "labelTotalFiles");
            button = widgetText(progress, "pushButtonStop");
            // One round ends with the Stop button and the other with the title bar's close; either
            // must end the dialog once the thread has ended.
            if (std::string(how) == "Stop")
                clickButton(progress, "pushButtonStop");
            else
                progress->close();
        });
        dialog.startUpdate("");
        EXPECT_TRUE(allModalsAnswered()) << how;
        // Nothing was reported, so the dialog still shows its initial texts and its Stop button.
        EXPECT_EQ(status, "Checking files...");
        EXPECT_EQ(files, "0");
        EXPECT_EQ(button, "Stop");
        EXPECT_TRUE(waitUntilDestroyed(dialog.updateThread));
    }
}
