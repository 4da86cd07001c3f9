// The create dialog: asks for a new index's name and storage location and creates it.
#pragma once

#include <QDialog>
#include <QString>

class Ui_CreateIndexDialog;

class CreateIndexDialog : public QDialog {
    Q_OBJECT

public:
    explicit CreateIndexDialog(QWidget* parent = nullptr);
    ~CreateIndexDialog() override;

    // The name as typed; the update dialog selects it after an accepted run.
    QString newIndexName() const;

    // Set by the update dialog's New button: after a create the update dialog is not opened
    // again from here.
    bool fromUpdateDialog = false;

    Ui_CreateIndexDialog* ui;

private slots:
    void on_pushButtonBrowse_clicked();
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();
};
