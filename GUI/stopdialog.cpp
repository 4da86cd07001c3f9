// The stop dialog: each button sets the catalogue's stop state and closes it; closing it
// without a choice continues.
#include "GUI/stopdialog.h"

#include "core/indexmanager.h"
#include "ui_stopdialog.h"

StopDialog::StopDialog(QWidget* parent) : QDialog(parent), ui(new Ui_StopDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

StopDialog::~StopDialog()
{
    delete ui;
}

void StopDialog::on_pushButtonStop_clicked()
{
    CIndexManager::getInstance()->setStopState(StateStopNow);
    accept();
}

void StopDialog::on_pushButtonStopAfterSave_clicked()
{
    CIndexManager::getInstance()->setStopState(StateStopAfterSave);
    accept();
}

void StopDialog::on_pushButton_3_clicked()
{
    CIndexManager::getInstance()->setStopState(StateRunning);
    accept();
}

void StopDialog::reject()
{
    CIndexManager::getInstance()->setStopState(StateRunning);
    QDialog::reject();
}
