// Start-up after the application object: numbers read and written alike in every locale, the
// program folder's lock, so that one folder has one running copy, then the main window and
// Qt's event loop.
#pragma once

#include <QString>

class QApplication;
class QLockFile;

// Puts the C library's number conversions back in the C locale, right after the application
// object set every category of it from the environment. Under a locale that writes decimals
// with a comma, the index library read the query "lorem~0.8" as "lorem~0" and "^2.5" as
// "^2.0" through it, and libxml2, poppler and printf read and write their numbers the same
// way. Texts, letters and file names keep the user's locale.
void useCNumbers();

// The lock file in the program folder: "quillorn.lock" beside the executable.
QString programLockPath();

// The text of the "Warning" box when another running copy holds the lock.
QString alreadyRunningText();

// Takes `lock` (made on programLockPath()) for as long as it lives. A lock left by a copy that
// was killed or crashed is taken over. Returns false, after one Warning, when another running
// copy holds it. Returns true, and says nothing, when the folder cannot hold the lock file
// (read-only, say): that copy runs as before.
bool lockProgramFolder(QLockFile& lock);

// Runs the program in `app`: takes the program folder's lock before anything reads the
// program's files (index.xml, settings.xml, history.xml), shows the main window, runs the event
// loop and returns its exit code, holding the lock until the window is gone. Returns 1 when
// another copy runs from the folder, having read and written none of its files.
int runProgram(QApplication& app);
