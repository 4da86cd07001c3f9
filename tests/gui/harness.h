// Helpers of the interface tests: a program directory of their own, answers to modal dialogs
// and file choosers, a catcher for opened URLs, a desktop that refuses them, and waits that poll
// instead of sleeping.
#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "tests/support/testdir.h"

class QAbstractButton;
class QWidget;

// A temporary program directory for one test: data/ and help/ of the build linked in,
// getAppDir() pointing at it, and the catalogue, options and history loaded afresh from it
// (on entry and again on exit, so no test sees another's managers).
class GuiAppDir {
public:
    GuiAppDir();
    ~GuiAppDir();
    const std::string& path() const { return dir_.path(); }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::unique_ptr<AppDirScope> scope_;
};

// Runs `act` once on the next modal widget (dialog, message box, input dialog) that becomes
// active after this call, from inside that widget's own event loop. Fails the test when none
// appears within `timeoutMs`. Several calls queue: each waits for a widget other than the one
// active when it was made.
void onNextModal(std::function<void(QWidget*)> act, int timeoutMs = 10000);
// Whether every action queued by onNextModal has run.
bool allModalsAnswered();

// A button of `w` by object name, else by its text (without '&'); null when there is none.
QAbstractButton* findButton(QWidget* w, const QString& nameOrText);
// Clicks that button; fails the test when there is none.
void clickButton(QWidget* w, const QString& nameOrText);
// Sets the text of a QLineEdit, QPlainTextEdit or QTextEdit child of `w` by object name.
void setWidgetText(QWidget* w, const QString& objectName, const QString& text);
// The window title and the text of a message box (empty text for another widget).
struct ModalSeen {
    QString className;
    QString objectName;
    QString title;
    QString text;
};
ModalSeen describeModal(QWidget* w);
// Answers the next modal by recording what it shows into `seen` and clicking `button`.
void answerNextModal(const QString& button, ModalSeen* seen = nullptr, int timeoutMs = 10000);

// While alive, records every message box that appears with no onNextModal answer waiting for
// it, and closes it (reject), so a test can show that no message was given and never hangs.
class ModalWatch {
public:
    ModalWatch();
    ~ModalWatch();
    QList<ModalSeen> seen;

private:
    class QTimer* timer_;
};

// Replaces the file choosers while alive: each call takes the next queued answer ("" when none
// is left, as a cancelled chooser gives) and is counted.
class ScopedFileChooser {
public:
    ScopedFileChooser();
    ~ScopedFileChooser();
    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList directoryAnswers;
    int openCalls = 0;
    int saveCalls = 0;
    int directoryCalls = 0;
};

// Catches every URL handed to QDesktopServices::openUrl with the "file" scheme while alive.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url);
};

// While alive, the desktop refuses every URL it is handed (as a desktop with no handler does);
// each one is recorded.
class RefusingDesktop {
public:
    RefusingDesktop();
    ~RefusingDesktop();
    RefusingDesktop(const RefusingDesktop&) = delete;
    RefusingDesktop& operator=(const RefusingDesktop&) = delete;
    QList<QUrl> asked;
};

// The clipboard's text (clipboard mode).
QString clipboardText();
void setClipboardText(const QString& text);

// Processes events until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
