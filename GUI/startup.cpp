// Start-up after the application object: the C locale for numbers, and the lock on the program
// folder (each running copy reads index.xml and history.xml once and writes them whole, so
// two copies in one folder would lose each other's changes).
#include "GUI/startup.h"

#include <clocale>

#include <QApplication>
#include <QLockFile>

#include "GUI/indexwarnings.h"
#include "GUI/mainwindow.h"
#include "core/fileutil.h"

void useCNumbers()
{
    std::setlocale(LC_NUMERIC, "C");
}

QString programLockPath()
{
    return QString::fromStdString(getAppDir()) + QStringLiteral("quillorn.lock");
}

QString alreadyRunningText()
{
    return QStringLiteral("Quillorn is already running from this folder:\n%1")
        .arg(QString::fromStdString(getAppDir()));
}

bool lockProgramFolder(QLockFile& lock)
{
    // A lock is stale only when the copy that wrote it no longer runs, never by its age: a
    // copy may run for days.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return true;   // no lock file can be made here: run, as the saves will say what fails
    showWarning(nullptr, alreadyRunningText());
    return false;
}

int runProgram(QApplication& app)
{
    QLockFile lock(programLockPath());
    if (!lockProgramFolder(lock))
        return 1;
    MainWindow window;
    window.show();
    return app.exec();
}
