// Helpers of the interface tests.
#include "tests/gui/harness.h"

#include <deque>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "GUI/desktopopener.h"
#include "GUI/filechooser.h"
#include "core/history.h"
#include "core/indexmanager.h"
#include "core/optionmanager.h"

namespace {

// Resets the catalogue, options and history singletons. GuiAppDir calls it once the scope points
// at the temporary directory and again before that scope is dropped, so the managers each test
// uses belong to its own directory.
void reloadManagers()
{
    CIndexManager::resetForTesting();
    COptionManager::resetForTesting();
    CHistory::resetForTesting();
}

// One queued answer: the action, the widget it must not be given, and the deadline in milliseconds
// since the epoch after which it is dropped as a failure.
struct PendingModal {
    std::function<void(QWidget*)> act;
    QWidget* before;   // the modal widget active when the answer was queued
    qint64 deadline;
};

// A function-local static, so onNextModal, pollModals, allModalsAnswered and ModalWatch's timer
// all share one queue, created on first use.
std::deque<PendingModal>& pendingModals()
{
    static std::deque<PendingModal> queue;
    return queue;
}

// Declared ahead because pollModals stops this timer and the timer is connected to pollModals.
QTimer* modalTimer();

// The widget a user would answer now: the active modal widget, or a visible message box or
// input dialog that is not modal to the application.
QWidget* currentModal()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QDialog*>(w) && w->isModal())
            return w;
    return nullptr;
}

// Runs every 10 ms from the timer, and so also inside a dialog's own nested event loop. Each tick
// serves only the front of the queue, and the timer stops once the queue is empty.
void pollModals()
{
    auto& queue = pendingModals();
    if (queue.empty()) {
        modalTimer()->stop();
        return;
    }
    PendingModal& next = queue.front();
    QWidget* w = currentModal();
    // A widget counts only if it differs from the one recorded when the answer was queued. A box
    // already open at that time is not answered by it.
    if (w && w != next.before && w->isVisible()) {
        auto act = std::move(next.act);
        // The entry is removed before act runs, because act may open another modal whose loop
        // calls this function again. That call must not find this entry still waiting.
        queue.pop_front();
        // Later answers wait for a widget other than this one.
        for (auto& p : queue)
            if (p.before == nullptr || p.before == next.before)
                p.before = w;
        // Example: two answers queued while no dialog is open both hold before = null. The first
        // takes dialog A and sets the second's before to A, so the second waits for a later
        // widget, such as a box that A opens.
        act(w);
        return;
    }
    // The deadline is checked only while no fitting widget is showing. The expired entry is
    // dropped so that later answers can still run.
    if (QDateTime::currentMSecsSinceEpoch() > next.deadline) {
        queue.pop_front();
        ADD_FAILURE() << "no modal dialog appeared in time";
    }
}

QTimer* modalTimer()
{
    // Created once and parented to the application object, which deletes it.
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, pollModals);
        return t;
    }();
    return timer;
}

// An empty string when no answer is left, as a cancelled chooser gives.
QString pop(QStringList& answers)
{
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

}  // namespace

// The path is joined to "data" and "help" with no separator, so it is taken to end with one. A
// failed link only adds a failure, and construction goes on.
GuiAppDir::GuiAppDir()
{
    const std::string build = QUILLORN_BUILD_DIR;
    for (const char* sub : {"data", "help"}) {
        const std::string target = build + "/" + sub;
        const std::string link = dir_.path() + sub;
        if (symlink(target.c_str(), link.c_str()) != 0)
            ADD_FAILURE() << "cannot link " << link;
    }
    // The scope is set before the managers reload, so they load from the temporary directory.
    scope_ = std::make_unique<AppDirScope>(dir_.path());
    reloadManagers();
}

GuiAppDir::~GuiAppDir()
{
    reloadManagers();
    scope_.reset();
}

void onNextModal(std::function<void(QWidget*)> act, int timeoutMs)
{
    // Only the first of several queued answers records the widget active now. Later ones get null,
    // and pollModals fills that in when the answer ahead of them runs.
    QWidget* before = pendingModals().empty() ? currentModal() : nullptr;
    pendingModals().push_back(
        {std::move(act), before, QDateTime::currentMSecsSinceEpoch() + timeoutMs});
    modalTimer()->start();
}

bool allModalsAnswered()
{
    return pendingModals().empty();
}

QAbstractButton* findButton(QWidget* w, const QString& nameOrText)
{
    if (!w)
        return nullptr;
    // The object name is tried first. Then the text is compared with every '&' removed, so a
    // button labelled "&Yes" matches "Yes".
    if (auto* b = w->findChild<QAbstractButton*>(nameOrText))
        return b;
    for (auto* b : w->findChildren<QAbstractButton*>()) {
        QString text = b->text();
        text.remove('&');
        if (text == nameOrText)
            return b;
    }
    return nullptr;
}

void clickButton(QWidget* w, const QString& nameOrText)
{
    QAbstractButton* b = findButton(w, nameOrText);
    if (!b) {
        ADD_FAILURE() << "no button " << nameOrText.toStdString() << " in "
                      << (w ? w->objectName().toStdString() : std::string("(none)"));
        return;
    }
    b->click();
}

void setWidgetText(QWidget* w, const QString& objectName, const QString& text)
{
    // A null w or a missing child falls through to the failure.
    QWidget* child = w ? w->findChild<QWidget*>(objectName) : nullptr;
    if (auto* e = qobject_cast<QLineEdit*>(child))
        e->setText(text);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(child))
        e->setPlainText(text);
    else if (auto* e = qobject_cast<QTextEdit*>(child))
        e->setPlainText(text);
    else
        ADD_FAILURE() << "no text field " << objectName.toStdString();
}

ModalSeen describeModal(QWidget* w)
{
    ModalSeen seen;
    // A null widget gives every field empty. Only a QMessageBox fills in the text.
    if (!w)
        return seen;
    seen.className = w->metaObject()->className();
    seen.objectName = w->objectName();
    seen.title = w->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(w))
        seen.text = box->text();
    return seen;
}

void answerNextModal(const QString& button, ModalSeen* seen, int timeoutMs)
{
    // The lambda keeps the `seen` pointer, so what it points to must live until the answer has
    // run.
    onNextModal(
        [button, seen](QWidget* w) {
            if (seen)
                *seen = describeModal(w);
            clickButton(w, button);
        },
        timeoutMs);
}

// The timer has no parent and is deleted by the destructor. It polls every 10 ms.
ModalWatch::ModalWatch() : timer_(new QTimer)
{
    timer_->setInterval(10);
    QObject::connect(timer_, &QTimer::timeout, [this] {
        // It stands aside while any onNextModal answer waits, so queued answers get their boxes.
        if (!pendingModals().empty())
            return;
        QWidget* w = currentModal();
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible())
            return;
        seen.append(describeModal(box));
        // reject closes the box as Escape would, ending its loop without pressing any of its
        // buttons.
        box->reject();
    });
    timer_->start();
}

ModalWatch::~ModalWatch()
{
    delete timer_;
}

ScopedFileChooser::ScopedFileChooser()
{
    // The shared chooser's functions now call lambdas that capture this object, so it must outlive
    // every call. The destructor puts the defaults back.
    FileChooser& c = fileChooser();
    c.openFileName = [this](QWidget*, const QString&, const QString&, const QString&) {
        ++openCalls;
        return pop(openAnswers);
    };
    c.saveFileName = [this](QWidget*, const QString&, const QString&, const QString&) {
        ++saveCalls;
        return pop(saveAnswers);
    };
    c.existingDirectory = [this](QWidget*, const QString&, const QString&) {
        ++directoryCalls;
        return pop(directoryAnswers);
    };
}

ScopedFileChooser::~ScopedFileChooser()
{
    resetFileChooser();
}

UrlCatcher::UrlCatcher()
{
    // The handler is named by slot name, so `handle` must stay a slot.
    QDesktopServices::setUrlHandler("file", this, "handle");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler("file");
}

void UrlCatcher::handle(const QUrl& url)
{
    urls.append(url);
}

RefusingDesktop::RefusingDesktop()
{
    // Returning false reports the URL as not opened.
    desktopOpener() = [this](const QUrl& url) {
        asked << url;
        return false;
    };
}

RefusingDesktop::~RefusingDesktop()
{
    resetDesktopOpener();
}

QString clipboardText()
{
    return QApplication::clipboard()->text(QClipboard::Clipboard);
}

void setClipboardText(const QString& text)
{
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Events are processed while waiting, so timers such as modalTimer keep running.
    return QTest::qWaitFor(done, timeoutMs);
}
