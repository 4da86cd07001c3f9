// The desktop opener and its warnings.
#include "GUI/desktopopener.h"

#include <QDesktopServices>
#include <QFileInfo>

#include "GUI/indexwarnings.h"

namespace {

bool openWithQt(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QString shownAddress(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
}

}  // namespace

std::function<bool(const QUrl&)>& desktopOpener()
{
    // Built on the first call and shared by every caller after that. Tests assign through the
    // returned reference, and resetDesktopOpener restores it.
    static std::function<bool(const QUrl&)> opener = openWithQt;
    return opener;
}

void resetDesktopOpener()
{
    desktopOpener() = openWithQt;
}

QString notOpenedText(const QString& what, const QUrl& url)
{
    return QStringLiteral("%1 %2 could not be opened!").arg(what, shownAddress(url));
}

QString notFoundText(const QString& what, const QUrl& url)
{
    return QStringLiteral("%1 %2 does not exist!").arg(what, shownAddress(url));
}

bool openWithDesktop(QWidget* parent, const QUrl& url, const QString& what)
{
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        showWarning(parent, notFoundText(what, url));
        return false;
    }
    const std::function<bool(const QUrl&)> opener = desktopOpener();
    // An empty opener counts as a refusal, so the user gets the "could not be opened" warning.
    if (opener && opener(url))
        return true;
    showWarning(parent, notOpenedText(what, url));
    return false;
}
