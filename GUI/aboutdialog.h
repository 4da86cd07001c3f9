// The about box: the product name with its version and a link to the help page.
#pragma once

#include <QDialog>
#include <QUrl>

class Ui_AboutDialog;

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    Ui_AboutDialog* ui;

private slots:
    void on_label_linkActivated(const QString& link);
    void on_pushButton_clicked();
};

// The shipped help page, "help/index.html" in the program's directory, as a local-file URL.
QUrl helpPageUrl();
// The link the about box shows: `url` as its own visible text, both escaped for rich text;
// a text wider than `maxWidth` pixels of `metrics` is shortened in the middle.
QString linkMarkup(const QUrl& url, const QFontMetrics& metrics, int maxWidth);
