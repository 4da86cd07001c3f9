// The Return and Enter handler of tables and one-line text boxes, and the focus frame.
#include "GUI/keyboard.h"

#include <utility>

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

class EnterKeyFilter : public QObject {
public:
    EnterKeyFilter(QWidget* widget, std::function<void()> action)
        : QObject(widget), action_(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        // Holding the key down would open the same file or search over and over.
        if (!key->isAutoRepeat())
            action_();
        return true;
    }

private:
    std::function<void()> action_;
};

// Showing a window clears its mark of a keyboard focus change; the mark is set again once the
// window is shown.
class FocusFrameOnShow : public QObject {
public:
    explicit FocusFrameOnShow(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show)
            window_->setAttribute(Qt::WA_KeyboardFocusChange);
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
};

}  // namespace

void runOnEnter(QWidget* widget, std::function<void()> action)
{
    widget->installEventFilter(new EnterKeyFilter(widget, std::move(action)));
}

void showFocusFromTheStart(QWidget* window)
{
    window->installEventFilter(new FocusFrameOnShow(window));
}
