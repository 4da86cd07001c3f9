// The rename dialog: shows an index's name and location and renames it in the catalogue.
#pragma once

#include <QDialog>
#include <QString>

class Ui_RenameIndexDialog;

class RenameIndexDialog : public QDialog {
    Q_OBJECT

public:
    explicit RenameIndexDialog(QWidget* parent = nullptr);
    ~RenameIndexDialog() override;

    void setCurrentName(const QString& name);
    void setLocation(const QString& location);
    QString newName() const;

    Ui_RenameIndexDialog* ui;

private slots:
    void on_pushButtonOK_clicked();
    void on_pushButtonCacel_clicked();
};
