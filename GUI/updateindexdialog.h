// The update dialog: pick an index, edit its source directories and patterns, store them and
// start its update.
#pragma once

#include <string>

#include <QDialog>
#include <QString>

class QShowEvent;
class Ui_UpdateIndexDialog;

class UpdateIndexDialog : public QDialog {
    Q_OBJECT

public:
    explicit UpdateIndexDialog(QWidget* parent = nullptr);
    ~UpdateIndexDialog() override;

    // The index to select when the dialog is first shown (UTF-8); an empty name or one not in
    // the list leaves the first index selected.
    std::string presetName;

    Ui_UpdateIndexDialog* ui;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_pushButtonNew_clicked();
    void on_comboBoxIndex_currentIndexChanged(const QString& name);
    void on_pushButtonAdd_clicked();
    void on_pushButtonApply_clicked();
    void on_pushButtonRemove_clicked();
    void on_pushButtonStart_clicked();
    void on_pushButtonClose_clicked();

private:
    void fillIndexNames();
    // Stores the directories and patterns shown into the record of the named index and saves
    // the catalogue; false when "index.xml" could not be written (the edits then live only in
    // memory).
    bool storeEdits(const std::string& name);

    // Restoring a minimised dialog shows it again; the preset must not undo the user's choice.
    bool presetApplied = false;
};
