// The progress window of one index update: starts the update thread, shows its progress
// events and the elapsed time, and pauses or stops the update through the stop dialog.
#pragma once

#include <cstdint>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "core/updatethread.h"

class Ui_UpdateStatusDialog;

// "hh:mm:ss" for a number of seconds; hours do not wrap (360000 gives "100:00:00").
QString elapsedTimeText(int seconds);
// The progress bar's value for files found of a total: files * 100 / total, truncated; -1
// when the bar keeps its value (no total yet, or more files found than were counted).
int progressPercent(int64_t fileCount, int64_t totalFiles);
// The status text that ends an update, by the outcome its UpdateComplete event carries
// (UpdateOutcome): a stopped or failed update is never shown as complete.
QString completionText(int outcome);
// What a failed update says of a write of the index that the disk refused, with the system's
// reason ("No space left on device").
QString writeFailureText(const std::string& reason);
// The Warning that an UpdateComplete event calls for: a location that does not exist, a
// write of the index that the disk refused, a result that could not be saved in the index
// list, or `unsavedEdits` (edits stored before the update that "index.xml" did not take) that
// the update ended without writing; one line each, empty when there is nothing to warn of.
QString completionWarning(const UpdateItem& item, bool unsavedEdits);

class UpdateStatusDialog : public QDialog {
    Q_OBJECT

public:
    explicit UpdateStatusDialog(QWidget* parent = nullptr);
    ~UpdateStatusDialog() override;

    // Starts the update of the index on its own thread and shows this dialog modally; returns
    // once the dialog has closed, which it does only after the thread has finished. A pause or
    // stop asked at any time after the thread started is obeyed.
    void startUpdate(const std::string& indexName);

    // Title-bar close and Escape: before completion they act as the Stop button, and the
    // dialog closes once the stopped update's thread has finished.
    void reject() override;
    // The Close button after completion; waits for the thread's end like reject().
    void accept() override;

    // Set before startUpdate when the index list could not be saved with the edits that led
    // to this update: its completion then warns unless the update's own save wrote them.
    bool unsavedEdits = false;

    // Whether an update thread was started and has not reported its end yet.
    bool updateRunning() const { return running; }

    Ui_UpdateStatusDialog* ui;
    int64_t totalFiles = 0;   // of the totals event; the divisor of the percentage
    QTimer timer;             // one tick a second while the update is not paused
    int elapsedSeconds = 0;
    // The update's thread while it exists; it deletes itself once it has finished.
    QPointer<CUpdateThread> updateThread;

public slots:
    void set_report(UpdateItem item);
    void updateDisplay();

private slots:
    void on_pushButtonStop_clicked();
    void threadFinished();

private:
    // Pauses the update and offers the stop dialog; true when the user chose to stop.
    bool offerStop();
    // Closes with the result now, or as soon as the thread has finished.
    void closeWhenFinished(int result);

    bool started = false;
    bool running = false;
    bool completed = false;
    bool closePending = false;
    int pendingResult = Rejected;
};
