// The update progress window.
#include "GUI/updatestatusdialog.h"

#include <QCoreApplication>
#include <QStringList>

#include "GUI/indexwarnings.h"
#include "GUI/keyboard.h"
#include "GUI/stopdialog.h"
#include "core/fileutil.h"
#include "core/indexmanager.h"
#include "ui_updatestatusdialog.h"

QString elapsedTimeText(int seconds)
{
    const int h = seconds / 3600;
    const int m = (seconds / 60) % 60;
    const int s = seconds % 60;
    return QString("%1:%2:%3")
        .arg(h, 2, 10, QChar('0'))
        .arg(m, 2, 10, QChar('0'))
        .arg(s, 2, 10, QChar('0'));
}

int progressPercent(int64_t fileCount, int64_t totalFiles)
{
    if (totalFiles <= 0 || fileCount < 0 || fileCount > totalFiles)
        return -1;
    // fileCount <= totalFiles keeps the quotient within 0..100; the product is taken wide so
    // that no count can overflow it.
    return static_cast<int>(static_cast<__int128>(fileCount) * 100 / totalFiles);
}

QString completionText(int outcome)
{
    const char* text = "Indexing complete";
    switch (outcome) {
    case OutcomeFinished:
        break;
    case OutcomeStoppedNow:
        text = "Indexing stopped";
        break;
    case OutcomeStoppedAfterSave:
        text = "Indexing stopped; files read so far were saved";
        break;
    default:   // OutcomeFailed, and any value this program does not know
        text = "Indexing failed";
        break;
    }
    return QCoreApplication::translate("UpdateStatusDialog", text);
}

QString writeFailureText(const std::string& reason)
{
    return QCoreApplication::translate("UpdateStatusDialog",
                                       "The index could not be written: %1. It keeps what was "
                                       "saved before this update.")
        .arg(QString::fromStdString(reason));
}

QString completionWarning(const UpdateItem& item, bool unsavedEdits)
{
    QStringList lines;
    if (item.outcome == OutcomeNoLocation)
        lines << catalogueWarningText(IndexAction::Update, CatalogueNoLocation);
    if (item.outcome == OutcomeFailed && !item.writeFailure.empty())
        lines << writeFailureText(item.writeFailure);
    // Edits that the update dialog could not save are written by the update's own save of
    // the index list, when it comes to one that works.
    if (!item.recordSaved || (unsavedEdits && !item.recordWritten))
        lines << catalogueWarningText(IndexAction::Update, CatalogueNotSaved);
    return lines.join('\n');
}

UpdateStatusDialog::UpdateStatusDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui_UpdateStatusDialog)
{
    ui->setupUi(this);
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    showFocusFromTheStart(this);
    ui->labelFileName->setWordWrap(true);
    ui->labelProgress->hide();
    ui->progressBar->hide();
    connect(&timer, &QTimer::timeout, this, &UpdateStatusDialog::updateDisplay);
    timer.start(1000);
    elapsedSeconds = 0;
}

UpdateStatusDialog::~UpdateStatusDialog()
{
    // Never reached while an update runs through startUpdate; a dialog destroyed otherwise
    // still must not leave the thread paused or destroy it under its run.
    if (running && updateThread) {
        CIndexManager::getInstance()->setStopState(StateStopAfterSave);
        updateThread->wait();
    }
    delete ui;
}

void UpdateStatusDialog::startUpdate(const std::string& indexName)
{
    auto* thread = new CUpdateThread();
    thread->indexName = indexName;
    connect(thread, &CUpdateThread::report, this, &UpdateStatusDialog::set_report,
            Qt::QueuedConnection);
    // Queued behind the thread's last report, so that every event has arrived before it.
    connect(thread, &QThread::finished, this, &UpdateStatusDialog::threadFinished,
            Qt::QueuedConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    updateThread = thread;
    started = true;
    running = true;
    // The stop state is made "running" here, before the thread starts, and not by the update
    // itself, so that a Stop pressed as soon as the window shows is kept.
    CIndexManager::getInstance()->prepareUpdate();
    thread->start(QThread::InheritPriority);
    exec();
}

void UpdateStatusDialog::set_report(UpdateItem item)
{
    switch (item.updateType) {
    case UpdateTotals:
        totalFiles = item.fileCount;
        ui->lableTotalSize->setText(QString::fromStdString(formatSize(item.byteCount)));
        ui->labelTotalFiles->setText(QString::number(item.fileCount));
        break;
    case UpdateStarted:
        ui->labelStatus->setText(tr("Indexing file:"));
        ui->progressBar->show();
        ui->labelProgress->show();
        break;
    case UpdateFile: {
        if (!timer.isActive())
            timer.start();
        ui->labelFileName->setText(QString::fromStdString(item.filePath));
        ui->labelIndexedFiles->setText(QString::number(item.fileCount));
        ui->lableIndexedSize->setText(QString::fromStdString(formatSize(item.byteCount)));
        const int percent = progressPercent(item.fileCount, totalFiles);
        if (percent >= 0)
            ui->progressBar->setValue(percent);
        break;
    }
    case UpdatePaused:
        timer.stop();
        break;
    case UpdateComplete: {
        completed = true;
        ui->labelStatus->setText(completionText(item.outcome));
        timer.stop();
        ui->pushButtonStop->setText(tr("Close"));
        // The window keeps saying what went wrong once the Warning is answered.
        const QString warning = completionWarning(item, unsavedEdits);
        if (!warning.isEmpty()) {
            ui->labelFileName->setText(warning);
            showWarning(this, warning);
        }
        break;
    }
    default:
        break;
    }
}

void UpdateStatusDialog::updateDisplay()
{
    ++elapsedSeconds;
    ui->labelTime->setText(elapsedTimeText(elapsedSeconds));
}

bool UpdateStatusDialog::offerStop()
{
    CIndexManager* catalogue = CIndexManager::getInstance();
    catalogue->setStopState(StatePaused);
    StopDialog stop;
    stop.exec();
    const int state = catalogue->getStopState();
    return state == StateStopNow || state == StateStopAfterSave;
}

void UpdateStatusDialog::on_pushButtonStop_clicked()
{
    if (ui->pushButtonStop->text() != "Stop") {
        accept();
        return;
    }
    // An update that ended without completing (an empty index name) has nothing to pause.
    if (started && !running) {
        QDialog::done(Rejected);
        return;
    }
    offerStop();
}

void UpdateStatusDialog::reject()
{
    if (!running) {
        QDialog::reject();
        return;
    }
    if (completed || offerStop())
        closeWhenFinished(Rejected);
}

void UpdateStatusDialog::accept()
{
    closeWhenFinished(Accepted);
}

void UpdateStatusDialog::closeWhenFinished(int result)
{
    if (!running) {
        QDialog::done(result);
        return;
    }
    closePending = true;
    pendingResult = result;
}

void UpdateStatusDialog::threadFinished()
{
    running = false;
    if (closePending) {
        closePending = false;
        QDialog::done(pendingResult);
    }
}
