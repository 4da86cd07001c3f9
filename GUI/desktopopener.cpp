// The desktop opener and its warning.
#include "GUI/desktopopener.h"

#include <QDesktopServices>

#include "GUI/indexwarnings.h"

namespace {

bool openWithQt(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

}  // namespace

std::function<bool(const QUrl&)>& desktopOpener()
{
    static std::function<bool(const QUrl&)> opener = openWithQt;
    return opener;
}

void resetDesktopOpener()
{
    desktopOpener() = openWithQt;
}

QString notOpenedText(const QString& what, const QUrl& url)
{
    const QString where = url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
    return QStringLiteral("%1 %2 could not be opened!").arg(what, where);
}

bool openWithDesktop(QWidget* parent, const QUrl& url, const QString& what)
{
    const std::function<bool(const QUrl&)> opener = desktopOpener();
    if (opener && opener(url))
        return true;
    showWarning(parent, notOpenedText(what, url));
    return false;
}
