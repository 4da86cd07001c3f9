// The interface tests' own helpers: modal answers, file choosers, URL catcher.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "GUI/filechooser.h"
#include "tests/gui/harness.h"

// Answers are used in the order they were queued: the first goes to the message box, whose title
// and text are recorded in seen; the second is a callback that types into the input dialog's line
// edit before pressing OK, so getText returns the typed text and sets ok.
TEST(Harness, AnswersMessageBoxesAndInputDialogs)
{
    ModalSeen seen;
    answerNextModal("OK", &seen);
    QMessageBox::warning(nullptr, "Warning", "No File selected");
    EXPECT_EQ(seen.title, "Warning");
    EXPECT_EQ(seen.text, "No File selected");

    onNextModal([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>()->setText("needle");
        clickButton(dialog, "OK");
    });
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, "Title", "Label", QLineEdit::Normal,
                                               "preset", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "needle");
    // No queued answer may be left over once both dialogs have been answered.
    EXPECT_TRUE(allModalsAnswered());
}

TEST(Harness, AnswersAMessageBoxOpenedOverADialog)
{
    QDialog dialog;
    dialog.setObjectName("Outer");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    (new QVBoxLayout(&dialog))->addWidget(buttons);

    ModalSeen inner;
    QString outerName;
    // The callback runs while the outer dialog's exec loop is still open and queues a second
    // answer from inside it. The inner message box is answered first. The outer OK then accepts
    // through the connected accepted signal, so exec returns Accepted.
    onNextModal([&](QWidget* w) {
        outerName = w->objectName();
        answerNextModal("OK", &inner);
        QMessageBox::information(w, "Inner", "inner text");
        clickButton(w, "OK");
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(outerName, "Outer");
    EXPECT_EQ(inner.text, "inner text");
    EXPECT_TRUE(allModalsAnswered());
}

TEST(Harness, FileChoosersTakeQueuedAnswersAndUrlsAreCaught)
{
    {
        ScopedFileChooser chooser;
        chooser.openAnswers << "/tmp/a.xml";
        EXPECT_EQ(fileChooser().openFileName(nullptr, {}, {}, {}), "/tmp/a.xml");
        // One queued answer serves one call. The second call finds the queue empty and gets an
        // empty name, yet openCalls counts both calls.
        EXPECT_EQ(fileChooser().openFileName(nullptr, {}, {}, {}), "");
        EXPECT_EQ(chooser.openCalls, 2);
    }
    // The URL is caught rather than opened, and the space in the path survives the round trip
    // through QUrl.
    UrlCatcher catcher;
    QDesktopServices::openUrl(QUrl::fromLocalFile("/tmp/some file.pdf"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), "/tmp/some file.pdf");
}

TEST(Harness, ModalWatchRecordsAndClosesUnansweredMessageBoxesOnly)
{
    // With nothing queued, the watch closes each message box that appears and records what it
    // showed.
    ModalWatch watch;
    QMessageBox::warning(nullptr, "Warning", "unexpected");  // returns once the watch closed it
    ASSERT_EQ(watch.seen.size(), 1);
    EXPECT_EQ(watch.seen[0].text, "unexpected");

    // A queued answer takes precedence over the watch.
    ModalSeen answered;
    answerNextModal("OK", &answered);
    EXPECT_EQ(QMessageBox::information(nullptr, "Info", "expected"), QMessageBox::Ok);
    EXPECT_EQ(answered.text, "expected");
    // The count stays at one, so the box answered from the queue was never recorded by the watch.
    EXPECT_EQ(watch.seen.size(), 1);
}
