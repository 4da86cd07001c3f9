// A driver for the real program, for the tests that must see it as it starts from a shell, a
// launcher or a pipe. Loaded into the program with LD_PRELOAD, it waits for the main window,
// then works through the steps that QUILLORN_DRIVER_STEPS lists (one a line) with the window's
// own actions and dialogs, found by object name only, and writes what it sees, a line at a
// time, to the file QUILLORN_DRIVER_OUT. At the end it closes the main window, so the program
// ends as its user ends it. It calls nothing of the program but Qt's objects.
//
// Steps, fields separated by tabs:
//   update <index>           Update Index, Start, wait for the end, Close:
//                            "update <status> <indexed files>"
//   search <index> <query>   Search with only that index ticked: "search <query> <rows>", then
//                            "row <cell>..." for each row of the result table
//   fds                      "fd <n> <target>" for descriptors 0, 1 and 2
//   numbers                  "numbers <LC_CTYPE> <LC_NUMERIC> <1.5 printed> <"0.25" read>"
// Every message box met on the way is answered with its default button: "message <text>".
// A step that does not end within two minutes writes "timeout <step>" and ends the process.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

constexpr int kTickMs = 20;
constexpr qint64 kStepLimitMs = 120000;

// The shown top-level widget of that object name, or null.
QWidget* shown(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

// Calls a slot from the event loop rather than from the tick, so that a modal dialog it opens
// runs its own loop without holding up the next tick.
void later(QObject* object, const char* slot)
{
    QMetaObject::invokeMethod(object, slot, Qt::QueuedConnection);
}

QString textOf(QWidget* parent, const char* name)
{
    if (auto* label = parent->findChild<QLabel*>(name))
        return label->text();
    if (auto* button = parent->findChild<QAbstractButton*>(name))
        return button->text();
    return QString();
}

// Where a descriptor leads ("/dev/null", "socket:[...]"), or "closed".
QString descriptorTarget(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n < 0 ? QStringLiteral("closed") : QString::fromUtf8(target, int(n));
}

class Driver : public QObject {
public:
    explicit Driver(QObject* parent) : QObject(parent)
    {
        out_ = std::fopen(qgetenv("QUILLORN_DRIVER_OUT").constData(), "w");
        const QStringList lines =
            QString::fromUtf8(qgetenv("QUILLORN_DRIVER_STEPS")).split('\n', Qt::SkipEmptyParts);
        // The window first; each step then starts from the window with no dialog open.
        actions_.push_back({"start", [] { return idle(); }});
        for (const QString& line : lines)
            addStep(line.split('\t'));
        actions_.push_back({"end", [this] {
                                write({"done"});
                                later(shown("MainWindow"), "close");
                                return true;
                            }});
        connect(&timer_, &QTimer::timeout, this, &Driver::tick);
        timer_.start(kTickMs);
        since_.start();
    }

private:
    struct Action {
        QString step;
        std::function<bool()> act;   // true once done
    };

    static bool idle() { return shown("MainWindow") && !QApplication::activeModalWidget(); }

    void write(const QStringList& fields)
    {
        if (!out_)
            return;
        std::fputs(fields.join('\t').toUtf8().constData(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }

    void add(const QString& step, std::function<bool()> act)
    {
        actions_.push_back({step, std::move(act)});
    }

    void addStep(const QStringList& f)
    {
        const QString step = f.join(' ');
        const QString kind = f.value(0);
        if (kind == "update")
            addUpdate(step, f.value(1));
        else if (kind == "search")
            addSearch(step, f.value(1), f.value(2));
        else if (kind == "fds")
            add(step, [this] {
                for (int fd = 0; fd <= 2; ++fd)
                    write({"fd", QString::number(fd), descriptorTarget(fd)});
                return true;
            });
        else if (kind == "numbers")
            add(step, [this] {
                char printed[32];
                std::snprintf(printed, sizeof printed, "%.1f", 1.5);
                const double read = std::strtod("0.25", nullptr);
                write({"numbers", std::setlocale(LC_CTYPE, nullptr),
                       std::setlocale(LC_NUMERIC, nullptr), printed, QString::number(read)});
                return true;
            });
        else
            add(step, [this, step] {
                write({"unknown", step});
                return true;
            });
    }

    void addUpdate(const QString& step, const QString& index)
    {
        add(step, [] {
            if (!idle())
                return false;
            later(shown("MainWindow")->findChild<QAction*>("actionUpdate_Index"), "trigger");
            return true;
        });
        add(step, [index] {
            QWidget* dialog = shown("UpdateIndexDialog");
            if (!dialog || QApplication::activeModalWidget() != dialog)
                return false;
            auto* names = dialog->findChild<QComboBox*>("comboBoxIndex");
            names->setCurrentIndex(names->findText(index));
            later(dialog->findChild<QPushButton*>("pushButtonStart"), "click");
            return true;
        });
        add(step, [this] {
            QWidget* progress = shown("UpdateStatusDialog");
            if (!progress || textOf(progress, "pushButtonStop") != "Close")
                return false;
            write({"update", textOf(progress, "labelStatus"),
                   textOf(progress, "labelIndexedFiles")});
            later(progress->findChild<QPushButton*>("pushButtonStop"), "click");
            return true;
        });
        // The update dialog closes by itself once its progress window has.
        add(step, [] { return idle(); });
    }

    // The search is done when its result list is in the history folder: the search writes it
    // after the table is filled.
    static int resultLists()
    {
        return QDir(QCoreApplication::applicationDirPath() + "/history")
            .entryList(QDir::Files)
            .size();
    }

    void addSearch(const QString& step, const QString& index, const QString& query)
    {
        auto listsBefore = std::make_shared<int>(0);
        add(step, [listsBefore] {
            if (!idle())
                return false;
            *listsBefore = resultLists();
            later(shown("MainWindow")->findChild<QAction*>("action_Search"), "trigger");
            return true;
        });
        add(step, [index, query] {
            QWidget* dialog = shown("SearchDialog");
            if (!dialog || QApplication::activeModalWidget() != dialog)
                return false;
            dialog->findChild<QTabWidget*>("tabWidget")->setCurrentIndex(0);
            dialog->findChild<QPlainTextEdit*>("textEdit")->setPlainText(query);
            for (QCheckBox* box : dialog->findChild<QListWidget*>("listWidget")->findChildren<QCheckBox*>())
                box->setChecked(box->text() == index);
            later(dialog->findChild<QPushButton*>("pushButtonSearch"), "click");
            return true;
        });
        add(step, [this, listsBefore, query] {
            if (!idle() || shown("SearchDialog") || resultLists() <= *listsBefore)
                return false;
            auto* table = shown("MainWindow")->findChild<QTableWidget*>("tableWidget");
            write({"search", query, QString::number(table->rowCount())});
            for (int r = 0; r < table->rowCount(); ++r) {
                QStringList cells{"row"};
                for (int c = 0; c < table->columnCount(); ++c)
                    cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
                write(cells);
            }
            return true;
        });
    }

    // A message box is answered wherever it comes; it says what went wrong.
    bool answerMessageBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered_)
            return false;
        answered_ = box;
        write({"message", box->text()});
        if (QAbstractButton* button = box->defaultButton())
            later(button, "click");
        else
            later(box, "reject");
        return true;
    }

    void tick()
    {
        if (answerMessageBox() || next_ >= actions_.size())
            return;
        if (actions_[next_].act()) {
            ++next_;
            since_.restart();
        } else if (since_.elapsed() > kStepLimitMs) {
            write({"timeout", actions_[next_].step});
            if (out_)
                std::fclose(out_);
            ::_exit(3);
        }
    }

    FILE* out_ = nullptr;
    QTimer timer_;
    QElapsedTimer since_;
    std::vector<Action> actions_;
    size_t next_ = 0;
    QPointer<QMessageBox> answered_;   // the last box answered, until it is gone
};

// Starts once the application object exists; the event loop then runs the ticks.
void startDriver()
{
    if (qEnvironmentVariableIsEmpty("QUILLORN_DRIVER_OUT"))
        return;
    QTimer::singleShot(0, qApp, [] { new Driver(qApp); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
