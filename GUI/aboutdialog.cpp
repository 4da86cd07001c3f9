// The about box.
#include "GUI/aboutdialog.h"

#include <QFontMetrics>

#include "GUI/desktopopener.h"
#include "GUI/keyboard.h"
#include "core/fileutil.h"
#include "ui_aboutdialog.h"

QUrl helpPageUrl()
{
    const std::string page = getAppDir() + "help/index.html";
    return QUrl::fromLocalFile(QString::fromUtf8(page.c_str()));
}

QString linkMarkup(const QUrl& url, const QFontMetrics& metrics, int maxWidth)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString shown = metrics.elidedText(url.toDisplayString(), Qt::ElideMiddle, maxWidth);
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(address.toHtmlEscaped(), shown.toHtmlEscaped());
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui_AboutDialog)
{
    ui->setupUi(this);
    // The program's directory is part of the address, so the link is built here.
    ui->label->setText(linkMarkup(helpPageUrl(), ui->label->fontMetrics(), ui->label->width()));
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::on_label_linkActivated(const QString& link)
{
    // The label does not open the link itself, so that a page the desktop cannot open is told.
    openWithDesktop(this, QUrl(link), tr("The help page"));
}

void AboutDialog::on_pushButton_clicked()
{
    accept();
}
