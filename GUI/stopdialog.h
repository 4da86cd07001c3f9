// The choice offered while an update is paused: stop now, stop after saving, or continue.
#pragma once

#include <QDialog>

class Ui_StopDialog;

class StopDialog : public QDialog {
    Q_OBJECT

public:
    explicit StopDialog(QWidget* parent = nullptr);
    ~StopDialog() override;

    Ui_StopDialog* ui;

    // Escape and the title bar's close button: no choice was made, so the update goes on, as
    // with Continue. The walk was paused when the dialog was offered, and nothing else would
    // let it run again.
    void reject() override;

private slots:
    void on_pushButtonStop_clicked();
    void on_pushButtonStopAfterSave_clicked();
    void on_pushButton_3_clicked();
};
