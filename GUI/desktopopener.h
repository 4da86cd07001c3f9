// Opening files and pages with the desktop's handler, behind one replaceable function, and
// telling the user when a file is not there or the desktop could not open it.
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QWidget;

// The function that hands a URL to the desktop: QDesktopServices::openUrl unless a test
// replaced it. Returns whether the desktop took the URL.
std::function<bool(const QUrl&)>& desktopOpener();
// Puts QDesktopServices::openUrl back.
void resetDesktopOpener();

// The text of the "Warning" box for a URL the desktop could not open: `what` ("The file",
// "The help page") and the local path (or the address of any other URL).
QString notOpenedText(const QString& what, const QUrl& url);

// The text of the "Warning" box for a local file that does not exist.
QString notFoundText(const QString& what, const QUrl& url);

// Opens the URL with the desktop opener. A local file that does not exist is not handed on
// (the desktop's handler would fail where the user cannot see it); it, and a URL the desktop
// refuses, get a "Warning" box over `parent` saying what could not be opened. Returns whether
// it was opened.
bool openWithDesktop(QWidget* parent, const QUrl& url, const QString& what);
